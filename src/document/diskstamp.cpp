/*
 * Records the state of a file and compares a later state with it. DiskVersion::of() takes the stat
 * fields and a hash of the content through one descriptor; diskChangeSince() calls it again and
 * decides by existence first, then by hash if both sides have one, and otherwise by stamp.
 */
#include "diskstamp.h"

#include <QCryptographicHash>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kvc {

DiskVersion DiskVersion::of(const QString &path)
{
    DiskVersion version;
    if (path.isEmpty())
        return version;
    // Set before the open, so that a path that cannot be opened counts as recorded, with no file
    // there.
    version.known = true;
    // The stamp and the bytes of one and the same file: both from the
    // descriptor. Never a FIFO's reader, never through to a device.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0)
        return version;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return version;
    }
    version.stamp.exists = true;
    version.stamp.device = info.st_dev;
    version.stamp.inode = info.st_ino;
    version.stamp.size = info.st_size;
    version.stamp.modifiedNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    // Anything but a regular file keeps its stamp and an empty hash.
    if (S_ISREG(info.st_mode)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ::close(fd);
                return version; // unread: the stamp alone has to do
            }
            if (n == 0)
                break;
            hash.addData(buffer, int(n));
        }
        // Stored after the last byte, so a partial hash never gets out. An empty file has a hash
        // too, distinct from the empty "unread" value.
        version.sha256 = hash.result().toHex();
    }
    ::close(fd);
    return version;
}

DiskChange diskChangeSince(const DiskVersion &kept, const QString &path)
{
    if (!kept.known || path.isEmpty())
        return DiskChange::Unknown;
    const DiskVersion now = DiskVersion::of(path);
    if (!now.stamp.exists)
        return kept.stamp.exists ? DiskChange::Deleted : DiskChange::Same;
    if (!kept.stamp.exists)
        return DiskChange::Changed;
    if (!kept.sha256.isEmpty() && !now.sha256.isEmpty())
        return kept.stamp.size == now.stamp.size && kept.sha256 == now.sha256 ? DiskChange::Same
                                                                              : DiskChange::Changed;
    // Here a new inode or modification time counts as a change, even with equal bytes.
    return kept.stamp == now.stamp ? DiskChange::Same : DiskChange::Changed;
}

} // namespace kvc
