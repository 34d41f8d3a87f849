#pragma once

#include "nativepath.h"

#include <QString>

#include <sys/stat.h>

namespace kvc {

// What a file looked like when the window last read or wrote it: enough to
// tell that another program has written it since (another editor, a git
// pull), whether in place or by renaming a new file over it.
struct DiskStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;

    static DiskStamp of(const QString &path)
    {
        DiskStamp stamp;
        struct stat info {};
        if (path.isEmpty() || ::stat(nativePath(path).constData(), &info) != 0)
            return stamp;
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modifiedNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        return stamp;
    }
    bool operator==(const DiskStamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode
               && size == other.size && modifiedNs == other.modifiedNs;
    }
    bool operator!=(const DiskStamp &other) const { return !(*this == other); }
};

} // namespace kvc
