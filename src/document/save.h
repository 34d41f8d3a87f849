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
//      old text is kept in memory and in a synced backup file under a header
//      that names the document, beside the target where the directory
//      allows, else in "backups" in the user's state folder. Where no
//      backup can be written anywhere (a full disk), the file is not
//      touched unless the caller consents (UncopiedOverwrite::Allow): a kill
//      during the overwrite would leave nothing to restore. Room for the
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
    None,     // nothing was written
    Created,  // a new file was linked in
    Replaced, // a complete new file was renamed over the old one
    InPlace,  // the old file was overwritten, keeping its inode
};

// Whether an overwrite in place may go on when no copy of the old text can
// be kept anywhere.
enum class UncopiedOverwrite {
    Refuse, // nothing is written; the result says so (needsConsent)
    Allow,  // the user was asked and agreed
};

struct WriteResult {
    bool ok = false;
    QString error; // set when !ok
    SaveWay way = SaveWay::None;
    // Refused, the file untouched: no copy of the old text fits anywhere.
    // The same save with UncopiedOverwrite::Allow overwrites it in place.
    bool needsConsent = false;
};

// Replaces the file's content with `text` encoded strictly in the document
// encoding, keeping the promises above.
WriteResult writeDocument(const QString &path, const QString &text,
                          UncopiedOverwrite uncopied = UncopiedOverwrite::Refuse);

// The same for bytes already encoded.
WriteResult saveBytes(const QString &path, const QByteArray &bytes,
                      UncopiedOverwrite uncopied = UncopiedOverwrite::Refuse);

} // namespace kvc
