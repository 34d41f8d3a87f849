// Times one save of a 10 kB document on each way a save takes, beside the
// plain write-to-temporary-and-rename that saves used before (no directory
// sync, no child process), and again from a process holding 200 MB, to show
// what the child process that finishes each save costs a large program.
//
//   bench_save [DIRECTORY] [RUNS]    (default: a new folder under /tmp, 200)

#include "save.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray Text = QByteArray("4<-t1:3@Play[10,20] # fade\n").repeated(380);

bool plainRename(const QByteArray &path)
{
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, Text.constData(), std::size_t(Text.size())) == Text.size()
                    && ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::rename(temporary.constData(), path.constData()) == 0;
}

void report(const char *what, int runs, const std::function<bool()> &save)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!save()) {
            std::printf("%-44s failed\n", what);
            return;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %8.0f us   90%% %8.0f us\n", what, times[times.size() / 2],
                times[times.size() * 9 / 10]);
}

void all(const QString &folder, int runs, const char *label)
{
    const QString plain = folder + QStringLiteral("/plain.kvc");
    const QString linked = folder + QStringLiteral("/linked.kvc");
    const QString fresh = folder + QStringLiteral("/fresh.kvc");
    const QString old = folder + QStringLiteral("/old.kvc");
    QFile::remove(linked + QStringLiteral("2"));
    kvc::saveBytes(linked, Text);
    ::link(QFile::encodeName(linked).constData(), QFile::encodeName(linked + "2").constData());
    std::printf("%s\n", label);
    report("  before: temporary file renamed", runs,
           [&] { return plainRename(QFile::encodeName(old)); });
    report("  replaced (unnamed file, child, dir sync)", runs,
           [&] { return kvc::saveBytes(plain, Text).ok; });
    report("  written in place (two hard links)", runs,
           [&] { return kvc::saveBytes(linked, Text).ok; });
    report("  created (new file each time)", runs, [&] {
        QFile::remove(fresh);
        return kvc::saveBytes(fresh, Text).ok;
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir scratch;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 200;
    QDir().mkpath(folder);
    std::printf("saving %d bytes in %s, %d runs each\n", int(Text.size()), qPrintable(folder),
                runs);
    all(folder, runs, "small process:");

    // The child is a copy of the program: what does a big one pay?
    const std::size_t big = std::size_t(200) << 20;
    char *memory = static_cast<char *>(std::malloc(big));
    std::memset(memory, 1, big);
    all(folder, runs, "process holding 200 MB:");
    std::free(memory);
    return 0;
}
