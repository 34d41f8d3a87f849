// The every-problem check beside the verdict-only one on a million lines:
// a valid configuration, and one with a faulty line in every ten. The check
// runs on every pause in typing, so it must stay within twice the verdict.

#include "benchlines.h"
#include "problems.h"
#include "verifier.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

QString millionLines(int count, bool faulty)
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

} // namespace

int main(int argc, char *argv[])
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    for (bool faulty : {false, true}) {
        const QString text = millionLines(lines, faulty);
        std::size_t count = 0;
        const double verdict = bestOf(3, [&text] {
            kvc::TextVerifier verifier(kvc::TextVerifier::Keep::VerdictOnly);
            verifier.add(text);
            return std::size_t(verifier.finish().error);
        }, count);
        const double errors = bestOf(3, [&text] {
            kvc::ProblemOptions options;
            options.warnings = false;
            return kvc::findProblems(text, options).size();
        }, count);
        const std::size_t errorCount = count;
        const double all = bestOf(3, [&text] { return kvc::findProblems(text).size(); }, count);
        std::printf("%d lines, %s:\n", lines, faulty ? "a faulty line in ten" : "valid");
        std::printf("  verdict only                 %.3f s\n", verdict);
        std::printf("  every error                  %.3f s  (%.2fx, %zu problems)\n", errors,
                    errors / verdict, errorCount);
        std::printf("  every error and warning      %.3f s  (%.2fx, %zu problems)\n", all,
                    all / verdict, count);
    }
    return 0;
}
