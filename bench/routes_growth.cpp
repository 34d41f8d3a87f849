// kvc routes as a process on documents of two sizes, the second four times
// the first: repeated routes (one send and one receive line again and again),
// distinct routes, and the 1,000,000-line benchmark document beside kvc check
// of the same document. For each run: processor time (user + system), peak
// memory and output, so that growth shows as a factor.
//
// Run: build/bench/bench_routes_growth [FOLDER]   (FOLDER for the documents,
// default a temporary one). Several minutes on a shared machine.

#include "benchlines.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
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
    double cpu = 0;   // seconds
    double wall = 0;  // seconds
    long peakKb = 0;
    qint64 outBytes = 0;
    int status = -1;
};

// Runs kvc under GNU time: a child started from this process would count
// this process's own memory as its peak, since the peak survives exec.
Measure runKvc(const QByteArray &command, const QString &file, const QString &outFile)
{
    Measure m;
    const QByteArray times = (outFile + QStringLiteral(".time")).toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = outFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QByteArray path = file.toLocal8Bit();
    const QByteArray kvc = KVC_PATH;
    const QByteArray time = "/usr/bin/time";
    char *argv[] = {const_cast<char *>(time.constData()), const_cast<char *>("-f"),
                    const_cast<char *>("%U %S %M"), const_cast<char *>("-o"),
                    const_cast<char *>(times.constData()), const_cast<char *>(kvc.constData()),
                    const_cast<char *>(command.constData()), const_cast<char *>(path.constData()),
                    nullptr};
    timeval start{};
    gettimeofday(&start, nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, time.constData(), &actions, nullptr, argv, environ) != 0)
        return m;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    timeval end{};
    gettimeofday(&end, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.wall = (end.tv_sec - start.tv_sec) + (end.tv_usec - start.tv_usec) / 1e6;
    QFile timeFile(QString::fromLocal8Bit(times));
    if (!timeFile.open(QIODevice::ReadOnly))
        return m;
    const QList<QByteArray> fields = timeFile.readAll().trimmed().split('\n').last().split(' ');
    if (fields.size() == 3) {
        m.cpu = fields[0].toDouble() + fields[1].toDouble();
        m.peakKb = fields[2].toLong();
    }
    m.outBytes = QFile(outFile).size();
    return m;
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

QByteArray benchDocument(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += QByteArray(BenchLines[i % 8]) + "\n";
    return text;
}

void report(const char *what, int lines, const Measure &m, const Measure *before)
{
    std::printf("%-34s %9d lines  cpu %7.2f s  wall %7.2f s  peak %8ld KB  output %11lld B",
                what, lines, m.cpu, m.wall, m.peakKb, static_cast<long long>(m.outBytes));
    if (before)
        std::printf("   x%.1f cpu  x%.1f memory  x%.1f output", m.cpu / before->cpu,
                    double(m.peakKb) / double(before->peakKb),
                    double(m.outBytes) / double(before->outBytes));
    std::printf("%s\n", m.status == 0 ? "" : "   (failed)");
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

    struct Kind {
        const char *name;
        QByteArray (*make)(int);
    };
    for (const Kind &kind : {Kind{"routes, repeated routes", repeated}, Kind{"routes, distinct routes", distinct}}) {
        const int sizes[] = {16000, 64000};
        Measure first;
        for (int i = 0; i < 2; ++i) {
            const QString file = write(QStringLiteral("doc.kvc"), kind.make(sizes[i]));
            const Measure m = runKvc("routes", file, out);
            report(kind.name, sizes[i], m, i ? &first : nullptr);
            if (i == 0)
                first = m;
        }
    }
    const QString large = write(QStringLiteral("bench.kvc"), benchDocument(1000000));
    const Measure check = runKvc("check", large, out);
    report("check, benchmark document", 1000000, check, nullptr);
    const Measure routes = runKvc("routes", large, out);
    report("routes, benchmark document", 1000000, routes, &check);
    return 0;
}
