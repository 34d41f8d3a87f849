// Verifies generated configurations and reports the time per run and per
// megabyte: a million mixed route and comment lines, realistic venues of as
// many lines (bench/venue.py, without and with faulty lines), and single
// long lines of growing size, to show that the cost grows linearly with the
// text. The million-line documents are also checked by `kvc check` as a
// process, the command a user runs, and the in-process verdict is given as
// a ratio of that.

#include "benchlines.h"
#include "checkprocess.h"
#include "venuedocument.h"
#include "verifier.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

QString millionLines(int count)
{
    QString text;
    text.reserve(count * 26);
    for (int i = 0; i < count; ++i) {
        text += QLatin1String(BenchLines[i % 8]);
        text += QLatin1Char('\n');
    }
    return text;
}

double bestOf(int runs, const QString &text, bool expectError)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const kvc::Verification result = kvc::verifyText(text);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (result.error != expectError) {
            std::fprintf(stderr, "unexpected verdict: %s\n", qPrintable(result.console.last()));
            std::exit(1);
        }
        best = std::min(best, seconds);
    }
    return best;
}

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// verifyText on `text` in processor time (the best of three) beside kvc
// check on the same text as a process (the median of five).
void besideCheck(const char *name, const QByteArray &bytes, bool expectError,
                 const QTemporaryDir &folder)
{
    const QString file = folder.filePath(QStringLiteral("document.kvc"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    out.close();
    const QString text = QString::fromUtf8(bytes);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double start = processorSeconds();
        const kvc::Verification result = kvc::verifyText(text);
        best = std::min(best, processorSeconds() - start);
        if (result.error != expectError) {
            std::fprintf(stderr, "%s: unexpected verdict\n", name);
            std::exit(1);
        }
    }
    const double check = kvcCheckSeconds(file);
    const double mb = double(bytes.size()) / 1e6;
    if (expectError) { // both stop at the first error: no throughput to speak of
        std::printf("%-46s %5.1f MB  verifyText %.4f s  kvc check %.4f s, both up to the first "
                    "error\n",
                    name, mb, best, check);
        return;
    }
    std::printf("%-46s %5.1f MB  verifyText %.3f s (%.0f MB/s)  kvc check %.3f s (%.0f MB/s)  "
                "x%.2f of kvc check\n",
                name, mb, best, mb / best, check, mb / check, best / check);
}

} // namespace

int main(int argc, char *argv[])
{
    // With a file: verifyText alone on that file's text, for comparing the
    // whole kvc process with the verifier it runs.
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        const QString text = QString::fromUtf8(file.readAll());
        const bool expectError = argc > 2 && std::strcmp(argv[2], "--error") == 0;
        // Processor time as well as wall time: on a shared machine the wall
        // time of one run says more about the neighbours than about the run.
        timespec before{};
        timespec after{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        const double wall = bestOf(3, text, expectError);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        const double cpu = double(after.tv_sec - before.tv_sec)
                           + double(after.tv_nsec - before.tv_nsec) / 1e9;
        std::printf("verifyText %.4f s wall (best of 3), %.4f s processor (mean of 3)\n", wall,
                    cpu / 3);
        return 0;
    }
    const QString text = millionLines(1000000);
    const double mb = double(text.size()) / 1e6;
    const double seconds = bestOf(3, text, false);
    std::printf("1,000,000 lines (%.1f MB): %.3f s  (%.1f MB/s)\n", mb, seconds, mb / seconds);

    // Processor time, in process and as kvc check, on the uniform lines and
    // on realistic venues.
    const QTemporaryDir folder;
    besideCheck("1,000,000 benchmark lines", text.toUtf8(), false, folder);
    besideCheck("venue, 60 devices, 1,000,000 lines", venueDocument(1000000, 60, 0), false, folder);
    besideCheck("venue, 60 devices, 5 % faulty, 1,000,000 lines", venueDocument(1000000, 60, 0.05),
                true, folder);
    besideCheck("venue, 8 devices, 1,000,000 lines", venueDocument(1000000, 8, 0), false, folder);

    // One receive line padded with blanks and brackets before its comment:
    // the shape that costs a backtracking matcher most.
    for (int size : {2500000, 5000000, 10000000}) {
        QString line = QStringLiteral("4<-t1:3@Play");
        line += QString(size / 2, QLatin1Char('['));
        line += QString(size / 2, QLatin1Char(' '));
        line += QStringLiteral("#c");
        const double t = bestOf(3, line, true);
        std::printf("one line of %5.1f MB: %.3f s  (%.1f MB/s)\n", line.size() / 1e6, t,
                    line.size() / 1e6 / t);
    }
    for (int size : {2500000, 5000000, 10000000}) {
        QString line = QStringLiteral("3->t1") + QString(size, QLatin1Char(':'));
        const double t = bestOf(3, line, true);
        std::printf("one send line of %5.1f MB of colons: %.3f s\n", line.size() / 1e6, t);
    }
    return 0;
}
