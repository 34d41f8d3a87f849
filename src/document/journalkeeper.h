#pragma once

#include "journal.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>

namespace kvc {

// Keeps one document's unsaved text in the journal (journal.h) while it is
// edited. The window tells it what happens to the document; it decides
// when to write. Writes run one after another on a thread of their own,
// each from a copy of the text taken when it starts, so the window never
// waits for the disk; their order is the order they were asked for, so a
// removal after a save is never undone by a write still on its way.
class JournalKeeper : public QObject
{
    Q_OBJECT

public:
    // `text` gives the document's text as it stands; the keeper asks for it
    // on its own thread, when a write starts.
    JournalKeeper(const Journal &journal, std::function<QString()> text, QObject *parent = nullptr);
    // Waits for the writes in progress.
    ~JournalKeeper() override;

    // The first edit after a write is written this long after it, later
    // edits with it: the journal is never more than this far behind.
    static constexpr int Delay = 2000;
    void setDelay(int milliseconds) { timer.setInterval(milliseconds); }

    // A document is now held whose text is its file's (or empty, untitled).
    void startDocument(const QString &path);
    // The text changed; `modified` says whether it differs from what was
    // last opened or saved. Back to unmodified, its entry goes.
    void edited(bool modified);
    // The text is saved to `path`: its entry goes.
    void saved(const QString &path);
    // What the document's file is while the text matches it (after an open,
    // a save or a restore), recorded with every entry written from now on.
    void setDisk(const DiskVersion &version) { disk = version; }

    // New, Open or a restore is about to replace the text. When it held
    // unsaved text, that text becomes an entry of its own, put aside, which
    // is returned; the name is empty when there was nothing to keep.
    struct Aside {
        QString name;
        QString path;
        QString text;
        DiskVersion disk;
    };
    Aside putAside();
    // The document is now the text of entry `name`, which belongs to this
    // process (Journal::take), restored with `path`: modified, and written
    // again at once as the text being edited.
    void adopt(const QString &name, const QString &path);

    // Writes the text now if the journal is behind, and waits for every
    // write: for a signal, the session's end or quitting.
    void flush();
    // Waits for the writes, removals and pruning asked for so far.
    void wait() { pool.waitForDone(); }

    // The entry that holds the document's text; empty before the first write.
    QString currentEntry() const { return name; }
    bool modified() const { return dirty; }
    Journal &journal() { return book; }

signals:
    // A write failed; the next one tries again.
    void writeFailed(const QString &error);
    // A write succeeded after one had failed.
    void writeWorks();

private:
    void writeCurrent(bool wait);
    // `current`: a write of the document's text, as opposed to a put-aside
    // text or a removal.
    void queue(std::function<JournalWrite()> work, bool current = false);
    void removeEntry();
    void report(const JournalWrite &result);

    Journal book;
    std::function<QString()> text;
    QThreadPool pool;
    QTimer timer;
    QString path;
    QString name;
    DiskVersion disk;
    bool dirty = false;
    quint64 revision = 0;
    quint64 writtenRevision = 0;
    bool writing = false;    // a write of the current text is on its way
    bool writeAgain = false; // and the text changed meanwhile
    bool failing = false;
};

} // namespace kvc
