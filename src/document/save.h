#pragma once

#include <QByteArray>
#include <QString>

namespace kvc {

// Saving a document: what a save promises, in one place.
//
// 1. The file stays whole. Until the new text is wholly on disk the old text
//    is untouched, and a save that fails (disk full, no inodes, read-only file
//    system, a character the encoding cannot represent) leaves the old file as
//    it was. A save whose program is killed half way leaves the file wholly old
//    or wholly new: the steps that change what the name shows run in a
//    short-lived child process, in a session of its own, that a kill of the
//    program, of its process group or of its session does not stop.
// 2. The file stays itself. Owner, group, mode, extended attributes (ACLs) and
//    every hard link are kept; a symbolic link is followed through every level
//    to the file it finally names (a loop fails with [Errno 40]), and a link to
//    a file that does not exist yet creates that file.
// 3. Two ways, chosen per file as vim's backupcopy=auto and GIO's
//    g_file_replace do:
//    - Replace: the new text goes into an unnamed temporary file (O_TMPFILE)
//      beside the target, takes the target's owner, group and mode, is synced,
//      and is renamed over the target; then the directory is synced so that
//      the new name survives a power cut. A new file is linked in directly.
//    - In place: used whenever a rename would change what the file is: the
//      file has several hard links or extended attributes, its owner or group
//      cannot be given to a new file (another user's file in a sticky
//      directory), or its directory cannot be written to or takes no
//      temporary name. Also when the replace way finds no room for a second
//      copy or name (ENOSPC, EDQUOT) or cannot rename over the file (EBUSY
//      for a mount point, EXDEV): the file itself can still be written. The
//      old text is kept in memory and in a synced backup file, beside the
//      target where the directory allows, else in "backups" in the user's
//      state folder under a header that names the document; room for the
//      new text is reserved first (fallocate), then the file is
//      overwritten and synced. If that fails, the old text is written back;
//      the backup file is removed once the file is whole again. A backup
//      left by an overwrite that was cut off anyway (a cgroup kill, a power
//      cut) is found by findLeftBackups (leftbackups.h).
// 4. Nothing is left behind. The temporary file has no name until the
//    moment it is renamed, so a crash leaves nothing. Where the file system
//    offers no unnamed files, and for the backup copy, the name shows what
//    it is: "<name>.saving-XXXXXX" and "<name>.backup-XXXXXX" (the name
//    shortened if needed, so a long file name never makes the save fail).
//    A backup gets its "backup" name only once it is whole and the
//    overwrite begins. Each file's writer holds a lock on it while it
//    lives; a save removes the "saving" files of its file whose writer is
//    gone, left by saves that were killed.
// 5. Every failure names what failed, as "[Errno N] message: 'path'": the
//    file for writing it, the directory for syncing it, the link for a loop.
//    A FIFO, device or socket is refused ("Not a regular file: 'path'"), as
//    Open refuses it, instead of blocking on it or replacing it.

enum class SaveWay {
    None,      // nothing was written
    Created,   // a new file was linked in
    Replaced,  // a complete new file was renamed over the old one
    InPlace,   // the old file was overwritten, keeping its inode
};

struct WriteResult {
    bool ok = false;
    QString error;  // set when !ok
    SaveWay way = SaveWay::None;
};

// Replaces the file's content with `text` encoded strictly in the document
// encoding, keeping the promises above.
WriteResult writeDocument(const QString &path, const QString &text);

// The same for bytes already encoded.
WriteResult saveBytes(const QString &path, const QByteArray &bytes);

} // namespace kvc
