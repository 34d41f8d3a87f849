#include "devicelock.h"

#include "nativepath.h"
#include "statefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc {

namespace {

// Makes `path` (its parent must exist) or takes it as it is, when it is a
// folder of the user's own that no one else can write to, by the rule of the
// state folder: one that others may write to, that belongs to someone else or
// that is a symlink is not used, since a lock file planted there could hold
// every upload back.
bool trustedFolder(const QString &path, QString *why)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        *why = osError(errno, path);
        return false;
    }
    const int fd = openPrivateFolder(path, why);
    if (fd < 0) {
        if (why->isEmpty())
            *why = osError(ENOENT, path);
        return false;
    }
    ::close(fd);
    return true;
}

// What another upload is told about the holder: the first line of its lock
// file, "PID NAME", as "NAME, process PID".
QString holderOf(int fd)
{
    char buffer[256];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0)
        return QString();
    const QString text = QString::fromUtf8(buffer, int(got)).section(QLatin1Char('\n'), 0, 0);
    const int blank = text.indexOf(QLatin1Char(' '));
    bool ok = false;
    const qint64 pid = text.left(blank).toLongLong(&ok);
    if (!ok || pid <= 0)
        return QString();
    const QString name = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    return name.isEmpty() ? QStringLiteral("process %1").arg(pid)
                          : QStringLiteral("%1, process %2").arg(name).arg(pid);
}

} // namespace

QString deviceLockFolder(QString *why)
{
    QString reasons;
    // The runtime folder is the user's for as long as they are logged in,
    // and on a file system in memory: the natural place for locks.
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) {
        const QString folder = QDir::cleanPath(runtime + QStringLiteral("/korvane-configurator"));
        QString reason;
        if (trustedFolder(folder, &reason))
            return folder;
        reasons = reason;
    }
    QString reason;
    const QString state = ensureStateFolder(&reason);
    if (!state.isEmpty()) {
        const QString folder = state + QStringLiteral("/locks");
        if (trustedFolder(folder, &reason))
            return folder;
    }
    if (why)
        *why = reasons.isEmpty() ? reason : reasons + QStringLiteral("; ") + reason;
    return QString();
}

QString deviceLockPath(const QString &folder, const QString &address)
{
    // Addresses are numeric; anything else in one never reaches a path.
    QString name;
    for (const QChar c : address) {
        if (c.isDigit() || c == QLatin1Char('.'))
            name += c;
    }
    return folder + QStringLiteral("/device-") + name + QStringLiteral(".lock");
}

QString busyText(const QString &address, const QString &holder)
{
    const QString text = QStringLiteral("another upload is programming %1").arg(address);
    return holder.isEmpty() ? text : text + QStringLiteral(" (%1)").arg(holder);
}

QString waitingText(int id, const QString &busy)
{
    return QStringLiteral("waiting for device %1: %2").arg(id).arg(busy);
}

FileDeviceLocks::FileDeviceLocks(const QString &holderName)
    : holderLine(QStringLiteral("%1 %2\n").arg(::getpid()).arg(holderName))
{
    lockFolder = deviceLockFolder(&folderProblem);
}

FileDeviceLocks::~FileDeviceLocks()
{
    while (!held.empty())
        release(held.begin()->first);
}

DeviceLocks::Attempt FileDeviceLocks::tryTake(const QString &address, QString *detail)
{
    if (held.count(address) != 0)
        return Attempt::Taken;
    if (lockFolder.isEmpty()) {
        if (detail)
            *detail = folderProblem;
        return Attempt::Unguarded;
    }
    const QString path = deviceLockPath(lockFolder, address);
    const QByteArray native = QFile::encodeName(path);
    // Never through a symlink, and never held up by something that is not a
    // plain file (a FIFO would block the open).
    const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(native.constData(), O_RDWR | flags, 0600);
    if (fd < 0 && errno == EACCES)
        fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (detail)
            *detail = osError(errno, path);
        return Attempt::Unguarded;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (detail)
            *detail = QStringLiteral("'%1' is not a plain file").arg(path);
        return Attempt::Unguarded;
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            if (detail)
                *detail = holderOf(fd);
            ::close(fd);
            return Attempt::Busy;
        }
        ::close(fd);
        if (detail)
            *detail = osError(error, path);
        return Attempt::Unguarded;
    }
    // Says who holds it, for whoever must wait. A file that cannot be
    // written (another user's) still locks.
    const QByteArray line = holderLine.toUtf8();
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, line.constData(),
                                                          std::size_t(line.size()), 0);
    }
    held[address] = fd;
    return Attempt::Taken;
}

void FileDeviceLocks::release(const QString &address)
{
    const auto found = held.find(address);
    if (found == held.end())
        return;
    // The holder's line goes first, so that nobody is told of a holder that
    // has gone; the lock goes with the descriptor.
    [[maybe_unused]] const int cut = ::ftruncate(found->second, 0);
    ::close(found->second);
    held.erase(found);
}

} // namespace kvc
