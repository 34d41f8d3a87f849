#pragma once

#include "diskstamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace kvc {

// The journal of unsaved text: what it promises, in one place.
//
// 1. Text that differs from what was last opened or saved is kept. The
//    window's keeper (journalkeeper.h) writes it within two seconds of an
//    edit, on a thread of its own from a copy of the text, so typing never
//    waits for the disk; New, Open and a restore put the text they replace
//    aside as an entry of its own; a signal, the session's end and quitting
//    write it at once.
// 2. Every entry is whole. An entry is one file, written as a save's
//    replace way writes (save.h): complete and synced under a part name
//    before it is renamed over the previous version in one step, so a crash
//    at any moment leaves the previous version of the entry or the new one.
//    Each entry carries the length and SHA-256 of its text; one that does
//    not match them is never listed, so never offered.
// 3. An entry says what it holds: the document's path (or "untitled"), the
//    time it was written, the process id of the program that wrote it, and
//    why it was kept (the text being edited, a text put aside by New, Open
//    or a restore, or a file's version on disk that a save replaced). For a
//    document with a name it also says what its file was when the text last
//    matched it (size, modification time, device and inode, SHA-256 of its
//    bytes; or that there was no file), so that a restore can tell whether
//    another program has written the file since. Entries of older runs say
//    none of that and are read all the same.
//
//    The header, one "key value" line each, then an empty line, then the
//    text as UTF-8:
//      korvane-configurator journal 1
//      path /percent-encoded/path.kvc     (or the line "untitled")
//      kind editing|aside|disk
//      time 2024-05-01T10:00:00.000Z
//      pid 1234
//      length 56
//      sha256 <64 hex digits>
//      disk-size 40                        (the file's, when known)
//      disk-mtime-ns 1714557600123456789
//      disk-inode 2049:123456
//      disk-sha256 <64 hex digits>
//    or "disk missing" where the file did not exist. Unknown lines are
//    skipped, so older runs read newer entries too. An entry is taken
//    (point 4) only once it is found whole.
// 4. A running program's entries are its own. An entry's file name carries
//    the writer's boot, process id and process start time, so a later
//    program with the same id is not taken for it; no window takes the
//    entries of another that still runs. A window takes an ended run's
//    entry by renaming it to a name of its own, so two windows never both
//    take one.
// 5. An entry goes when its text is saved or the user discards it. Beyond
//    that the 50 newest entries are kept, whatever their age (the oldest
//    ended ones go when a newer one comes): an entry stays at least 14
//    days unless 50 newer texts were kept since.
// 6. A journal that cannot be written (a full disk, a read-only folder)
//    never stops editing: the write reports why it failed, and the next
//    one tries again.
// 7. Only what is the user's own is listed: the journal folder must pass
//    the state folder's rules (statefolder.h), and an entry must be a
//    regular file of the user, opened without following a symbolic link.

// Who wrote an entry: a process of one boot of the machine.
struct JournalOwner {
    QByteArray boot; // the first hex digits of the kernel's boot id
    qint64 pid = 0;
    quint64 start = 0; // the process's start time, in clock ticks since boot

    // This process.
    static JournalOwner self();
    // The running process `pid` (a zero start when it has ended).
    static JournalOwner ofProcess(qint64 pid);
    // Whether the process that wrote the entry still runs.
    bool alive() const;
    bool operator==(const JournalOwner &other) const
    {
        return boot == other.boot && pid == other.pid && start == other.start;
    }
    bool operator!=(const JournalOwner &other) const { return !(*this == other); }
};

enum class JournalKind {
    Editing,  // the document's text as it was being edited
    PutAside, // replaced by New, Open or a restore
    OnDisk,   // a file's version on disk, just before a save replaced it
};

struct JournalEntry {
    QString name; // the entry's file name in the journal folder
    JournalOwner owner;
    QString documentPath; // empty for an untitled document
    QDateTime time;       // when it was written, UTC
    JournalKind kind = JournalKind::Editing;
    qint64 size = 0;    // bytes of text (UTF-8)
    QByteArray sha256;  // of the text, hex
    QString firstLines; // the start of the text, for a list
    DiskVersion disk;   // the document's file when the text last matched it

    // The document's base name, or "Untitled".
    QString documentName() const;
};

struct JournalText {
    bool ok = false;
    QString text;
    QString error;
};

struct JournalWrite {
    bool ok = false;
    QString error;
};

class Journal
{
public:
    // The journal in `folder`, whose entries this process writes as `owner`.
    explicit Journal(const QString &folder = defaultFolder(),
                     const JournalOwner &owner = JournalOwner::self());

    // $XDG_STATE_HOME/korvane-configurator/journal.
    static QString defaultFolder();

    static constexpr int KeptEntries = 50;

    QString folder() const { return where; }
    const JournalOwner &owner() const { return writer; }

    // A name no entry of this process has had yet.
    QString newName() const;

    // Writes entry `name` whole, replacing its previous version, with what
    // the document's file was (`disk`, when known). Makes the folder (mode
    // 0700) when it is missing; refuses one that may not be used.
    JournalWrite write(const QString &name, const QString &documentPath, JournalKind kind,
                       const QString &text, const QDateTime &time = QDateTime::currentDateTimeUtc(),
                       const DiskVersion &disk = DiskVersion());

    // Every whole entry, newest first: its text matches its length and
    // checksum. Nothing when the folder may not be used.
    std::vector<JournalEntry> entries() const;
    // The entries whose writer has ended, newest first.
    std::vector<JournalEntry> endedEntries() const;

    // The entry's text, checked against its length and checksum.
    JournalText read(const JournalEntry &entry) const;
    JournalText read(const QString &name) const;

    // Removes an entry; an entry already gone counts as removed.
    bool remove(const QString &name, QString *error = nullptr);

    // Makes an ended run's entry (or one of this process) this process's own,
    // under a new name, which is returned. Empty when another running window
    // owns it or took it first; `error` then says so.
    QString take(const JournalEntry &entry, QString *error = nullptr);

    // Removes the oldest entries beyond KeptEntries, except those of
    // running programs other than this one and those named in `keep`.
    void prune(const QStringList &keep = QStringList());

private:
    QString where;
    JournalOwner writer;
};

// The description of an entry file's owner, for tests: its name's parts.
bool parseJournalName(const QString &name, JournalOwner *owner);

} // namespace kvc
