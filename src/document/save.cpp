#include "save.h"

#include "document.h"
#include "nativepath.h"
#include "savefiles.h"
#include "statefolder.h"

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
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// How a save keeps its promises is told in save.h; the comments here say why
// each step is where it is.

namespace kvc {

using namespace savefiles;

namespace {

// How many names a temporary or backup file may try before giving up.
constexpr int NameTries = 16;

// Async-signal-safe: also runs in the committing child process.
bool writeAllAt(int fd, const char *data, std::size_t size, off_t offset = 0)
{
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
        return true; // changed under us: keep the file rather than guess
    const QList<QByteArray> list = names.left(int(got)).split('\0');
    for (const QByteArray &name : list) {
        if (!name.isEmpty() && name != "security.selinux")
            return true;
    }
    return false;
}

// Errors that say this file system cannot take a second copy of the file
// or cannot rename over it, though the file itself could still be written.
bool calledForInPlace(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EBUSY || error == EXDEV;
}

// A file beside the target that gets its own name only when it must have
// one. Its writer holds its lock from the start, so that a later save tells
// it from the leftover of a killed one.
struct Scratch {
    enum State { Unnamed, Preparing, Named };
    Fd fd;
    State state = Unnamed;
    QByteArray procPath;            // how to reach an unnamed file to link it
    QByteArray preparing;           // the name it is written under before its own
    int named = -1;                 // which of `candidates` it took
    QVector<QByteArray> candidates; // its own names to try, made before any fork

    const QByteArray &name() const { return state == Named ? candidates.at(named) : preparing; }
};

// Takes the writer's lock on a file just made under a name; false when a
// save cleaning up leftovers got to it first and is removing it.
bool adopt(int fd)
{
    struct stat info {};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

// Creates the scratch file: unnamed where the file system can (O_TMPFILE
// and /proc to link it later), else under a name that shows what it is. A
// backup is written under a "saving" name and takes its own only once it is
// whole. errno tells why it failed.
bool createScratch(Scratch &scratch, int dirfd, const QByteArray &name, const char *tag,
                   long nameMax)
{
    scratch.candidates.clear();
    scratch.preparing.clear();
    for (int i = 0; i < NameTries; ++i)
        scratch.candidates << scratchName(name, tag, nameMax);
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            scratch.fd.reset(fd);
            ::flock(fd, LOCK_EX);
            scratch.state = Scratch::Unnamed;
            scratch.procPath = "/proc/self/fd/" + QByteArray::number(fd);
            return true;
        }
        // Not offered by this file system: fall back to a named file. Any
        // other error (permissions, space) would hit the named file as well.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
    const bool finalName = std::strcmp(tag, SavingTag) == 0;
    for (int i = 0; i < NameTries; ++i) {
        const QByteArray candidate = finalName ? scratch.candidates.at(i)
                                               : scratchName(name, SavingTag, nameMax);
        const int fd = ::openat(dirfd, candidate.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST)
                return false;
            continue;
        }
        if (!adopt(fd)) {
            ::close(fd);
            continue;
        }
        scratch.fd.reset(fd);
        if (finalName) {
            scratch.state = Scratch::Named;
            scratch.named = i;
        } else {
            scratch.state = Scratch::Preparing;
            scratch.preparing = candidate;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

// Async-signal-safe: changes only numbers in `scratch`, no allocation.
// Gives the scratch file one of its prepared names.
int nameScratch(Scratch &scratch, int dirfd)
{
    if (scratch.state == Scratch::Named)
        return 0;
    const bool unnamed = scratch.state == Scratch::Unnamed;
    for (int i = 0; i < scratch.candidates.size(); ++i) {
        const char *candidate = scratch.candidates.at(i).constData();
        int made = unnamed ? ::linkat(AT_FDCWD, scratch.procPath.constData(), dirfd, candidate,
                                      AT_SYMLINK_FOLLOW)
                           : ::linkat(dirfd, scratch.preparing.constData(), dirfd, candidate, 0);
        if (made != 0 && !unnamed && (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK)) {
            // No hard links here: rename to a name nobody holds.
            struct stat taken {};
            if (::fstatat(dirfd, candidate, &taken, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            made = ::renameat(dirfd, scratch.preparing.constData(), dirfd, candidate);
        }
        if (made == 0) {
            if (!unnamed)
                ::unlinkat(dirfd, scratch.preparing.constData(), 0);
            scratch.state = Scratch::Named;
            scratch.named = i;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

void dropScratch(Scratch &scratch, int dirfd)
{
    if (scratch.state != Scratch::Unnamed)
        ::unlinkat(dirfd, scratch.name().constData(), 0);
    scratch.state = Scratch::Unnamed;
    scratch.fd.reset();
}

// After the child named a file it may have left the name it was prepared
// under: remove that name if it still holds this very file.
void dropPreparedName(Scratch &scratch, int dirfd)
{
    struct stat own {
    }, named{};
    if (scratch.state == Scratch::Preparing && ::fstat(scratch.fd.get(), &own) == 0
        && ::fstatat(dirfd, scratch.preparing.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && own.st_dev == named.st_dev && own.st_ino == named.st_ino)
        ::unlinkat(dirfd, scratch.preparing.constData(), 0);
}

// Syncs a directory; file systems that cannot sync one say EINVAL.
int syncDirectory(int dirfd)
{
    if (::fsync(dirfd) == 0 || errno == EINVAL)
        return 0;
    return errno;
}

enum Stage {
    Done,
    WriteStage,
    LinkStage,
    RenameStage,
    SyncDirectoryStage,
    RestoreStage,
    LostStage
};

struct Outcome {
    int error = 0;
    int stage = Done;
};

// Runs `work` in a child process with every signal blocked, and waits for
// it. Once started, the child finishes even if this program is killed, so
// the steps in `work` are never cut in half by a kill. The child leaves the
// program's process group and session at once: a kill of the whole group
// (kill -9 -PGID) or of the session at logout must not reach it either;
// only a kill aimed at it, or at its cgroup, can. `work` may only make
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
        ::setsid();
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
        return {EINTR, LostStage}; // the child died without telling
    return outcome;
}

QString outcomeError(const Outcome &outcome, const Target &target)
{
    if (outcome.stage == SyncDirectoryStage)
        return osError(outcome.error, target.directory);
    return osError(outcome.error, target.path);
}

// The copy of the old text kept on disk while the file is overwritten.
struct Backup {
    Scratch scratch;
    Fd folder;            // the state folder's backups, when the copy is kept there
    int dirfd = -1;       // the directory that holds the copy
    QByteArray directory; // its path

    bool valid() const { return scratch.fd.valid(); }
};

bool writeBackup(Backup &backup, int dirfd, const QByteArray &directory, const Target &target,
                 const QByteArray &header, const QByteArray &old)
{
    if (!createScratch(backup.scratch, dirfd, target.name, BackupTag, nameMaxOf(dirfd)))
        return false;
    const int fd = backup.scratch.fd.get();
    if (!writeAllAt(fd, header.constData(), std::size_t(header.size()))
        || !writeAllAt(fd, old.constData(), std::size_t(old.size()), off_t(header.size()))
        || ::fsync(fd) != 0) {
        dropScratch(backup.scratch, dirfd);
        return false;
    }
    backup.dirfd = dirfd;
    backup.directory = directory;
    return true;
}

// A copy on disk for a power cut, or a kill that reaches the overwrite:
// written and synced now, given its own name by the child only when the
// overwrite starts, so that a kill before then leaves no backup to offer.
// Beside the file where its directory takes one, else in the state folder,
// either way behind a header naming the document. Where neither can take it,
// the copy in memory still covers every failed write, but not a kill: the
// overwrite then waits for the caller's consent.
void prepareBackup(Backup &backup, const Target &target, int dirfd, const QByteArray &old)
{
    const QByteArray header = backupHeader(target.path, old.size());
    if (dirfd >= 0 && writeBackup(backup, dirfd, target.directory, target, header, old))
        return;
    const QString folder = ensureBackupFolder();
    if (folder.isEmpty())
        return;
    const QByteArray native = nativePath(folder);
    QString why;
    backup.folder.reset(openPrivateFolder(folder, &why));
    if (!backup.folder.valid())
        return;
    removeAbandoned(backup.folder.get(), target.name, nameMaxOf(backup.folder.get()));
    writeBackup(backup, backup.folder.get(), native, target, header, old);
}

// Where the backup ended up: the child gave it its name in its own memory,
// so look for the name that holds the backup's inode.
QByteArray backupPath(const Backup &backup)
{
    struct stat own {};
    if (!backup.valid() || ::fstat(backup.scratch.fd.get(), &own) != 0)
        return {};
    QVector<QByteArray> names = backup.scratch.candidates;
    if (!backup.scratch.preparing.isEmpty())
        names << backup.scratch.preparing;
    for (const QByteArray &name : qAsConst(names)) {
        struct stat info {};
        if (::fstatat(backup.dirfd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && info.st_dev == own.st_dev && info.st_ino == own.st_ino)
            return backup.directory + '/' + name;
    }
    return {};
}

WriteResult writeInPlace(const Target &target, int dirfd, const QByteArray &bytes,
                         UncopiedOverwrite uncopied)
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

    Backup backup;
    prepareBackup(backup, target, dirfd, old);
    if (!backup.valid() && uncopied == UncopiedOverwrite::Refuse) {
        result.needsConsent = true;
        result.error = QStringLiteral("No copy of the old text fits anywhere: '%1'")
                           .arg(pathFromNative(target.path));
        return result;
    }

    // Reserve the room first: a full disk then fails the save before a
    // single byte of the file has changed.
    if (bytes.size() > old.size()
        && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        result.error = osError(errno, target.path);
        dropScratch(backup.scratch, backup.dirfd);
        return result;
    }

    const Outcome outcome = runUninterrupted([&]() {
        Outcome out;
        if (backup.valid() && nameScratch(backup.scratch, backup.dirfd) == 0
            && syncDirectory(backup.dirfd) != 0) {
            // Without a durable name the copy is no use after a power cut;
            // go on with the copy in memory.
            ::unlinkat(backup.dirfd, backup.scratch.name().constData(), 0);
            backup.scratch.state = Scratch::Unnamed;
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
        if (backup.scratch.state != Scratch::Unnamed)
            ::unlinkat(backup.dirfd, backup.scratch.name().constData(), 0);
        return out;
    });
    result.way = SaveWay::InPlace;
    if (outcome.stage != RestoreStage && outcome.stage != LostStage)
        dropPreparedName(backup.scratch, backup.dirfd);
    if (outcome.error == 0) {
        result.ok = true;
        return result;
    }
    result.error = outcomeError(outcome, target);
    if (outcome.stage == RestoreStage || outcome.stage == LostStage) {
        // The file may be neither old nor new: say where the old text is.
        const QByteArray kept = backupPath(backup);
        const QString first = outcome.stage == RestoreStage
                                  ? QStringLiteral("The previous content could not be written back")
                                  : QStringLiteral("The save was cut short");
        result.error += kept.isEmpty()
                            ? QStringLiteral("\n%1.").arg(first)
                            : QStringLiteral("\n%1; the previous content is kept in '%2'.")
                                  .arg(first, pathFromNative(kept));
    }
    return result;
}

} // namespace

WriteResult saveBytes(const QString &path, const QByteArray &bytes, UncopiedOverwrite uncopied)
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
            result.error =
                QStringLiteral("Not a regular file: '%1'").arg(pathFromNative(target.path));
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
        return writeInPlace(target, -1, bytes, uncopied);
    }
    const long nameMax = nameMaxOf(dir.get());
    removeAbandoned(dir.get(), target.name, nameMax);

    if (target.exists && (target.info.st_nlink > 1 || hasOwnAttributes(target.path)))
        return writeInPlace(target, dir.get(), bytes, uncopied);

    Scratch temporary;
    if (!createScratch(temporary, dir.get(), target.name, SavingTag, nameMax)) {
        const int error = errno;
        // A directory that takes no new file does not stop writing the file.
        if (target.exists
            && (error == EACCES || error == EPERM || error == ENAMETOOLONG
                || calledForInPlace(error)))
            return writeInPlace(target, dir.get(), bytes, uncopied);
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
            return writeInPlace(target, dir.get(), bytes, uncopied);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    if (!writeAllAt(fd, bytes.constData(), std::size_t(bytes.size())) || ::fsync(fd) != 0) {
        const int error = errno;
        dropScratch(temporary, dir.get());
        // A second copy may not fit where the file itself still does (a
        // shorter text on a full disk).
        if (target.exists && calledForInPlace(error))
            return writeInPlace(target, dir.get(), bytes, uncopied);
        result.error = osError(error, target.path);
        return result;
    }

    const bool isNew = !target.exists;
    const int dirfd = dir.get();
    const Outcome outcome = runUninterrupted([&]() -> Outcome {
        // A new file appears under its own name at once, complete.
        if (isNew && temporary.state == Scratch::Unnamed) {
            if (::linkat(AT_FDCWD, temporary.procPath.constData(), dirfd, target.name.constData(),
                         AT_SYMLINK_FOLLOW)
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
        if (::renameat(dirfd, temporary.name().constData(), dirfd, target.name.constData()) != 0) {
            const int error = errno;
            ::unlinkat(dirfd, temporary.name().constData(), 0);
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
    temporary.fd.reset();
    // A file that is a mount point cannot be renamed over, and a full
    // directory may take no new name: the file itself can still be written.
    if (!isNew && (outcome.stage == LinkStage || outcome.stage == RenameStage)
        && calledForInPlace(outcome.error))
        return writeInPlace(target, dirfd, bytes, uncopied);
    result.error = outcomeError(outcome, target);
    return result;
}

WriteResult writeDocument(const QString &path, const QString &text, UncopiedOverwrite uncopied)
{
    const EncodeResult encoded = encodeDocument(text);
    if (!encoded.ok) {
        WriteResult result;
        result.error = encoded.error;
        return result;
    }
    return saveBytes(path, encoded.bytes, uncopied);
}

} // namespace kvc
