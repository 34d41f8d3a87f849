#include "leftbackups.h"

#include "nativepath.h"
#include "savefiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kvc {

using namespace savefiles;

namespace {

QByteArray readFrom(int fd, qint64 limit)
{
    QByteArray bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::size_t(qMin<qint64>(sizeof buffer, limit - bytes.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

bool inBackupFolder(const QByteArray &path)
{
    return directoryOf(path) == nativePath(backupFolder());
}

QDateTime modified(const struct stat &info)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000
                                          + info.st_mtim.tv_nsec / 1000000);
}

// The backups of `target` in one folder. In the state folder only those
// whose header names the document count.
void collect(const QByteArray &folder, const Target &target, bool withHeader,
             const QString &documentPath, std::vector<LeftBackup> &found)
{
    Fd dirfd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirfd.valid())
        return;
    const long nameMax = nameMaxOf(dirfd.get());
    DIR *dir = ::fdopendir(::dup(dirfd.get()));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isScratchName(QByteArray(entry->d_name), target.name, BackupTag, nameMax))
            continue;
        Fd fd(::openat(dirfd.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)
            || writerAlive(fd.get()))
            continue;
        qint64 size = info.st_size;
        if (withHeader) {
            const BackupHeader header = parseBackupHeader(readFrom(fd.get(), MaxBackupHeader));
            if (!header.ok || header.document != target.path
                || header.length + header.size != info.st_size)
                continue;
            size = header.size;
        }
        LeftBackup backup;
        backup.backupPath = pathFromNative(folder + '/' + entry->d_name);
        backup.documentPath = documentPath;
        backup.time = modified(info);
        backup.size = size;
        found.push_back(backup);
    }
    ::closedir(dir);
}

} // namespace

std::vector<LeftBackup> findLeftBackups(const QString &documentPath)
{
    std::vector<LeftBackup> found;
    const Target target = resolve(nativePath(documentPath));
    if (target.error != 0 || target.name.isEmpty())
        return found;
    collect(target.directory, target, false, documentPath, found);
    const QByteArray folder = nativePath(backupFolder());
    if (folder != target.directory)
        collect(folder, target, true, documentPath, found);
    std::stable_sort(found.begin(), found.end(), [](const LeftBackup &a, const LeftBackup &b) {
        return a.time > b.time;
    });
    return found;
}

QByteArray readLeftBackup(const LeftBackup &backup, QString *error)
{
    const QByteArray path = nativePath(backup.backupPath);
    Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        if (error)
            *error = osError(errno, path);
        return QByteArray();
    }
    QByteArray bytes = readFrom(fd.get(), info.st_size);
    if (bytes.size() != info.st_size) {
        if (error)
            *error = osError(errno ? errno : EIO, path);
        return QByteArray();
    }
    if (inBackupFolder(path)) {
        const BackupHeader header = parseBackupHeader(bytes.left(MaxBackupHeader));
        if (!header.ok || header.length + header.size != bytes.size()) {
            if (error)
                *error = QStringLiteral("Not a whole backup: '%1'").arg(backup.backupPath);
            return QByteArray();
        }
        bytes.remove(0, header.length);
    }
    if (error)
        error->clear();
    return bytes;
}

bool discardLeftBackup(const LeftBackup &backup, QString *error)
{
    const QByteArray path = nativePath(backup.backupPath);
    if (::unlink(path.constData()) != 0) {
        if (error)
            *error = osError(errno, path);
        return false;
    }
    return true;
}

} // namespace kvc
