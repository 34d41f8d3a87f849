// The every-problem check beside the verdict-only one on a million lines.
// The check runs on every pause in typing, so it must stay within twice the
// verdict's time. Three texts: routes that all meet (no findings), the
// benchmark lines of bench_verify (a route finding on most lines), those
// with a faulty line in every ten, and realistic venues of bench/venue.py
// without faults and with 5 % of faulty lines. The verdict of a faulty text stops at its
// first error, so a faulty text is set beside the verdict of the same text
// with its faults mended, which reads every line. Each figure is the best of
// five.

#include "benchlines.h"
#include "venuedocument.h"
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
        text += QStringLiteral("%1->%2:%3\n%3<-%2:%1@Play\n")
                    .arg(sender)
                    .arg(QLatin1String(sensor))
                    .arg(receiver);
    }
    return text;
}

// The benchmark lines, every tenth of them `tenth` when it is given.
QString benchLines(int count, const char *tenth = nullptr)
{
    QString text;
    text.reserve(count * 27);
    for (int i = 0; i < count; ++i) {
        if (tenth && i % 10 == 3)
            text += QLatin1String(tenth);
        else
            text += QLatin1String(BenchLines[i % 8]);
        text += QLatin1Char('\n');
    }
    return text;
}

// The best of several rounds of each check, the checks taking turns: on a
// shared machine the speed changes from one second to the next, and checks
// that take turns meet the same changes.
struct Times {
    double verdict = 1e9;
    double errors = 1e9;
    double all = 1e9;
    std::size_t errorCount = 0;
    std::size_t allCount = 0;
};

double seconds(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The verdict of a text that must be valid, which reads every line.
void verdictOnly(const QString &text)
{
    kvc::TextVerifier verifier(kvc::TextVerifier::Keep::VerdictOnly);
    verifier.add(text);
    if (verifier.finish().error) {
        std::fprintf(stderr, "the baseline text must be valid\n");
        std::exit(1);
    }
}

Times measure(const QString &text, const QString &valid)
{
    constexpr int Rounds = 5;
    Times times;
    kvc::ProblemOptions errorsOnly;
    errorsOnly.warnings = false;
    for (int round = 0; round < Rounds; ++round) {
        times.verdict = std::min(times.verdict, seconds([&valid] { verdictOnly(valid); }));
        times.errors = std::min(times.errors, seconds([&] {
                                    times.errorCount = kvc::findProblems(text, errorsOnly).size();
                                }));
        times.all = std::min(times.all,
                             seconds([&] { times.allCount = kvc::findProblems(text).size(); }));
    }
    return times;
}

void compare(const char *name, const QString &text, const QString &valid)
{
    const Times t = measure(text, valid);
    std::printf("%s:\n", name);
    std::printf("  verdict only (valid text)    %.3f s\n", t.verdict);
    std::printf("  every error                  %.3f s  (%.2fx, %zu problems)\n", t.errors,
                t.errors / t.verdict, t.errorCount);
    std::printf("  every error and warning      %.3f s  (%.2fx, %zu problems)\n", t.all,
                t.all / t.verdict, t.allCount);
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
    compare("routes that all meet", meeting, meeting);
    const QString valid = benchLines(lines);
    compare("benchmark lines, a finding on most", valid, valid);
    // A misspelt action on every tenth line, beside the same text spelt right.
    compare("benchmark lines, a faulty line in ten", benchLines(lines, "4<-t1:3@play[10,20]"),
            benchLines(lines, "4<-t1:3@Play[10,20]"));
    // A venue of 60 devices as installers write it; the faulty one beside
    // the verdict of a valid venue of the same size.
    const QString venue = QString::fromUtf8(venueDocument(lines, 60, 0));
    compare("realistic venue, 60 devices", venue, venue);
    compare("realistic venue, 60 devices, 5 % faulty lines",
            QString::fromUtf8(venueDocument(lines, 60, 0.05)), venue);
    return 0;
}
