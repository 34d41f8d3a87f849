#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace kvc {

// A save that overwrites a file in place first keeps the old text in a
// backup, beside the file or, where its folder takes none, in the state
// folder. Only a save cut off during the overwrite (its last process killed
// with its cgroup, a power cut) leaves that backup behind, and then the file
// may hold neither the old text nor the new: the backup is offered the next
// time the file is opened, never removed unasked. Only a backup that is the
// user's own and whole, and whose header names the document, is a backup of
// the document (savefiles.h); one beside the file without that header (as
// older versions wrote them) is left alone.
struct LeftBackup {
    QString backupPath;   // the backup file
    QString documentPath; // the document it belongs to, as given to findLeftBackups
    QDateTime time;       // when the backup was written
    qint64 size = 0;      // bytes of the old text it holds
};

// Backups of `documentPath` left by a save that was cut (beside the file and in the state folder),
// newest first. Backups whose writer is still alive are not returned.
std::vector<LeftBackup> findLeftBackups(const QString &documentPath);

// Reads a backup's bytes (for "Restore"), and removes it (for "Discard").
QByteArray readLeftBackup(const LeftBackup &backup, QString *error = nullptr);
bool discardLeftBackup(const LeftBackup &backup, QString *error = nullptr);

} // namespace kvc
