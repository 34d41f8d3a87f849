#pragma once

#include "nativepath.h"

#include <QByteArray>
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

// A document's file as the text in the editor last matched it, kept with
// that text in the journal: its stamp and the SHA-256 of its bytes, so
// that a later run tells whether another program has changed it since.
struct DiskVersion {
    bool known = false; // recorded at all (entries of older runs are not)
    DiskStamp stamp;    // stamp.exists false: there was no file
    QByteArray sha256;  // hex, of the file's bytes; empty when unread

    // The file at `path` now, its bytes hashed; unknown for an empty path.
    static DiskVersion of(const QString &path);
};

enum class DiskChange {
    Unknown, // nothing was recorded
    Same,    // the same bytes (or still no file)
    Changed, // other bytes, or a file where there was none
    Deleted, // the file is gone
};

// How the file at `path` differs now from `kept`. With a hash recorded only
// the bytes count: a file written again with the same text, or renamed over
// by an identical copy, is the same; without one, any other stamp counts.
DiskChange diskChangeSince(const DiskVersion &kept, const QString &path);

} // namespace kvc
