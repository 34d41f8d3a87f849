#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// The files a save makes beside the document: its temporary file and the
// backup of an overwrite, how they are named, how a backup kept in the state
// folder says whose it is, and how to tell a file whose writer is still at
// work from one that a killed save left behind. Shared by the save and by the
// search for left-over backups; file names here are the system's bytes.

namespace kvc {
namespace savefiles {

class Fd
{
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    void reset(int other = -1);

private:
    int fd;
};

// The file a path finally names, after every symbolic link. `path` is
// absolute, so that a backup kept elsewhere can name its document.
struct Target {
    QByteArray path;
    QByteArray directory;
    QByteArray name;
    bool exists = false;
    struct stat info {};
    int error = 0;     // resolving failed
    QByteArray failed; // the path that failed
};
Target resolve(const QByteArray &given);

QByteArray directoryOf(const QByteArray &path);

// "<name>.saving-XXXXXX" holds a temporary file, or a backup still being
// written; "<name>.backup-XXXXXX" a whole backup, named at the moment the
// overwrite it guards begins. The name is shortened to fit `nameMax`.
extern const char SavingTag[];
extern const char BackupTag[];
QByteArray scratchName(const QByteArray &name, const char *tag, long nameMax);
bool isScratchName(const QByteArray &entry, const QByteArray &name, const char *tag, long nameMax);
long nameMaxOf(int dirfd);

// A file's writer holds an exclusive lock on it (flock) for as long as it
// lives, and the process that finishes a save inherits it. True when such a
// lock is held by someone else.
bool writerAlive(int fd);

// Removes "<name>.saving-XXXXXX" files in the directory whose writer is
// gone: the temporary files of saves that were killed.
void removeAbandoned(int dirfd, const QByteArray &name, long nameMax);

// Every backup, beside its file or in "backups" in the state folder (when
// its file's folder takes none), begins with a header that names the
// document, so that only a backup of this program for that very document
// is ever offered back:
//   KVC backup 1
//   document /percent-encoded/absolute/path.kvc
//   size 1234
//   (an empty line, then the old bytes)
QString backupFolder();
// Made (mode 0700) if missing; empty when it cannot be made or may not be
// used (statefolder.h).
QString ensureBackupFolder(QString *error = nullptr);
QByteArray backupHeader(const QByteArray &document, qint64 size);
struct BackupHeader {
    bool ok = false;
    QByteArray document; // absolute path of the document
    qint64 size = 0;     // bytes after the header
    int length = 0;      // bytes of the header itself
};
// `start` is at least the first MaxBackupHeader bytes of the file.
BackupHeader parseBackupHeader(const QByteArray &start);
constexpr int MaxBackupHeader = 16384;

QString osError(int error, const QByteArray &path);

} // namespace savefiles
} // namespace kvc
