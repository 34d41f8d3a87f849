#pragma once

// `kvc check FILE` run as a process, the command a user runs: the yardstick
// every in-process figure is set against. Processor time (user + system) of
// the child alone, as the kernel counts it, the median of some runs.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

// Processor seconds of one run of kvc with `arguments` and FILE, its output
// thrown away; a negative number when it could not run.
inline double kvcProcessSeconds(const std::vector<QByteArray> &arguments, const QString &file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QByteArray program = KVC_PATH;
    const QByteArray path = QFile::encodeName(file);
    std::vector<char *> argv = {program.data()};
    for (const QByteArray &word : arguments)
        argv.push_back(const_cast<char *>(word.constData()));
    argv.push_back(const_cast<char *>(path.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(),
                                    environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The median of `runs` runs of `kvc check FILE`, after one run that warms
// the file into the cache.
inline double kvcCheckSeconds(const QString &file, int runs = 5)
{
    kvcProcessSeconds({"check"}, file);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(kvcProcessSeconds({"check"}, file));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
