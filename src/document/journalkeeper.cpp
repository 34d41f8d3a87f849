/*
 * Turns edits into background journal writes by counting revisions. Each edit that leaves the text
 * modified raises revision, and a write is due while the document is dirty and writtenRevision
 * differs from it. The timer, adopt and flush lead to writeCurrent, which takes the text on the
 * keeper's thread and normally hands it to the one-thread pool; the result comes back as a queued
 * call. The counters and flags are touched only on the keeper's thread, so they need no lock.
 */
#include "journalkeeper.h"

#include <QRunnable>

namespace kvc {

JournalKeeper::JournalKeeper(const Journal &journal, std::function<QString()> text, QObject *parent)
    : QObject(parent), book(journal), text(std::move(text))
{
    // One thread: writes and removals happen in the order they were asked for.
    pool.setMaxThreadCount(1);
    timer.setSingleShot(true);
    timer.setInterval(Delay);
    connect(&timer, &QTimer::timeout, this, [this] { writeCurrent(false); });
    Journal copy = book;
    queue([copy]() mutable {
        copy.prune();
        return JournalWrite{true, QString()};
    });
}

JournalKeeper::~JournalKeeper()
{
    // Jobs use this to post their results, so none may still run when the object goes; results not
    // yet delivered are dropped with it.
    pool.waitForDone();
}

void JournalKeeper::startDocument(const QString &documentPath)
{
    path = documentPath;
    name.clear();
    dirty = false;
    writtenRevision = revision;
    timer.stop();
}

void JournalKeeper::edited(bool modified)
{
    if (!modified) {
        if (!dirty)
            return;
        // Back where it was opened or saved (undone): nothing is unsaved.
        dirty = false;
        writtenRevision = ++revision;
        timer.stop();
        removeEntry();
        return;
    }
    dirty = true;
    ++revision;
    // Not restarted by later edits: a long stretch of typing is written
    // every Delay, not only once it stops.
    if (!timer.isActive())
        timer.start();
}

void JournalKeeper::saved(const QString &documentPath)
{
    path = documentPath;
    dirty = false;
    writtenRevision = revision;
    timer.stop();
    removeEntry();
}

// The document's entry goes, if it has one, behind any write still queued.
void JournalKeeper::removeEntry()
{
    if (name.isEmpty())
        return;
    Journal copy = book;
    const QString gone = name;
    queue([copy, gone]() mutable {
        JournalWrite result;
        result.ok = copy.remove(gone, &result.error);
        return result;
    });
}

JournalKeeper::Aside JournalKeeper::putAside()
{
    Aside aside;
    if (!dirty)
        return aside;
    if (name.isEmpty())
        name = book.newName();
    aside.name = name;
    aside.path = path;
    aside.text = text();
    aside.disk = disk;
    Journal copy = book;
    queue([copy, aside]() mutable {
        const JournalWrite result = copy.write(aside.name, aside.path, JournalKind::PutAside,
                                               aside.text, QDateTime::currentDateTimeUtc(),
                                               aside.disk);
        copy.prune({aside.name});
        return result;
    });
    // The next edit must start a new entry: under the old name its write would go to the entry
    // just put aside.
    name.clear();
    dirty = false;
    writtenRevision = revision;
    timer.stop();
    return aside;
}

void JournalKeeper::adopt(const QString &entry, const QString &documentPath)
{
    name = entry;
    path = documentPath;
    dirty = true;
    // Without a new revision, writeCurrent could take the restored text for one already written
    // and return.
    ++revision;
    timer.stop();
    writeCurrent(false);
}

void JournalKeeper::flush()
{
    timer.stop();
    pool.waitForDone();
    // The last job has run, but its result may still wait in the event loop. The write below
    // covers what writeAgain asked for, and a late result that finds writing false is only
    // reported.
    writing = false;
    writeAgain = false;
    writeCurrent(true);
}

void JournalKeeper::writeCurrent(bool wait)
{
    if (!dirty || writtenRevision == revision)
        return;
    if (writing && !wait) {
        // One text on its way at a time: a slow disk never piles up copies.
        writeAgain = true;
        return;
    }
    if (name.isEmpty())
        name = book.newName();
    // Noted when the text is taken, not when the write ends, so edits meanwhile count as newer:
    // with revision 7 on its way, an edit makes it 8, the next timeout sets writeAgain, and the
    // arriving result starts the write of 8.
    writtenRevision = revision;
    const QString current = text();
    // Runs on the calling thread; flush has emptied the pool first, so this cannot overtake an
    // older write.
    if (wait) {
        report(book.write(name, path, JournalKind::Editing, current,
                          QDateTime::currentDateTimeUtc(), disk));
        return;
    }
    writing = true;
    Journal copy = book;
    const QString entry = name;
    const QString documentPath = path;
    const DiskVersion version = disk;
    queue(
        [copy, entry, documentPath, current, version]() mutable {
            return copy.write(entry, documentPath, JournalKind::Editing, current,
                              QDateTime::currentDateTimeUtc(), version);
        },
        true);
}

void JournalKeeper::queue(std::function<JournalWrite()> work, bool current)
{
    pool.start(QRunnable::create([this, current, work = std::move(work)] {
        const JournalWrite result = work();
        QMetaObject::invokeMethod(
            this,
            [this, current, result] {
                report(result);
                if (current && writing) {
                    writing = false;
                    if (writeAgain) {
                        writeAgain = false;
                        writeCurrent(false);
                    }
                }
            },
            Qt::QueuedConnection);
    }));
}

void JournalKeeper::report(const JournalWrite &result)
{
    // Each failure is signalled, success only when it ends a failure: fail, fail, ok, ok gives
    // writeFailed twice and writeWorks once.
    if (!result.ok) {
        failing = true;
        emit writeFailed(result.error);
    } else if (failing) {
        failing = false;
        emit writeWorks();
    }
}

} // namespace kvc
