#include "save.h"

#include "document.h"
#include "nativepath.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// How a save keeps its promises is told in save.h; the comments here say why
// each step is where it is.

namespace kvc {

namespace {

// The kernel follows at most this many symbolic links in one path.
constexpr int MaxLinkHops = 40;

// How many names a temporary or backup file may try before giving up.
constexpr int NameTries = 16;

QString osError(int error, const QByteArray &path)
{
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(error)
        .arg(QString::fromLocal8Bit(std::strerror(error)), pathFromNative(path));
}

class Fd
{
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    void reset(int other = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }

private:
    int fd;
};

// Async-signal-safe: also runs in the committing child process.
bool writeAllAt(int fd, const char *data, std::size_t size)
{
    off_t offset = 0;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

bool readAllAt(int fd, QByteArray &bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()));
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.append(buffer, int(n));
    }
}

QByteArray directoryOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file a path finally names, after every symbolic link.
struct Target {
    QByteArray path;
    QByteArray directory;
    QByteArray name;
    bool exists = false;
    struct stat info {};
    int error = 0;       // resolving failed
    QByteArray failed;   // the path that failed
};

// Follows the links by hand rather than with realpath(): a link to a file
// that does not exist yet must still lead to where that file will be.
Target resolve(const QByteArray &given)
{
    Target target;
    QByteArray current = given;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(current.constData(), &info) != 0) {
            if (errno != ENOENT) {
                target.error = errno;
                target.failed = current;
                return target;
            }
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            target.exists = true;
            target.info = info;
            break;
        }
        if (hops == MaxLinkHops) {
            target.error = ELOOP;
            target.failed = given;
            return target;
        }
        QByteArray link(int(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(current.constData(), link.data(), std::size_t(link.size()));
            if (n < 0) {
                target.error = errno;
                target.failed = current;
                return target;
            }
            if (n < link.size()) {
                link.truncate(int(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        current = link.startsWith('/') || !current.contains('/')
                      ? link
                      : directoryOf(current) + '/' + link;
    }
    target.path = current;
    target.directory = directoryOf(current);
    target.name = nameOf(current);
    return target;
}

// A new file would lose what the kernel keeps per inode beyond owner and
// mode: ACLs and user attributes. A security label is given afresh by the
// system to every new file, so it alone does not count.
bool hasOwnAttributes(const QByteArray &path)
{
    const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
    if (size <= 0)
        return false;
    QByteArray names(int(size), '\0');
    const ssize_t got = ::llistxattr(path.constData(), names.data(), std::size_t(size));
    if (got < 0)
        return true;  // changed under us: keep the file rather than guess
    const QList<QByteArray> list = names.left(int(got)).split('\0');
    for (const QByteArray &name : list) {
        if (!name.isEmpty() && name != "security.selinux")
            return true;
    }
    return false;
}

QByteArray scratchName(const QByteArray &name, const char *tag, long nameMax)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix = QByteArray(".") + tag + '-';
    for (int i = 0; i < 6; ++i)
        suffix += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
    // Shorten the name rather than fail on a long one, and never cut a
    // UTF-8 character in two.
    int keep = int(qMin<long>(name.size(), nameMax - suffix.size()));
    while (keep > 0 && keep < name.size() && (uchar(name.at(keep)) & 0xc0) == 0x80)
        --keep;
    return name.left(qMax(keep, 0)) + suffix;
}

// A file beside the target that gets a name only when it must have one.
struct Scratch {
    Fd fd;
    bool unnamed = false;
    QByteArray name;                // set once it has a name
    QByteArray procPath;            // how to reach an unnamed file to link it
    QVector<QByteArray> candidates; // names to try, made before any fork
};

// Creates the scratch file: unnamed where the file system can (O_TMPFILE
// and /proc to link it later), else under a name that shows what it is.
// errno tells why it failed.
bool createScratch(Scratch &scratch, int dirfd, const QByteArray &name, const char *tag,
                   long nameMax)
{
    for (int i = 0; i < NameTries; ++i)
        scratch.candidates << scratchName(name, tag, nameMax);
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            scratch.fd.reset(fd);
            scratch.unnamed = true;
            scratch.procPath = "/proc/self/fd/" + QByteArray::number(fd);
            return true;
        }
        // Not offered by this file system: fall back to a named file. Any
        // other error (permissions, space) would hit the named file as well.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    for (const QByteArray &candidate : qAsConst(scratch.candidates)) {
        const int fd = ::openat(dirfd, candidate.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            scratch.fd.reset(fd);
            scratch.name = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Async-signal-safe. Gives an unnamed scratch file one of its prepared names.
int nameScratch(Scratch &scratch, int dirfd)
{
    if (!scratch.unnamed)
        return 0;
    for (const QByteArray &candidate : qAsConst(scratch.candidates)) {
        if (::linkat(AT_FDCWD, scratch.procPath.constData(), dirfd, candidate.constData(),
                     AT_SYMLINK_FOLLOW)
            == 0) {
            scratch.name = candidate;  // shares the prepared bytes: no allocation
            scratch.unnamed = false;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

void dropScratch(Scratch &scratch, int dirfd)
{
    if (!scratch.name.isEmpty())
        ::unlinkat(dirfd, scratch.name.constData(), 0);
    scratch.name.clear();
    scratch.fd.reset();
}

// Syncs a directory; file systems that cannot sync one say EINVAL.
int syncDirectory(int dirfd)
{
    if (::fsync(dirfd) == 0 || errno == EINVAL)
        return 0;
    return errno;
}

enum Stage { Done, WriteStage, LinkStage, RenameStage, SyncDirectoryStage, RestoreStage, LostStage };

struct Outcome {
    int error = 0;
    int stage = Done;
};

// Runs `work` in a child process with every signal blocked, and waits for
// it. Once started, the child finishes even if this program is killed, so
// the steps in `work` are never cut in half by a kill. `work` may only make
// async-signal-safe calls on memory prepared beforehand (the child of a
// threaded program must not allocate). Without a child (fork failed) the
// work runs here.
Outcome runUninterrupted(const std::function<Outcome()> &work)
{
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return work();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const Outcome outcome = work();
        const char *data = reinterpret_cast<const char *>(&outcome);
        std::size_t left = sizeof outcome;
        while (left > 0) {
            const ssize_t n = ::write(channel[1], data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data += n;
            left -= std::size_t(n);
        }
        ::_exit(0);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        return work();
    }
    Outcome outcome;
    char *data = reinterpret_cast<char *>(&outcome);
    std::size_t got = 0;
    while (got < sizeof outcome) {
        const ssize_t n = ::read(channel[0], data + got, sizeof outcome - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(channel[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got < sizeof outcome)
        return {EINTR, LostStage};  // the child died without telling
    return outcome;
}

QString outcomeError(const Outcome &outcome, const Target &target)
{
    if (outcome.stage == SyncDirectoryStage)
        return osError(outcome.error, target.directory);
    return osError(outcome.error, target.path);
}

// Where the backup ended up: the child gave it its name in its own memory,
// so look for the prepared name that holds the backup's inode.
QByteArray backupPath(const Scratch &backup, int dirfd, const Target &target)
{
    struct stat own {};
    if (!backup.fd.valid() || ::fstat(backup.fd.get(), &own) != 0)
        return {};
    QVector<QByteArray> names = backup.candidates;
    if (!backup.name.isEmpty())
        names.prepend(backup.name);
    for (const QByteArray &name : qAsConst(names)) {
        struct stat info {};
        if (::fstatat(dirfd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && info.st_dev == own.st_dev && info.st_ino == own.st_ino)
            return target.directory + '/' + name;
    }
    return {};
}

WriteResult writeInPlace(const Target &target, int dirfd, long nameMax, const QByteArray &bytes)
{
    WriteResult result;
    Fd fd(::open(target.path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        result.error = osError(errno, target.path);
        return result;
    }
    QByteArray old;
    if (!readAllAt(fd.get(), old)) {
        result.error = osError(errno, target.path);
        return result;
    }

    // A copy on disk for a power cut during the overwrite: written and synced
    // now, named by the child only when the overwrite starts, so that a kill
    // before then leaves nothing behind. A directory that cannot take it
    // leaves the copy in memory, which still covers every failed write.
    Scratch backup;
    if (dirfd >= 0 && createScratch(backup, dirfd, target.name, "backup", nameMax)) {
        if (!writeAllAt(backup.fd.get(), old.constData(), std::size_t(old.size()))
            || ::fsync(backup.fd.get()) != 0)
            dropScratch(backup, dirfd);
    }

    // Reserve the room first: a full disk then fails the save before a
    // single byte of the file has changed.
    if (bytes.size() > old.size()
        && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        result.error = osError(errno, target.path);
        dropScratch(backup, dirfd);
        return result;
    }

    const Outcome outcome = runUninterrupted([&]() {
        Outcome out;
        const bool backedUp = backup.fd.valid();
        if (backedUp && nameScratch(backup, dirfd) == 0 && syncDirectory(dirfd) != 0) {
            // Without a durable name the copy is no use after a power cut;
            // go on with the copy in memory.
            ::unlinkat(dirfd, backup.name.constData(), 0);
            backup.name = QByteArray();
        }
        if (!writeAllAt(fd.get(), bytes.constData(), std::size_t(bytes.size()))
            || ::ftruncate(fd.get(), off_t(bytes.size())) != 0 || ::fsync(fd.get()) != 0) {
            out.error = errno;
            out.stage = WriteStage;
            if (!writeAllAt(fd.get(), old.constData(), std::size_t(old.size()))
                || ::ftruncate(fd.get(), off_t(old.size())) != 0 || ::fsync(fd.get()) != 0) {
                // Keep the backup: it is the only whole copy now.
                out.stage = RestoreStage;
                return out;
            }
        }
        if (!backup.name.isEmpty())
            ::unlinkat(dirfd, backup.name.constData(), 0);
        return out;
    });
    result.way = SaveWay::InPlace;
    if (outcome.error == 0) {
        result.ok = true;
        return result;
    }
    result.error = outcomeError(outcome, target);
    if (outcome.stage == RestoreStage) {
        const QByteArray kept = backupPath(backup, dirfd, target);
        result.error += kept.isEmpty()
                            ? QStringLiteral("\nThe previous content could not be written back.")
                            : QStringLiteral("\nThe previous content could not be written back; "
                                             "it is kept in '%1'.")
                                  .arg(pathFromNative(kept));
    }
    return result;
}

} // namespace

WriteResult saveBytes(const QString &path, const QByteArray &bytes)
{
    // Writing past the file size limit (ulimit -f) must fail the save with
    // [Errno 27] rather than end the program, which is the signal's default.
    static const bool sizeSignalIgnored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    Q_UNUSED(sizeSignalIgnored)

    WriteResult result;
    const QByteArray given = nativePath(path);
    const Target target = resolve(given);
    if (target.error != 0) {
        result.error = osError(target.error, target.failed);
        return result;
    }
    if (target.exists) {
        if (S_ISDIR(target.info.st_mode)) {
            result.error = osError(EISDIR, target.path);
            return result;
        }
        // A FIFO would block the save, a device is not a document, and
        // replacing either by a regular file would destroy it. Said as Open
        // says it.
        if (!S_ISREG(target.info.st_mode)) {
            result.error = QStringLiteral("Not a regular file: '%1'").arg(pathFromNative(target.path));
            return result;
        }
        // The file itself must be writable: a read-only document is not
        // replaced just because its directory would allow it.
        if (::faccessat(AT_FDCWD, target.path.constData(), W_OK, AT_EACCESS) != 0) {
            result.error = osError(errno, target.path);
            return result;
        }
    }

    Fd dir(::open(target.directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        if (!target.exists) {
            result.error = osError(errno, target.path);
            return result;
        }
        return writeInPlace(target, -1, 255, bytes);
    }
    long nameMax = ::fpathconf(dir.get(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = 255;

    if (target.exists && (target.info.st_nlink > 1 || hasOwnAttributes(target.path)))
        return writeInPlace(target, dir.get(), nameMax, bytes);

    Scratch temporary;
    if (!createScratch(temporary, dir.get(), target.name, "saving", nameMax)) {
        const int error = errno;
        // A directory that takes no new file does not stop writing the file.
        if (target.exists && (error == EACCES || error == EPERM || error == ENAMETOOLONG))
            return writeInPlace(target, dir.get(), nameMax, bytes);
        result.error = osError(error, target.path);
        return result;
    }
    const int fd = temporary.fd.get();

    if (target.exists) {
        const struct stat &old = target.info;
        struct stat made {};
        // The new file must be the old one in all but its inode; where this
        // process cannot make it so, the old file is written in place.
        const bool same = ((old.st_uid == ::geteuid() && old.st_gid == ::getegid())
                           || ::fchown(fd, old.st_uid, old.st_gid) == 0)
                          && ::fchmod(fd, old.st_mode & 07777) == 0 && ::fstat(fd, &made) == 0
                          && made.st_uid == old.st_uid && made.st_gid == old.st_gid
                          && (made.st_mode & 07777) == (old.st_mode & 07777);
        if (!same) {
            dropScratch(temporary, dir.get());
            return writeInPlace(target, dir.get(), nameMax, bytes);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    if (!writeAllAt(fd, bytes.constData(), std::size_t(bytes.size())) || ::fsync(fd) != 0) {
        result.error = osError(errno, target.path);
        dropScratch(temporary, dir.get());
        return result;
    }

    const bool isNew = !target.exists;
    const int dirfd = dir.get();
    const Outcome outcome = runUninterrupted([&]() -> Outcome {
        // A new file appears under its own name at once, complete.
        if (isNew && temporary.unnamed) {
            if (::linkat(AT_FDCWD, temporary.procPath.constData(), dirfd,
                         target.name.constData(), AT_SYMLINK_FOLLOW)
                == 0) {
                const int error = syncDirectory(dirfd);
                return {error, error ? SyncDirectoryStage : Done};
            }
            if (errno != EEXIST)
                return {errno, LinkStage};
            // Someone made the file meanwhile: replace it like any other.
        }
        if (const int error = nameScratch(temporary, dirfd))
            return {error, LinkStage};
        if (::renameat(dirfd, temporary.name.constData(), dirfd, target.name.constData()) != 0) {
            const int error = errno;
            ::unlinkat(dirfd, temporary.name.constData(), 0);
            return {error, RenameStage};
        }
        const int error = syncDirectory(dirfd);
        return {error, error ? SyncDirectoryStage : Done};
    });
    result.way = isNew ? SaveWay::Created : SaveWay::Replaced;
    if (outcome.error == 0) {
        result.ok = true;
        return result;
    }
    // A file that could not be linked in is gone with its descriptor; one
    // that could not be renamed was removed by the child.
    result.error = outcomeError(outcome, target);
    return result;
}

WriteResult writeDocument(const QString &path, const QString &text)
{
    const EncodeResult encoded = encodeDocument(text);
    if (!encoded.ok) {
        WriteResult result;
        result.error = encoded.error;
        return result;
    }
    return saveBytes(path, encoded.bytes);
}

} // namespace kvc
