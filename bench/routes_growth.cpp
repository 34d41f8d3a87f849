// kvc routes as a process on documents of two sizes, the second four times
// the first: repeated routes (one send and one receive line again and
// again), distinct routes and a realistic venue of bench/venue.py. Then, on
// the 1,000,000-line benchmark document and on realistic venues of as many
// lines (without faults and with 5 % of faulty lines), kvc check --all
// --warnings and kvc routes beside kvc check of the same document, the
// command a user runs: several rounds in which the three take turns, each
// figure as the median and the spread (lowest-highest) of the rounds, each
// ratio taken round by round. For each run: processor time (user +
// system, in microseconds), wall time, peak memory and output.
//
// Run: build/bench/bench_routes_growth [FOLDER [ROUNDS [KVC]]]   (FOLDER for
// the documents, default a temporary one; ROUNDS default 3; KVC another kvc
// to measure, to set two builds side by side). Several minutes on a shared
// machine.

#include "benchlines.h"
#include "venuedocument.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <QList>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Measure {
    double cpu = 0;  // seconds
    double wall = 0; // seconds
    long peakKb = 0;
    qint64 outBytes = 0;
    int status = -1;
};

// Runs kvc under GNU time: a child started from this process would count
// this process's own memory as its peak, since the peak survives exec. The
// processor time comes from wait4 in microseconds (GNU time prints it in
// hundredths, too coarse beside a 40 ms check), less what GNU time and an
// exec of a program that does nothing take: subtracted from both sides of a
// ratio, that overhead can only make the ratio larger.
QByteArray kvcPath = KVC_PATH;
double spawnOverhead = 0;

Measure runProgram(const QByteArray &program, const QList<QByteArray> &command, const QString &file,
                   const QString &outFile)
{
    Measure m;
    const QByteArray times = (outFile + QStringLiteral(".time")).toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = outFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // A faulty document's error is no figure.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray path = file.toLocal8Bit();
    const QByteArray time = "/usr/bin/time";
    std::vector<char *> argv = {const_cast<char *>(time.constData()),
                                const_cast<char *>("-f"),
                                const_cast<char *>("%U %S %M"),
                                const_cast<char *>("-o"),
                                const_cast<char *>(times.constData()),
                                const_cast<char *>(program.constData())};
    for (const QByteArray &word : command)
        argv.push_back(const_cast<char *>(word.constData()));
    if (!path.isEmpty())
        argv.push_back(const_cast<char *>(path.constData()));
    argv.push_back(nullptr);
    timeval start{};
    gettimeofday(&start, nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, time.constData(), &actions, nullptr, argv.data(), environ) != 0)
        return m;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    timeval end{};
    gettimeofday(&end, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.wall = (end.tv_sec - start.tv_sec) + (end.tv_usec - start.tv_usec) / 1e6;
    m.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6 - spawnOverhead;
    QFile timeFile(QString::fromLocal8Bit(times));
    if (!timeFile.open(QIODevice::ReadOnly))
        return m;
    const QList<QByteArray> fields = timeFile.readAll().trimmed().split('\n').last().split(' ');
    if (fields.size() == 3)
        m.peakKb = fields[2].toLong();
    m.outBytes = QFile(outFile).size();
    return m;
}

Measure runKvc(const QList<QByteArray> &command, const QString &file, const QString &outFile)
{
    return runProgram(kvcPath, command, file, outFile);
}

// The median processor time of GNU time running /bin/true.
void measureSpawnOverhead(const QString &outFile)
{
    std::vector<double> times;
    for (int i = 0; i < 9; ++i)
        times.push_back(runProgram("/bin/true", {}, QString(), outFile).cpu);
    std::sort(times.begin(), times.end());
    spawnOverhead = times[times.size() / 2];
    std::printf("GNU time and an empty exec take %.1f ms of processor time, left out of every "
                "figure\n",
                spawnOverhead * 1e3);
}

QByteArray repeated(int lines)
{
    return QByteArray("2->t1:3\n3<-t1:2@Play\n").repeated(lines / 2);
}

QByteArray distinct(int lines)
{
    static const char *const Sensors[] = {"t1", "t2", "t3", "t4", "ax", "ay", "az", "gx",
                                          "gy", "gz", "rx", "ry", "rz", "t5", "t6", "t7"};
    QByteArray text;
    for (int i = 0; i < lines / 2; ++i) {
        const int sender = 2 + i % 253;
        const int receiver = 2 + (i / 253) % 253;
        const QByteArray sensor = Sensors[(i / (253 * 253)) % 16];
        text += QByteArray::number(sender) + "->" + sensor + ":" + QByteArray::number(receiver)
                + "\n" + QByteArray::number(receiver) + "<-" + sensor + ":"
                + QByteArray::number(sender) + "@Play\n";
    }
    return text;
}

QByteArray realistic(int lines)
{
    return venueDocument(lines, 60, 0);
}

QByteArray benchDocument(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += QByteArray(BenchLines[i % 8]) + "\n";
    return text;
}

void report(const char *what, int lines, const Measure &m, const Measure *before)
{
    std::printf("%-34s %9d lines  cpu %7.2f s  wall %7.2f s  peak %8ld KB  output %11lld B", what,
                lines, m.cpu, m.wall, m.peakKb, static_cast<long long>(m.outBytes));
    if (before)
        std::printf("   x%.1f cpu  x%.1f memory  x%.1f output", m.cpu / before->cpu,
                    double(m.peakKb) / double(before->peakKb),
                    double(m.outBytes) / double(before->outBytes));
    std::printf("%s\n", m.status == 0 ? "" : "   (failed)");
    std::fflush(stdout);
}

// The median and the spread of a figure over the rounds.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void printSpread(const char *name, const Spread &s, const char *unit)
{
    std::printf("  %-7s %8.2f%s (%.2f-%.2f)", name, s.median, unit, s.low, s.high);
}

// kvc check, kvc check --all --warnings and kvc routes on one document, in
// turns, `rounds` times.
void beside(const char *name, const QString &file, const QString &out, int rounds)
{
    const QList<QList<QByteArray>> commands = {{"check"},
                                               {"check", "--all", "--warnings"},
                                               {"routes"}};
    const char *const names[] = {"check", "check --all --warnings", "routes"};
    std::vector<std::vector<Measure>> runs(std::size_t(commands.size()));
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < commands.size(); ++c)
            runs[std::size_t(c)].push_back(runKvc(commands[c], file, out));
    }
    std::printf("%s, %d rounds: median (lowest-highest)\n", name, rounds);
    for (std::size_t c = 0; c < runs.size(); ++c) {
        std::vector<double> cpu, wall, peak, cpuRatio, wallRatio, peakRatio;
        for (std::size_t r = 0; r < runs[c].size(); ++r) {
            const Measure &m = runs[c][r];
            const Measure &check = runs[0][r];
            cpu.push_back(m.cpu);
            wall.push_back(m.wall);
            peak.push_back(double(m.peakKb) / 1024);
            cpuRatio.push_back(m.cpu / check.cpu);
            wallRatio.push_back(m.wall / check.wall);
            peakRatio.push_back(double(m.peakKb) / double(check.peakKb));
        }
        std::printf("  %-24s", names[c]);
        printSpread("cpu", spread(cpu), " s");
        printSpread("wall", spread(wall), " s");
        printSpread("peak", spread(peak), " MB");
        std::printf("  output %lld B%s\n", static_cast<long long>(runs[c].back().outBytes),
                    runs[c].back().status == 0 ? "" : " (status not 0)");
        if (c > 0) {
            std::printf("  %-24s", "  against check");
            printSpread("cpu", spread(cpuRatio), "x");
            printSpread("wall", spread(wallRatio), "x");
            printSpread("peak", spread(peakRatio), "x");
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const auto write = [&folder](const QString &name, const QByteArray &text) {
        QFile file(folder + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName();
    };
    const QString out = folder + QStringLiteral("/out.txt");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (argc > 3)
        kvcPath = argv[3];
    measureSpawnOverhead(out);

    struct Kind {
        const char *name;
        QByteArray (*make)(int);
    };
    for (const Kind &kind :
         {Kind{"routes, repeated routes", repeated}, Kind{"routes, distinct routes", distinct},
          Kind{"routes, realistic venue", realistic}}) {
        const int sizes[] = {16000, 64000};
        Measure first;
        for (int i = 0; i < 2; ++i) {
            const QString file = write(QStringLiteral("doc.kvc"), kind.make(sizes[i]));
            const Measure m = runKvc({"routes"}, file, out);
            report(kind.name, sizes[i], m, i ? &first : nullptr);
            if (i == 0)
                first = m;
        }
    }
    beside("benchmark document, 1,000,000 lines",
           write(QStringLiteral("bench.kvc"), benchDocument(1000000)), out, rounds);
    beside("realistic venue, 60 devices, 1,000,000 lines",
           write(QStringLiteral("venue.kvc"), venueDocument(1000000, 60, 0)), out, rounds);
    beside("realistic venue, 60 devices, 5 % faulty lines, 1,000,000 lines",
           write(QStringLiteral("faulty.kvc"), venueDocument(1000000, 60, 0.05)), out, rounds);
    return 0;
}
