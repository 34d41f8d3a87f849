// Saves documents from a process of its own, for the tests that must save as
// another user or kill a save part way.
//
//   save_helper [--without-proc] [--as-user UID] [--file-size-limit BYTES] [--loop]
//               [--overwrite-without-copy] PATH TEXTFILE...
//
// Saves the text of each TEXTFILE to PATH in turn. With --without-proc it
// first hides /proc from itself (superuser only; exit status 3 when it
// cannot), so that a save cannot link an unnamed file in and must use named
// temporary files, as on a file system without O_TMPFILE. With --as-user it first
// becomes that user (and group of the same number); with --file-size-limit
// it may write no file beyond that size (ulimit -f); with --loop it goes
// round the texts until it is killed, writing "r" on standard output before
// its first save and "." after each one. With --overwrite-without-copy it
// consents to an overwrite in place that no backup can guard, as a user
// asked would. Otherwise it prints the way of its
// last save ("created", "replaced", "in place") and exits 0, or prints the
// error on standard error and exits 1.

#include "save.h"

#include <QFile>
#include <QStringList>
#include <QVector>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const char *wayName(kvc::SaveWay way)
{
    switch (way) {
    case kvc::SaveWay::Created:
        return "created";
    case kvc::SaveWay::Replaced:
        return "replaced";
    case kvc::SaveWay::InPlace:
        return "in place";
    case kvc::SaveWay::None:
        break;
    }
    return "none";
}

void signal(const char *mark)
{
    ssize_t unused = ::write(STDOUT_FILENO, mark, std::strlen(mark));
    (void)unused;
}

} // namespace

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
    bool loop = false;
    kvc::UncopiedOverwrite uncopied = kvc::UncopiedOverwrite::Refuse;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--loop") == 0) {
            loop = true;
        } else if (std::strcmp(argv[i], "--overwrite-without-copy") == 0) {
            uncopied = kvc::UncopiedOverwrite::Allow;
        } else if (std::strcmp(argv[i], "--without-proc") == 0) {
            if (::unshare(CLONE_NEWNS) != 0
                || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0) {
                std::perror("save_helper: cannot hide /proc");
                return 3;
            }
        } else if (std::strcmp(argv[i], "--as-user") == 0 && i + 1 < argc) {
            const auto id = static_cast<uid_t>(std::strtoul(argv[++i], nullptr, 10));
            if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0
                || ::setresuid(id, id, id) != 0) {
                std::perror("save_helper: cannot become that user");
                return 2;
            }
            // Changing user made the process undumpable, which closes its own
            // /proc entries to it; an ordinary user's program has them.
            ::prctl(PR_SET_DUMPABLE, 1);
        } else if (std::strcmp(argv[i], "--file-size-limit") == 0 && i + 1 < argc) {
            const rlim_t limit = std::strtoull(argv[++i], nullptr, 10);
            const struct rlimit bound = {limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) {
                std::perror("save_helper: cannot limit the file size");
                return 2;
            }
        } else {
            std::fprintf(stderr, "save_helper: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (argc - i < 2) {
        std::fputs("usage: save_helper [--without-proc] [--as-user UID] [--file-size-limit BYTES] "
                   "[--loop] [--overwrite-without-copy] PATH TEXTFILE...\n",
                   stderr);
        return 2;
    }
    const QString path = QFile::decodeName(argv[i]);
    QVector<QByteArray> texts;
    for (++i; i < argc; ++i) {
        QFile file(QFile::decodeName(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "save_helper: cannot read %s\n", argv[i]);
            return 2;
        }
        texts << file.readAll();
    }

    if (loop) {
        signal("r");
        for (;;) {
            for (const QByteArray &text : qAsConst(texts)) {
                kvc::saveBytes(path, text, uncopied);
                signal(".");
            }
        }
    }
    kvc::WriteResult result;
    for (const QByteArray &text : qAsConst(texts))
        result = kvc::saveBytes(path, text, uncopied);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", wayName(result.way));
    return 0;
}
