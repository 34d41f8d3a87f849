#include "leftbackups.h"

#include "nativepath.h"
#include "savefiles.h"
#include "statefolder.h"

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
        const ssize_t n = ::read(fd, buffer,
                                 std::size_t(qMin<qint64>(sizeof buffer, limit - bytes.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

QDateTime modified(const struct stat &info)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000
                                          + info.st_mtim.tv_nsec / 1000000);
}

// Opens a backup of `document` whole, never through a link: a regular file
// of this user that begins with this program's header naming that very
// document, and holds as many bytes as the header says. Anything else is
// no backup of the document's (a stranger's file, an older backup without a
// header, a file that was cut), and is left alone.
bool openBackup(int dirfd, const char *name, const QByteArray &document, Fd &fd, struct stat *info,
                BackupHeader *header)
{
    fd.reset(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), info) != 0 || !S_ISREG(info->st_mode)
        || info->st_uid != ::geteuid())
        return false;
    *header = parseBackupHeader(readFrom(fd.get(), MaxBackupHeader));
    return header->ok && header->document == document
           && header->length + header->size == info->st_size;
}

// The backups of `target` in one folder.
void collect(int dirfd, const QByteArray &folder, const Target &target, const QString &documentPath,
             std::vector<LeftBackup> &found)
{
    const long nameMax = nameMaxOf(dirfd);
    DIR *dir = ::fdopendir(::dup(dirfd));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isScratchName(QByteArray(entry->d_name), target.name, BackupTag, nameMax))
            continue;
        Fd fd;
        struct stat info {};
        BackupHeader header;
        if (!openBackup(dirfd, entry->d_name, target.path, fd, &info, &header)
            || writerAlive(fd.get()))
            continue;
        LeftBackup backup;
        backup.backupPath = pathFromNative(folder + '/' + entry->d_name);
        backup.documentPath = documentPath;
        backup.time = modified(info);
        backup.size = header.size;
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
    Fd beside(::open(target.directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (beside.valid())
        collect(beside.get(), target.directory, target, documentPath, found);
    // The state folder's backups only where it may be used at all.
    const QByteArray folder = nativePath(backupFolder());
    QString why;
    Fd state(openPrivateFolder(backupFolder(), &why));
    if (folder != target.directory && state.valid())
        collect(state.get(), folder, target, documentPath, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const LeftBackup &a, const LeftBackup &b) { return a.time > b.time; });
    return found;
}

QByteArray readLeftBackup(const LeftBackup &backup, QString *error)
{
    const QByteArray path = nativePath(backup.backupPath);
    const Target target = resolve(nativePath(backup.documentPath));
    // The state folder's backups only where it may be used at all.
    QString why;
    const bool inState = directoryOf(path) == nativePath(backupFolder());
    Fd dir(inState ? openPrivateFolder(backupFolder(), &why)
                   : ::open(directoryOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    Fd fd;
    struct stat info {};
    BackupHeader header;
    errno = 0;
    if (!dir.valid() || target.error != 0
        || !openBackup(dir.get(), name.constData(), target.path, fd, &info, &header)) {
        if (error) {
            *error = errno == ENOENT
                         ? osError(ENOENT, path)
                         : QStringLiteral("Not a whole backup: '%1'").arg(backup.backupPath);
        }
        return QByteArray();
    }
    // From the start again: the header was read already.
    QByteArray bytes;
    if (::lseek(fd.get(), 0, SEEK_SET) == 0)
        bytes = readFrom(fd.get(), info.st_size);
    if (bytes.size() != info.st_size) {
        if (error)
            *error = osError(errno ? errno : EIO, path);
        return QByteArray();
    }
    bytes.remove(0, header.length);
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
