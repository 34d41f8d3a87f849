// The every-problem check beside the verdict-only one on a million lines.
// The check runs on every pause in typing, so it must stay within twice the
// verdict's time. Three texts: routes that all meet (no findings), the
// benchmark lines of bench_verify (a route finding on most lines), and those
// with a faulty line in every ten. The verdict of a faulty text stops at its
// first error, so each check is set beside the verdict of the valid text of
// the same size, which reads every line.

#include "benchlines.h"
#include "problems.h"
#include "verifier.h"
#include "workingmemory.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

const char *const Sensors[16] = {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "ax",
                                 "ay", "az", "gx", "gy", "gz", "rx", "ry", "rz"};

// Pairs of lines, a send and the receive that handles it, each pair a
// different sender, receiver and sensor.
QString meetingRoutes(int count)
{
    QString text;
    text.reserve(count * 16);
    for (int i = 0; i < count / 2; ++i) {
        const int sender = 2 + i % 253;
        const int receiver = 2 + (i / 253) % 253;
        const char *sensor = Sensors[(i / (253 * 253)) % 16];
        text += QStringLiteral("%1->%2:%3\n%3<-%2:%1@Play\n").arg(sender).arg(QLatin1String(sensor)).arg(receiver);
    }
    return text;
}

QString benchLines(int count, bool faulty)
{
    QString text;
    text.reserve(count * 27);
    for (int i = 0; i < count; ++i) {
        if (faulty && i % 10 == 3)
            text += QLatin1String("4<-t1:3@play[10,20]");
        else
            text += QLatin1String(BenchLines[i % 8]);
        text += QLatin1Char('\n');
    }
    return text;
}

double bestOf(int runs, const std::function<std::size_t()> &run, std::size_t &count)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        count = run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

double verdictOnly(const QString &text)
{
    std::size_t count = 0;
    return bestOf(3, [&text] {
        kvc::TextVerifier verifier(kvc::TextVerifier::Keep::VerdictOnly);
        verifier.add(text);
        const kvc::Verification result = verifier.finish();
        if (result.error) {
            std::fprintf(stderr, "the baseline text must be valid\n");
            std::exit(1);
        }
        return std::size_t(0);
    }, count);
}

void compare(const char *name, const QString &text, double verdict)
{
    std::size_t count = 0;
    const double errors = bestOf(3, [&text] {
        kvc::ProblemOptions options;
        options.warnings = false;
        return kvc::findProblems(text, options).size();
    }, count);
    const std::size_t errorCount = count;
    const double all = bestOf(3, [&text] { return kvc::findProblems(text).size(); }, count);
    std::printf("%s:\n", name);
    std::printf("  verdict only (valid text)    %.3f s\n", verdict);
    std::printf("  every error                  %.3f s  (%.2fx, %zu problems)\n", errors,
                errors / verdict, errorCount);
    std::printf("  every error and warning      %.3f s  (%.2fx, %zu problems)\n", all, all / verdict,
                count);
}

} // namespace

int main(int argc, char *argv[])
{
    // The memory policy of the window and of kvc lsp, which check the whole
    // text on every pause in typing.
    kvc::keepWorkingMemory();
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::printf("%d lines each\n", lines);
    const QString meeting = meetingRoutes(lines);
    compare("routes that all meet", meeting, verdictOnly(meeting));
    const QString valid = benchLines(lines, false);
    const double verdict = verdictOnly(valid);
    compare("benchmark lines, a finding on most", valid, verdict);
    compare("benchmark lines, a faulty line in ten", benchLines(lines, true), verdict);
    return 0;
}
