// What the verdicts cost, in two network namespaces of its own (root only;
// 198.51.100.0/24 on a veth pair, nothing outside them):
//
//   bench_reach            kvc reach for 253 devices of which 100 are absent,
//                          three times; then a parallel upload to the same 253
//                          devices and a sequential one to 8, each with liblo's
//                          sender and with the sockets that hear the verdicts,
//                          alternately, wall and CPU time beside each other.
//
// The upload's time is measured up to its last pause; the bounded wait for
// verdicts after it is given on its own.

#include "netns.h"

#include "pacing.h"
#include "parallel.h"
#include "reachwatch.h"
#include "runner.h"
#include "sender.h"
#include "socketsender.h"
#include "verifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The literal "253 devices, 100 absent" printed by main and the ids 150 to 157 of the sequential
// run both rest on this number, so they have to change with it: ids 2 to 254 make 253 devices, and
// 253 - 153 leaves 100 absent.
constexpr int Present = 153; // devices 2-154; 155-254 are absent

// Processor time of the calling thread alone, so the pauses an upload sleeps through do not count
// and neither does work done on other threads.
double cpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty. With an even count
// this takes the upper of the two middle values: for two rounds of 4.0 and 4.2 it gives 4.2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One upload in seconds. The fields settle and unreached stay zero for a run with liblo, which
// gathers no verdicts.
struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
    double settle = 0.0;
    int unreached = 0;
};

Timing upload(const kvc::Verification &verification, bool parallel, bool verdicts)
{
    // Declared before the sockets that refer to it, so it is destroyed after them.
    kvc::ReachWatch watch;
    kvc::SocketSender sockets(watch);
    kvc::LibloSender liblo;
    // The cast gives both branches the common base type; without it the conditional operator could
    // not pick between two different sender classes.
    kvc::OscSender &sender = verdicts ? static_cast<kvc::OscSender &>(sockets) : liblo;
    double watched = 0.0;
    // As kvc upload does: the progress line reads the verdicts so far.
    const auto progress = [&](const kvc::UploadProgress &) {
        if (!verdicts)
            return;
        const double at = kvc::monotonicSeconds();
        // Reads the verdicts at most ten times a second, however often progress is reported, so
        // that the polling weighs on the measured time no more than that.
        if (at - watched >= 0.1) {
            watch.poll();
            watched = at;
        }
    };
    Timing timing;
    const double wall = kvc::monotonicSeconds();
    const double cpu = cpuSeconds();
    if (parallel) {
        kvc::ParallelHooks hooks;
        hooks.prefix = NetworkNamespaces::prefix();
        // Console output is dropped, so that printing does not enter the figures.
        hooks.write = [](const QString &) {};
        hooks.now = kvc::monotonicSeconds;
        // The parallel upload passes a moment on the monotonic clock, while pauseFor takes a
        // length of time, hence the subtraction. It has to be the same clock as hooks.now.
        hooks.waitUntil = [](double deadline) {
            kvc::pauseFor(deadline - kvc::monotonicSeconds());
        };
        hooks.progress = progress;
        kvc::uploadDevicesParallel(verification.send, verification.receive, verification.keylist,
                                   sender, hooks);
    } else {
        kvc::UploadHooks hooks;
        hooks.prefix = [] { return NetworkNamespaces::prefix(); };
        hooks.write = [](const QString &) {};
        hooks.scroll = [] {};
        hooks.pause = kvc::pauseFor;
        hooks.processEvents = [] {};
        hooks.progress = progress;
        kvc::uploadDevices(verification.send, verification.receive, verification.keylist, sender,
                           hooks);
    }
    // Both clocks are read before the settling below, which keeps the wait for late verdicts out
    // of the upload's figures.
    timing.wall = kvc::monotonicSeconds() - wall;
    timing.cpu = cpuSeconds() - cpu;
    if (verdicts) {
        const double settle = kvc::monotonicSeconds();
        watch.settle(kvc::ReachSettle,
                     [](double deadline) { kvc::pauseFor(deadline - kvc::monotonicSeconds()); });
        timing.settle = kvc::monotonicSeconds() - settle;
        timing.unreached = int(watch.unreached().size());
    }
    return timing;
}

// Index 0 of each pair of lists holds the runs with liblo, index 1 those with verdicts. The two
// take turns within a round, so a change in the machine's speed falls on both.
void compare(const char *what, const kvc::Verification &verification, bool parallel, int rounds,
             const NetworkNamespaces &namespaces)
{
    std::vector<double> wall[2], cpu[2], settle;
    int unreached = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int verdicts = 0; verdicts < 2; ++verdicts) {
            // Empties the neighbour table before each run; otherwise the second sender would find
            // addresses the first had already resolved and start with an advantage.
            NetworkNamespaces::ip({"-n", namespaces.upload, "neigh", "flush", "all"});
            Timing timing;
            NetworkNamespaces::entered(namespaces.upload, [&] {
                timing = upload(verification, parallel, verdicts == 1);
                return true;
            });
            wall[verdicts].push_back(timing.wall);
            cpu[verdicts].push_back(timing.cpu);
            if (verdicts) {
                settle.push_back(timing.settle);
                // Overwritten each round, so the printed count is that of the last round, not a
                // median.
                unreached = timing.unreached;
            }
        }
    }
    // Positive when hearing the verdicts costs time: medians of 10.0 s with liblo and 10.2 s with
    // verdicts give +2.00 %.
    const double overhead = (median(wall[1]) - median(wall[0])) / median(wall[0]) * 100.0;
    std::printf("%s: upload %.3f s with liblo, %.3f s with verdicts (%+.2f %%); CPU %.3f s and "
                "%.3f s; then the wait for verdicts %.3f s; %d not reached\n",
                what, median(wall[0]), median(wall[1]), overhead, median(cpu[0]), median(cpu[1]),
                median(settle), unreached);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    NetworkNamespaces namespaces;
    const QString why = namespaces.create(false);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "bench_reach: %s\n", qPrintable(why));
        return 2;
    }
    for (int id = 2; id < 2 + Present; ++id) {
        QString error;
        if (!namespaces.addDevice(id, &error)) {
            std::fprintf(stderr, "bench_reach: %s\n", qPrintable(error));
            return 2;
        }
    }
    QByteArray text;
    // One send line per device, each to device 2, except that device 2 sends to 3 rather than to
    // itself: "2->t1:3", "3->t1:2" and so on to 254.
    for (int id = 2; id <= 254; ++id)
        text += QByteArray::number(id) + "->t1:" + QByteArray::number(id == 2 ? 3 : 2) + "\n";
    // The process id in the name keeps two benchmarks running at once from writing the same file.
    const QString path = QDir::temp().filePath(
        QStringLiteral("bench_reach_%1.kvc").arg(::getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return 2;
    // Closing flushes the buffered text to disk, which must happen before the kvc process below
    // reads the file.
    file.close();

    std::vector<double> reachTimes;
    for (int round = 0; round < 3; ++round) {
        NetworkNamespaces::ip({"-n", namespaces.upload, "neigh", "flush", "all"});
        QProcess kvc;
        QElapsedTimer clock;
        clock.start();
        // Started through ip so that kvc runs inside the upload namespace; the measured time
        // therefore includes starting both programs.
        kvc.start(QStringLiteral("ip"),
                  namespaces.in(namespaces.upload, {KVC_PATH, "reach", "--network",
                                                    NetworkNamespaces::prefix(), path}));
        kvc.waitForFinished(30000);
        reachTimes.push_back(clock.elapsed() / 1000.0);
        const QString out = QString::fromUtf8(kvc.readAllStandardOutput());
        std::printf("kvc reach, 253 devices, 100 absent: %.3f s, %d reached, %d no answer, "
                    "exit status %d\n",
                    reachTimes.back(), int(out.count(QLatin1String(": reached\n"))),
                    int(out.count(QLatin1String(": no answer:"))), kvc.exitCode());
    }
    std::printf("kvc reach: median %.3f s\n", median(reachTimes));
    // The uploads below verify the text held in memory and no longer need the file.
    QFile::remove(path);

    const kvc::Verification all = kvc::verifyText(QString::fromLatin1(text));
    compare("parallel, 253 devices", all, true, 3, namespaces);
    QByteArray eight;
    for (int id = 150; id < 158; ++id) // 150-154 there, 155-157 absent
        eight += QByteArray::number(id) + "->t1:2\n";
    compare("sequential, 8 devices", kvc::verifyText(QString::fromLatin1(eight)), false, 2,
            namespaces);
    return 0;
}
