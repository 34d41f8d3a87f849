// The journal of unsaved text, without a window: entries as edits, saves, New,
// Open, restores and discards leave them; whole entries after kills at random
// moments; entries of running and ended programs; the bound; a full and a
// read-only folder; what an entry says of its document's file on disk, and
// entries of older runs that say nothing of it; folders and entries that are
// not the user's own.

#include "diskstamp.h"
#include "journal.h"
#include "journalkeeper.h"
#include "nativepath.h"
#include "statefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using kvc::Journal;
using kvc::JournalEntry;
using kvc::JournalKeeper;
using kvc::JournalKind;
using kvc::JournalOwner;

namespace {

// The returned words are the first field of the lines described() builds. Without a default label,
// a compiler that warns about unhandled enumerators can point here when a kind is added; until
// then an unlisted value would read as "editing".
QString kindName(JournalKind kind)
{
    switch (kind) {
    case JournalKind::PutAside:
        return QStringLiteral("aside");
    case JournalKind::OnDisk:
        return QStringLiteral("disk");
    case JournalKind::Editing:
        break;
    }
    return QStringLiteral("editing");
}

// "kind|path|text" for every entry, sorted, each read back whole.
QStringList described(const Journal &journal)
{
    // A read that fails stays in the list as its error between angle brackets, so a failed
    // comparison shows why instead of just one line fewer.
    QStringList lines;
    for (const JournalEntry &entry : journal.entries()) {
        const kvc::JournalText read = journal.read(entry);
        lines << kindName(entry.kind) + QLatin1Char('|')
                     + (entry.documentPath.isEmpty() ? QStringLiteral("untitled")
                                                     : entry.documentPath)
                     + QLatin1Char('|')
                     + (read.ok ? read.text : QStringLiteral("<") + read.error + QLatin1Char('>'));
    }
    // Sorting frees the callers from the order entries() returns. Expected lists must be written
    // in sorted order too: "aside" lines come before "editing" ones.
    lines.sort();
    return lines;
}

// An owner that has ended: a process id with a start time no process has.
JournalOwner endedOwner()
{
    // A short-lived child supplies a process id that was really in use. It must be read before
    // waitForFinished(), since QProcess reports 0 once the process is gone. The start time of 1
    // keeps the owner ended even if the system gives the same id to a new process.
    QProcess done;
    done.start(QStringLiteral("true"), QStringList());
    done.waitForStarted();
    JournalOwner owner = JournalOwner::self();
    owner.pid = done.processId();
    owner.start = 1;
    done.waitForFinished();
    return owner;
}

// Checks a text that describes itself. Its first line has four words: the second is the length of
// the whole text, first line and newline included, and the fourth is the seed of the random
// letters after it. The letters are drawn again from the seed and compared, so a text that is cut,
// too long or mixed from two versions fails.
bool wholeDescribedText(const QString &text)
{
    // Without a newline, indexOf() gives -1 and left(-1) returns the whole text, so the split is
    // harmless and the check below it refuses the text.
    const int end = text.indexOf(QLatin1Char('\n'));
    const QStringList words = text.left(end).split(QLatin1Char(' '));
    if (end < 0 || words.size() != 4)
        return false;
    const int length = words.at(1).toInt();
    // The same seed gives the same sequence, which holds only as long as the writing side draws
    // its letters in this same way, one bounded(26) for each.
    QRandomGenerator letters(words.at(3).toUInt());
    QString expected = text.left(end + 1);
    while (expected.size() < length)
        expected += QChar(u'a' + int(letters.bounded(26)));
    return expected == text;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot named like a test with _data
// added supplies its rows. Each test makes its own temporary folder, so one can be run alone. The
// one process-wide setting changed is XDG_STATE_HOME, in untrustedFolders(), which puts it back.
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void writeAndRead_data();
    void writeAndRead();
    void tornEntriesAreNeverOffered();
    void editSequences_data();
    void editSequences();
    void writtenWhileTyping();
    void keeperReportsFailures();
    void runningOwnersKeepTheirEntries();
    void endedEntriesAreTakenOnce();
    void boundedToTheNewest();
    void killedWritersLeaveWholeEntries();
    void fullAndReadOnlyFolders_data();
    void fullAndReadOnlyFolders();
    void diskVersions_data();
    void diskVersions();
    void olderEntriesAreRead();
    void untrustedFolders_data();
    void untrustedFolders();
    void untrustedEntries_data();
    void untrustedEntries();
};

void TestJournal::writeAndRead_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    // The preview an entry should offer: at most three lines, without the line end after the
    // third, and at most 1024 characters. A text of fewer lines keeps its last line end, as
    // "titled" shows.
    QTest::addColumn<QString>("firstLines");

    QTest::newRow("untitled, empty") << QString() << QString() << QString();
    QTest::newRow("titled") << QStringLiteral("/shows/main.kvc")
                            << QStringLiteral("2->t1:3\n3<-t1:2@Play\n")
                            << QStringLiteral("2->t1:3\n3<-t1:2@Play\n");
    QTest::newRow("five lines, three shown")
        << QStringLiteral("/a b/c%d.kvc") << QStringLiteral("1\n2\n3\n4\n5")
        << QStringLiteral("1\n2\n3");
    // QStringLiteral takes its length from the literal, so the null character before the z is part
    // of the text and must come back, as must the CR before the line end.
    QTest::newRow("any characters")
        << QStringLiteral("/x/\u00e9t\u00e9 \U0001F600.kvc")
        << QStringLiteral("# \u00e9t\u00e9 \U0001F600\r\n\tx\u2028y\0z")
        << QStringLiteral("# \u00e9t\u00e9 \U0001F600\r\n\tx\u2028y\0z");
    // A name that is no UTF-8 (a Latin-1 byte) keeps its bytes.
    QTest::newRow("undecodable name")
        << kvc::pathFromNative("/x/caf\xe9.kvc") << QStringLiteral("a") << QStringLiteral("a");
    // One line of 3 MiB: the limit of three lines would not shorten its preview, so this row shows
    // the second limit, 1024 characters.
    QTest::newRow("large") << QStringLiteral("/big.kvc")
                           << QString(3 * 1024 * 1024, QLatin1Char('q'))
                           << QString(1024, QLatin1Char('q'));
}

void TestJournal::writeAndRead()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QString, firstLines);
    QTemporaryDir dir;
    // Neither "state" nor "journal" exists yet, so the first write has to make both levels.
    Journal journal(dir.path() + QStringLiteral("/state/journal"));
    const QString name = journal.newName();
    // The time is passed in rather than left to write(), so the entry's time can be compared with
    // it to the millisecond below.
    const QDateTime time = QDateTime::currentDateTimeUtc();
    const kvc::JournalWrite written = journal.write(name, path, JournalKind::Editing, text, time);
    QVERIFY2(written.ok, qPrintable(written.error));

    // The file is opened past the Journal class, since the format itself is tested here: entries
    // must stay readable without the program.
    QFile raw(journal.folder() + QLatin1Char('/') + name);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // Readable by a person: the path or "untitled", the time and the process id.
    QVERIFY(bytes.contains(path.isEmpty() ? QByteArray("\nuntitled\n") : QByteArray("\npath /")));
    QVERIFY(bytes.contains("\npid " + QByteArray::number(qint64(::getpid())) + '\n'));
    QCOMPARE(QFileInfo(journal.folder()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());

    const std::vector<JournalEntry> entries = journal.entries();
    QCOMPARE(int(entries.size()), 1);
    const JournalEntry &entry = entries.front();
    QCOMPARE(entry.name, name);
    QCOMPARE(entry.documentPath, path);
    QCOMPARE(entry.kind, JournalKind::Editing);
    QCOMPARE(entry.owner, JournalOwner::self());
    QVERIFY(entry.owner.alive());
    QCOMPARE(entry.time.toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
    // The size counts UTF-8 bytes, not QChars: an accented e is one QChar but two bytes, and
    // U+1F600 is two QChars but four bytes.
    QCOMPARE(entry.size, qint64(text.toUtf8().size()));
    QCOMPARE(entry.firstLines, firstLines);
    QCOMPARE(entry.documentName(),
             path.isEmpty() ? QStringLiteral("Untitled") : path.mid(path.lastIndexOf('/') + 1));
    const kvc::JournalText read = journal.read(entry);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.text, text);
    // The entry belongs to this process, which is still running, so it must not be offered as one
    // left by an ended run.
    QVERIFY(journal.endedEntries().empty());
}

void TestJournal::tornEntriesAreNeverOffered()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    // Both names are drawn before either file exists, so newName() must give different names even
    // when nothing has been written in between.
    const QString cut = journal.newName();
    const QString changed = journal.newName();
    QVERIFY(journal.write(cut, QString(), JournalKind::Editing, QStringLiteral("first text")).ok);
    QVERIFY(
        journal.write(changed, QString(), JournalKind::Editing, QStringLiteral("second text")).ok);

    QFile cutFile(dir.path() + QLatin1Char('/') + cut);
    // The text is the last part of the file, so dropping one byte leaves 9 of the 10 bytes of
    // "first text" while the header still states 10.
    QVERIFY(cutFile.resize(cutFile.size() - 1));
    QFile changedFile(dir.path() + QLatin1Char('/') + changed);
    QVERIFY(changedFile.open(QIODevice::ReadWrite));
    // The last four bytes are the word "text" of "second text". Writing "TEXT" over them keeps the
    // length, so the checksum is what has to tell.
    QVERIFY(changedFile.seek(changedFile.size() - 4));
    QCOMPARE(changedFile.write("TEXT"), qint64(4));
    changedFile.close();

    // Neither is listed: the cut one by its length, the changed one (of the
    // right length) by its checksum, checked before anything is offered.
    QCOMPARE(int(journal.entries().size()), 0);
    // Reading by name goes past the listing, so read() must make the same check itself and not
    // rely on entries() having left the file out.
    const kvc::JournalText read = journal.read(changed);
    QVERIFY(!read.ok);
    QVERIFY2(read.error.startsWith(QStringLiteral("Not a whole journal entry")),
             qPrintable(read.error));
    QVERIFY(!journal.read(cut).ok);
}

// A step is a verb, and for some verbs a colon and an argument; "open" takes a path, a second
// colon and the file's text. editSequences() plays the steps in order. A "wait" lets the delayed
// write happen, so that the step after it meets an entry already on disk; without it the write may
// still be pending.
void TestJournal::editSequences_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    const QString a = QStringLiteral("/d/a.kvc");
    QTest::newRow("untitled, typed")
        << QStringList{"type:a", "type:b"} << QStringList{"editing|untitled|ab"};
    QTest::newRow("opened, typed")
        << QStringList{"open:/d/a.kvc:x", "type:y"} << QStringList{"editing|/d/a.kvc|xy"};
    // The wait puts an entry on disk before the save, so the save has to remove it and not merely
    // cancel a pending write.
    QTest::newRow("typed, saved") << QStringList{"type:a", "wait", "save:/d/a.kvc"}
                                  << QStringList();
    QTest::newRow("several saves")
        << QStringList{"type:a", "save:/d/a.kvc", "type:b", "wait", "save:/d/a.kvc", "type:c"}
        << QStringList{"editing|/d/a.kvc|abc"};
    QTest::newRow("saved under a new name")
        << QStringList{"open:/d/a.kvc:x", "type:y", "wait", "save:/d/b.kvc", "type:z"}
        << QStringList{"editing|/d/b.kvc|xyz"};
    // Text equal to the file's again is no longer unsaved, so the entry written during the wait
    // has to go.
    QTest::newRow("undone to the file's text")
        << QStringList{"open:/d/a.kvc:x", "type:y", "wait", "undo"} << QStringList();
    QTest::newRow("written, then typed on")
        << QStringList{"type:a", "wait", "type:b"} << QStringList{"editing|untitled|ab"};
    QTest::newRow("New puts aside")
        << QStringList{"type:a", "new"} << QStringList{"aside|untitled|a"};
    QTest::newRow("New without edits") << QStringList{"open:/d/a.kvc:x", "new"} << QStringList();
    QTest::newRow("Open puts aside, then typed")
        << QStringList{"type:a", "open:/d/b.kvc:b", "type:c"}
        << QStringList{"aside|untitled|a", "editing|/d/b.kvc|bc"};
    QTest::newRow("put aside, discarded")
        << QStringList{"type:a", "wait", "new", "discard"} << QStringList();
    // Traced: "xy" is put aside by New, then "z" is typed into the untitled document. Restoring
    // first puts "z" aside, then makes the entry of "xy" the current one again, so its kind
    // changes from aside to editing and it keeps its path.
    QTest::newRow("restored") << QStringList{"open:/d/a.kvc:x", "type:y", "new", "type:z",
                                             "restore"}
                              << QStringList{"aside|untitled|z", "editing|/d/a.kvc|xy"};
    // Nothing was typed after New, so restoring puts no second text aside. The save then removes
    // the adopted entry, which leaves the folder without entries.
    QTest::newRow("restored, saved")
        << QStringList{"type:a", "new", "restore", "save:/d/r.kvc"} << QStringList();
    QTest::newRow("two put aside")
        << QStringList{"type:a", "new", "type:b", "open:/d/a.kvc:x", "type:y"}
        << QStringList{"aside|untitled|a", "aside|untitled|b", "editing|/d/a.kvc|xy"};
    Q_UNUSED(a)
}

void TestJournal::editSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    Journal journal(dir.path());
    QString text;
    QString baseline;
    // The keeper fetches the text through this lambda, which refers to the local variable. The
    // variable is declared before the keeper and so outlives it, and a step must change it before
    // telling the keeper.
    JournalKeeper keeper(journal, [&text] { return text; });
    // The "wait" step lasts 100 ms, five times this delay, so a pending write has time to happen
    // within it.
    keeper.setDelay(20);
    JournalKeeper::Aside aside;
    for (const QString &step : qAsConst(steps)) {
        const QString verb = step.section(QLatin1Char(':'), 0, 0);
        // Everything after the first colon stays together: "open:/d/b.kvc:b" gives the verb "open"
        // and the argument "/d/b.kvc:b", which the open step splits again into path and text.
        const QString argument = step.section(QLatin1Char(':'), 1);
        if (verb == QLatin1String("type")) {
            text += argument;
            // The flag says whether the text differs from what was last opened or saved, not
            // merely that a key was pressed.
            keeper.edited(text != baseline);
        } else if (verb == QLatin1String("wait")) {
            QTest::qWait(100);
        } else if (verb == QLatin1String("undo")) {
            text = baseline;
            keeper.edited(false);
        } else if (verb == QLatin1String("save")) {
            baseline = text;
            keeper.saved(argument);
        } else if (verb == QLatin1String("new") || verb == QLatin1String("open")) {
            // Must come before the text is replaced below, since the keeper reads the old
            // document's text through the lambda.
            const JournalKeeper::Aside now = keeper.putAside();
            // An empty name means there was nothing unsaved to put aside. The earlier result is
            // then kept, so a later restore or discard still finds the entry it is meant for.
            if (!now.name.isEmpty())
                aside = now;
            text = baseline = verb == QLatin1String("new") ? QString()
                                                           : argument.section(QLatin1Char(':'), 1);
            keeper.startDocument(verb == QLatin1String("new")
                                     ? QString()
                                     : argument.section(QLatin1Char(':'), 0, 0));
        } else if (verb == QLatin1String("discard")) {
            // A write still pending is done before the entry is removed, so the outcome does not
            // depend on the delay.
            keeper.flush();
            QVERIFY(journal.remove(aside.name));
        } else if (verb == QLatin1String("restore")) {
            // The current document is put aside before its text is overwritten; otherwise what was
            // typed since New, the "z" of the row "restored", would be lost.
            keeper.putAside();
            text = aside.text;
            // No row produces this text, so a restored document counts as differing from its file
            // until it is saved.
            baseline = QStringLiteral("<file>");
            keeper.adopt(aside.name, aside.path);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    // Writes what the delay still holds back, so rows without a final "wait" are compared by
    // content and not by timing.
    keeper.flush();
    QCOMPARE(described(journal), expected);
    // This includes adopted and put-aside entries: whatever the steps did, the entries must belong
    // to this process.
    for (const JournalEntry &entry : journal.entries())
        QCOMPARE(entry.owner, JournalOwner::self());
}

void TestJournal::writtenWhileTyping()
{
    // Typing that never pauses is still written every Delay, and the last
    // edit within Delay of it.
    QTemporaryDir dir;
    Journal journal(dir.path());
    QString text;
    JournalKeeper keeper(journal, [&text] { return text; });
    QElapsedTimer clock;
    clock.start();
    qint64 firstSeen = -1;
    // With edits 100 ms apart, a longer delay that started anew at each edit would not run out
    // until the typing stopped. An entry seen inside this loop shows that the delay counts from
    // the first unwritten edit.
    while (clock.elapsed() < 3000) {
        text += QLatin1Char('k');
        keeper.edited(true);
        QTest::qWait(100);
        if (firstSeen < 0 && !journal.entries().empty())
            firstSeen = clock.elapsed();
    }
    QVERIFY2(firstSeen >= 0, "nothing written in three seconds of typing");
    // The extra 500 ms allow for looking only once per 100 ms round and for a slow machine.
    QVERIFY2(firstSeen <= JournalKeeper::Delay + 500, qPrintable(QString::number(firstSeen)));
    const QString last = text;
    // There is no flush() here on purpose: the keeper's own timer has to write the last edit while
    // the macro runs the event loop and looks again.
    QTRY_COMPARE_WITH_TIMEOUT(described(journal), QStringList{"editing|untitled|" + last},
                              JournalKeeper::Delay + 1000);
}

void TestJournal::keeperReportsFailures()
{
    QTemporaryDir dir;
    // A folder that cannot be made: its parent is a file.
    QFile blocker(dir.path() + QStringLiteral("/state"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString text = QStringLiteral("unsaved");
    JournalKeeper keeper(Journal(blocker.fileName() + QStringLiteral("/journal")),
                         [&text] { return text; });
    QSignalSpy failed(&keeper, &JournalKeeper::writeFailed);
    QSignalSpy works(&keeper, &JournalKeeper::writeWorks);
    keeper.edited(true);
    // Forces the write at once, so the signals can be counted without waiting for the delay.
    keeper.flush();
    QCOMPARE(failed.count(), 1);
    // Error 20 is ENOTDIR on Linux: a part of the path, here "state", is a file and not a folder.
    QVERIFY2(failed.at(0).at(0).toString().startsWith(QStringLiteral("[Errno 20]")),
             qPrintable(failed.at(0).at(0).toString()));

    // Once the folder can be made, the next write says so.
    QVERIFY(blocker.remove());
    text += QLatin1Char('!');
    keeper.edited(true);
    keeper.flush();
    QCOMPARE(works.count(), 1);
    QCOMPARE(described(keeper.journal()), QStringList{"editing|untitled|unsaved!"});
}

void TestJournal::runningOwnersKeepTheirEntries()
{
    QTemporaryDir dir;
    QProcess other;
    // A real second process is needed, since whether an owner is alive is judged from the system's
    // processes. Its 60 seconds only have to outlast the test, which kills it at the end.
    other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(other.waitForStarted());
    const JournalOwner running = JournalOwner::ofProcess(other.processId());
    QVERIFY(running.alive());
    QVERIFY(running != JournalOwner::self());

    // The entry is written by this process but in the name of the other one, as if a second window
    // had left it.
    Journal theirs(dir.path(), running);
    QVERIFY(theirs
                .write(theirs.newName(), QStringLiteral("/d/theirs.kvc"), JournalKind::Editing,
                       QStringLiteral("their text"))
                .ok);
    Journal mine(dir.path());
    QVERIFY(mine.endedEntries().empty());
    const std::vector<JournalEntry> all = mine.entries();
    QCOMPARE(int(all.size()), 1);
    QString error;
    // Even an entry picked straight from entries() is refused while its owner runs, so take() does
    // not rely on callers using endedEntries().
    QVERIFY(mine.take(all.front(), &error).isEmpty());
    QVERIFY2(error.contains(QStringLiteral("still runs")), qPrintable(error));

    // A later process with the same id is not the one that wrote it.
    JournalOwner reused = running;
    // An owner is the process id together with its start time. The same id with a start one later
    // is a different process, here one that does not exist.
    reused.start += 1;
    QVERIFY(!reused.alive());

    // The bound never removes a running program's text.
    Journal ended(dir.path(), endedOwner());
    // These entries are dated 1, 2, 3 and more seconds ahead, which makes the running program's
    // entry the oldest. A bound that counted it would remove it first.
    for (int i = 0; i < Journal::KeptEntries + 5; ++i) {
        QVERIFY(ended
                    .write(ended.newName(), QString(), JournalKind::PutAside, QString::number(i),
                           QDateTime::currentDateTimeUtc().addSecs(i + 1))
                    .ok);
    }
    mine.prune();
    // KeptEntries of the ended program's entries stay and 5 go; the running program's entry comes
    // on top and is not counted.
    QCOMPARE(int(mine.entries().size()), Journal::KeptEntries + 1);
    QCOMPARE(described(mine).filter(QStringLiteral("their text")).size(), 1);

    other.kill();
    // Waiting also collects the ended child; until then a killed process still has its place in
    // the process table.
    other.waitForFinished();
    QVERIFY(!running.alive());
    // The same files are still there. With the owner gone, its entry now counts among the ended
    // ones as well.
    QCOMPARE(int(mine.endedEntries().size()), Journal::KeptEntries + 1);
}

void TestJournal::endedEntriesAreTakenOnce()
{
    QTemporaryDir dir;
    Journal theirs(dir.path(), endedOwner());
    const QString name = theirs.newName();
    QVERIFY(theirs
                .write(name, QStringLiteral("/d/lost.kvc"), JournalKind::Editing,
                       QStringLiteral("text of a killed run"))
                .ok);

    Journal mine(dir.path());
    // This listing is kept and used again further down, where it is out of date: it then names an
    // entry that has already been taken.
    const std::vector<JournalEntry> ended = mine.endedEntries();
    QCOMPARE(int(ended.size()), 1);
    QString error;
    const QString taken = mine.take(ended.front(), &error);
    QVERIFY2(!taken.isEmpty(), qPrintable(error));
    // Taking moves the entry to a new name that carries the new owner. The old name is gone, which
    // is what stops a second taker.
    QVERIFY(!QFile::exists(dir.path() + QLatin1Char('/') + name));
    QVERIFY(mine.endedEntries().empty());
    const std::vector<JournalEntry> now = mine.entries();
    QCOMPARE(int(now.size()), 1);
    QCOMPARE(now.front().name, taken);
    QCOMPARE(now.front().owner, JournalOwner::self());
    QCOMPARE(mine.read(taken).text, QStringLiteral("text of a killed run"));

    // A second window that listed it before cannot take it as well.
    Journal second(dir.path(), endedOwner());
    // The listing still names the old file, and its owner has ended, so the missing file is the
    // one thing left to refuse it.
    QVERIFY(second.take(ended.front(), &error).isEmpty());
    QCOMPARE(error, QStringLiteral("Another window has taken the text already."));
    // Its own entries are taken as they are.
    QCOMPARE(mine.take(now.front()), taken);
}

void TestJournal::boundedToTheNewest()
{
    QTemporaryDir dir;
    Journal ended(dir.path(), endedOwner());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList names;
    // Entry i is dated 30 days ago plus i half days: entry 0 is 30 days old, entry 20 is 20 days
    // old. The names list therefore runs from oldest to newest.
    for (int i = 0; i < Journal::KeptEntries + 10; ++i) {
        names << ended.newName();
        // Oldest first, some of them weeks old.
        QVERIFY(ended
                    .write(names.last(), QString(), JournalKind::Editing, QString::number(i),
                           now.addDays(-30).addSecs(i * 3600 * 12))
                    .ok);
    }
    Journal mine(dir.path());
    const QString kept = names.first();
    // The names passed in are spared whatever their age. The oldest entry is chosen because the
    // bound would otherwise remove it first.
    mine.prune({kept});
    const std::vector<JournalEntry> left = mine.entries();
    // Of KeptEntries + 10 entries, numbers 1 to 9 go. The newest KeptEntries stay, and the spared
    // one is kept in addition to them, not in place of one.
    QCOMPARE(int(left.size()), Journal::KeptEntries + 1);
    for (int i = 1; i < 10; ++i)
        QVERIFY(!QFile::exists(dir.path() + QLatin1Char('/') + names.at(i)));
    for (int i = 10; i < names.size(); ++i)
        QVERIFY(QFile::exists(dir.path() + QLatin1Char('/') + names.at(i)));
    QVERIFY(QFile::exists(dir.path() + QLatin1Char('/') + kept));
}

void TestJournal::killedWritersLeaveWholeEntries()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    int entriesSeen = 0;
    // The rounds share one folder, so entries of earlier writers are read again in later rounds
    // and must stay whole beside the new ones. entriesSeen therefore counts reads, not different
    // entries.
    for (int round = 0; round < 30; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(JOURNAL_HELPER_PATH), {QStringLiteral("loop"), dir.path()});
        QVERIFY(writer.waitForStarted());
        // Some rounds die before their first write ends, most during a later one.
        const int writes = int(QRandomGenerator::global()->bounded(4));
        int written = 0;
        // The state is checked as well, so a helper that ends by itself does not keep the loop
        // waiting for dots that never come.
        while (written < writes && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(5000);
            written += writer.readAllStandardOutput().count('.');
        }
        // Waits 1 to 60 ms, so that the kill falls at differing points of a write. SIGKILL cannot
        // be caught, so the writer gets no chance to finish or tidy up.
        QTest::qSleep(1 + int(QRandomGenerator::global()->bounded(60)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());

        for (const JournalEntry &entry : journal.entries()) {
            const kvc::JournalText read = journal.read(entry);
            QVERIFY2(read.ok, qPrintable(read.error));
            // Goes further than read(): a file could agree with its own checksum and still hold a
            // text that no single write produced.
            QVERIFY2(wholeDescribedText(read.text), qPrintable(entry.name));
            ++entriesSeen;
        }
    }
    // Without this the test would also pass if no writer ever got as far as an entry.
    QVERIFY(entriesSeen > 0);
    // Nothing but entries is left behind, and parts of versions being
    // written when the writer was killed, which are never listed and which
    // prune() clears once no writer can still be at them.
    const QFileInfoList files = QDir(dir.path()).entryInfoList(QDir::Files);
    for (const QFileInfo &file : files) {
        QVERIFY2(file.fileName().endsWith(QStringLiteral(".entry"))
                     || file.fileName().contains(QStringLiteral(".entry.part-")),
                 qPrintable(file.fileName()));
        if (!file.fileName().endsWith(QStringLiteral(".entry"))) {
            QFile part(file.filePath());
            QVERIFY(part.open(QIODevice::ReadWrite));
            // Dates the leftover part a day back, so prune() can treat it as abandoned now.
            // Setting a file's time through QFile needs the file open, hence the open() before it.
            QVERIFY(part.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                     QFileDevice::FileModificationTime));
        }
    }
    journal.prune();
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.part-*")}, QDir::Files), QStringList());
}

void TestJournal::fullAndReadOnlyFolders_data()
{
    // A shell command that is pasted into the script between two runs of the helper, so it meets
    // an entry already written. It uses the script's $dir.
    QTest::addColumn<QString>("spoil");
    // The start of the message expected from the helper: error 28 is ENOSPC and 30 is EROFS on
    // Linux. For "full", dd has no count and writes until there is no room left; its own failure
    // does not stop the script.
    QTest::addColumn<QString>("error");
    // Both in a file system of their own, mounted by the test in a mount
    // namespace of its own, so nothing else sees it.
    QTest::newRow("full") << QStringLiteral("dd if=/dev/zero of=\"$dir/filler\" bs=4k 2>/dev/null")
                          << QStringLiteral("[Errno 28]");
    QTest::newRow("read-only") << QStringLiteral("mount -o remount,ro \"$dir\"")
                               << QStringLiteral("[Errno 30]");
}

void TestJournal::fullAndReadOnlyFolders()
{
    QFETCH(QString, spoil);
    QFETCH(QString, error);
    if (::geteuid() != 0)
        QSKIP("needs the superuser to mount a small file system");
    QTemporaryDir dir;
    const QString name = QStringLiteral("0-1-1-1.entry");
    // The paths come in as $1 to $3 and are not pasted into the text, so odd characters in them do
    // no harm. Exit code 77 is kept for a mount that was refused, which skips the test, and 3 for
    // a first write that failed.
    const QString script =
        QStringLiteral("dir=$1; helper=$2; name=$3\n"
                       "mount -t tmpfs -o size=256k tmpfs \"$dir\" || exit 77\n"
                       "\"$helper\" write \"$dir/journal\" $name 'the older text' || exit 3\n")
        + spoil
        + QStringLiteral("\n"
                         "\"$helper\" fill \"$dir/journal\" $name 100000\n"
                         "echo status $?\n"
                         "\"$helper\" list \"$dir/journal\"\n");
    QProcess run;
    // unshare -m gives the script its own mounts, which vanish when it ends, so the temporary
    // folder can then be removed as usual. The "sh" after the script fills $0; the folder, the
    // helper and the name follow as $1, $2 and $3.
    run.start(QStringLiteral("unshare"),
              {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
               QStringLiteral("sh"), dir.path(), QStringLiteral(JOURNAL_HELPER_PATH), name});
    if (!run.waitForStarted())
        QSKIP("unshare is not available");
    QVERIFY(run.waitForFinished(60000));
    if (run.exitCode() == 77)
        QSKIP("cannot mount a file system here");
    const QStringList lines =
        QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line from each part of the script: "ok" from the first write, the error of the second,
    // the echoed status, and the listing. The 14 expected in the listing is the length of "the
    // older text".
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("ok"));
    QVERIFY2(lines.at(1).startsWith(error), qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QStringLiteral("status 1"));
    // The older text is still there, whole.
    QCOMPARE(lines.at(3), name + QStringLiteral(" 14 whole"));
}

namespace {

// Writes into the file in place, so an existing file stays the same file with new contents, unlike
// the rename over it in diskVersions(). The file is closed on return, so the bytes are out before
// the caller goes on.
bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// Sets a file's modification time, to the nanosecond.
bool setModified(const QString &path, long long nanoseconds)
{
    // The first element is the access time, the second the modification time. 1700000000123456789
    // splits into 1700000000 seconds and 123456789 nanoseconds. QDateTime, which QFile takes, is
    // no finer than milliseconds, hence the system call.
    struct timespec times[2];
    times[0].tv_sec = time_t(nanoseconds / 1000000000);
    times[0].tv_nsec = long(nanoseconds % 1000000000);
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, kvc::nativePath(path).constData(), times, 0) == 0;
}

// Turns the result into the words used in the "expected" column, so a failed comparison prints
// names and not numbers.
const char *changeName(kvc::DiskChange change)
{
    switch (change) {
    case kvc::DiskChange::Same:
        return "same";
    case kvc::DiskChange::Changed:
        return "changed";
    case kvc::DiskChange::Deleted:
        return "deleted";
    case kvc::DiskChange::Unknown:
        break;
    }
    return "unknown";
}

// The usual id of "nobody" on Linux, used for both user and group. The tests need just an id that
// is not the one they run under.
constexpr uid_t Nobody = 65534;

} // namespace

void TestJournal::diskVersions_data()
{
    // The names are matched by the chain of comparisons in diskVersions(). "none" and "missing"
    // have no branch there, as they leave the disk as it is.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("expected");
    QTest::newRow("untouched") << QStringLiteral("none") << QStringLiteral("same");
    // Written again with the same bytes (a checkout, a touch): nothing to say.
    QTest::newRow("same bytes written again") << QStringLiteral("touch") << QStringLiteral("same");
    QTest::newRow("renamed over by an identical copy")
        << QStringLiteral("replace-same") << QStringLiteral("same");
    QTest::newRow("changed in place") << QStringLiteral("change") << QStringLiteral("changed");
    // Same size, same time to the nanosecond: only the bytes tell.
    QTest::newRow("changed, size and time as before")
        << QStringLiteral("change-hidden") << QStringLiteral("changed");
    QTest::newRow("renamed over by another version")
        << QStringLiteral("replace") << QStringLiteral("changed");
    QTest::newRow("deleted") << QStringLiteral("delete") << QStringLiteral("deleted");
    QTest::newRow("no file then, none now") << QStringLiteral("missing") << QStringLiteral("same");
    QTest::newRow("no file then, one now")
        << QStringLiteral("created") << QStringLiteral("changed");
}

void TestJournal::diskVersions()
{
    QFETCH(QString, step);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    const QString other = dir.filePath(QStringLiteral("other.kvc"));
    const bool absent = step == QLatin1String("missing") || step == QLatin1String("created");
    if (!absent)
        QVERIFY(putFile(file, "# mine\n2->t1:3\n"));
    // Where no file was made there is no time to set, and the failure is expected. The uneven
    // nanoseconds would show if the time were rounded on its way through the entry.
    QVERIFY(setModified(file, 1700000000123456789LL) || absent);

    // Kept with the text, through the entry's header and back.
    Journal journal(dir.filePath(QStringLiteral("journal")));
    const kvc::DiskVersion kept = kvc::DiskVersion::of(file);
    // That there was no file is knowledge too: the version is known, its stamp says the file does
    // not exist, and its checksum is empty. Unknown is kept for entries that say nothing.
    QVERIFY(kept.known);
    QCOMPARE(kept.stamp.exists, !absent);
    const QString name = journal.newName();
    QVERIFY(journal
                .write(name, file, JournalKind::Editing, QStringLiteral("typed"),
                       QDateTime::currentDateTimeUtc(), kept)
                .ok);
    const std::vector<JournalEntry> entries = journal.entries();
    QCOMPARE(int(entries.size()), 1);
    const kvc::DiskVersion &read = entries.front().disk;
    QVERIFY(read.known);
    QVERIFY(read.stamp == kept.stamp);
    QCOMPARE(read.sha256, kept.sha256);
    QCOMPARE(read.sha256.isEmpty(), absent);

    if (step == QLatin1String("touch")) {
        QVERIFY(putFile(file, "# mine\n2->t1:3\n"));
        // The time now differs from the kept stamp while the bytes do not, so the answer "same"
        // has to come from comparing contents.
        QVERIFY(setModified(file, 1800000000000000000LL));
    } else if (step == QLatin1String("replace-same") || step == QLatin1String("replace")) {
        QVERIFY(
            putFile(other, step == QLatin1String("replace") ? "# theirs\n" : "# mine\n2->t1:3\n"));
        // rename() puts another file in the place of the first in one step, as programs do that
        // save through a temporary copy.
        QVERIFY(::rename(kvc::nativePath(other).constData(), kvc::nativePath(file).constData())
                == 0);
    } else if (step == QLatin1String("change")) {
        QVERIFY(putFile(file, "# theirs, and longer\n"));
    } else if (step == QLatin1String("change-hidden")) {
        QVERIFY(putFile(file, "# THEIRS\n2->t1:3\n"));
        QVERIFY(setModified(file, 1700000000123456789LL));
    } else if (step == QLatin1String("delete")) {
        QVERIFY(QFile::remove(file));
    } else if (step == QLatin1String("created")) {
        QVERIFY(putFile(file, "# new\n"));
    }
    // Compares with the version read back from the entry, not with the one taken from the file, so
    // the header's form is tested as well.
    QCOMPARE(QString::fromLatin1(changeName(kvc::diskChangeSince(read, file))), expected);
}

void TestJournal::olderEntriesAreRead()
{
    // Entries as the versions before wrote them: no line about the file on
    // disk. They are listed and read; what the file was is unknown.
    QTemporaryDir dir;
    Journal journal(dir.path(), endedOwner());
    const QByteArray text = "2->t1:3\n";
    const QByteArray sha = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    // Written out by hand, so the test still covers this form when write() changes. Length 8 is
    // the size of the text above: seven characters and the line end.
    const QByteArray header = "korvane-configurator journal 1\npath /shows/old.kvc\nkind editing\n"
                              "time 2024-05-01T10:00:00.000Z\npid 4242\nlength 8\nsha256 "
                              + sha + '\n';
    // The blank line ends the header; what follows it is the text.
    const QString plain = journal.newName();
    QVERIFY(putFile(dir.path() + QLatin1Char('/') + plain, header + '\n' + text));
    // A disk line that makes no sense says nothing either, and spoils nothing.
    const QString odd = journal.newName();
    QVERIFY(putFile(dir.path() + QLatin1Char('/') + odd,
                    header + "disk-size twelve\ndisk-sha256 xyz\n\n" + text));
    const std::vector<JournalEntry> entries = journal.entries();
    QCOMPARE(int(entries.size()), 2);
    for (const JournalEntry &entry : entries) {
        QCOMPARE(entry.documentPath, QStringLiteral("/shows/old.kvc"));
        QVERIFY(!entry.disk.known);
        // The answer must be Unknown whether or not a file exists at that path: without a kept
        // version, a missing file cannot be called deleted.
        QCOMPARE(kvc::diskChangeSince(entry.disk, entry.documentPath), kvc::DiskChange::Unknown);
        QCOMPARE(journal.read(entry).text, QString::fromUtf8(text));
    }
}

// The rows carry these as int, since a test column needs a type known to Qt's meta-type system. A
// new value needs both a row and a case in untrustedFolders().
enum Hostile {
    OtherUsersFolder,
    LinkedFolder,
    FolderWritableByAll,
    FolderWritableByGroup,
    StateFolderWritableByAll,
    LinkedStateFolder,
    FolderReadableByAll, // tightened, then used
};

void TestJournal::untrustedFolders_data()
{
    QTest::addColumn<int>("hostile");
    // An empty text marks the row in which the folder is accepted after its mode has been
    // corrected.
    QTest::addColumn<QString>("why"); // %1 the folder that is refused; empty: used
    QTest::newRow("journal of another user")
        << int(OtherUsersFolder) << QStringLiteral("'%1' belongs to another user");
    QTest::newRow("journal a symbolic link")
        << int(LinkedFolder) << QStringLiteral("'%1' is a symbolic link");
    QTest::newRow("journal mode 0777")
        << int(FolderWritableByAll) << QStringLiteral("'%1' is writable by others");
    QTest::newRow("journal mode 0770")
        << int(FolderWritableByGroup) << QStringLiteral("'%1' is writable by others");
    QTest::newRow("state folder mode 0777")
        << int(StateFolderWritableByAll) << QStringLiteral("'%1' is writable by others");
    QTest::newRow("state folder a symbolic link")
        << int(LinkedStateFolder) << QStringLiteral("'%1' is a symbolic link");
    QTest::newRow("journal mode 0755, closed to others") << int(FolderReadableByAll) << QString();
}

void TestJournal::untrustedFolders()
{
    QFETCH(int, hostile);
    QFETCH(QString, why);
    // Changing a file's owner is reserved for the superuser, so this row is skipped for ordinary
    // users while the others still run.
    if (hostile == OtherUsersFolder && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs the superuser");
    QTemporaryDir home;
    const QByteArray realState = qgetenv("XDG_STATE_HOME");
    // Must be set before the folders are asked for below, so that the user's real state folder is
    // left alone.
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path()));
    // A failed check or a skip returns from the middle of the function; the guard restores the
    // variable on those ways out too.
    const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", realState); });
    const QString state = kvc::stateFolder();
    const QString folder = Journal::defaultFolder();
    // An ended run's entry, written while all was well.
    Journal ended(folder, endedOwner());
    QVERIFY(
        ended.write(ended.newName(), QString(), JournalKind::Editing, QStringLiteral("kept")).ok);
    // Shows that the entry is listed before anything is changed, so that finding none later is due
    // to the change.
    QCOMPARE(int(Journal(folder).entries().size()), 1);

    // The folder the message should name. The two cases that spoil the state folder, one level
    // further up, replace it.
    QString refused = folder;
    switch (hostile) {
    case OtherUsersFolder:
        QVERIFY(::chown(QFile::encodeName(folder).constData(), Nobody, Nobody) == 0);
        break;
    case LinkedFolder:
        // The contents stay reachable under the old path through the link, so the link itself is
        // the one thing to object to.
        QVERIFY(QFile::rename(folder, home.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(home.filePath(QStringLiteral("elsewhere")), folder));
        break;
    case FolderWritableByAll:
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        break;
    case FolderWritableByGroup:
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0770) == 0);
        break;
    case StateFolderWritableByAll:
        QVERIFY(::chmod(QFile::encodeName(state).constData(), 0777) == 0);
        refused = state;
        break;
    case LinkedStateFolder:
        QVERIFY(QFile::rename(state, home.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(home.filePath(QStringLiteral("elsewhere")), state));
        refused = state;
        break;
    case FolderReadableByAll:
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        break;
    }

    Journal journal(folder);
    const QString problem = kvc::stateFolderProblem();
    if (why.isEmpty()) {
        QCOMPARE(problem, QString());
        QCOMPARE(int(journal.entries().size()), 1);
        // Being readable by others is put right rather than refused: 0755 must have become 0700 by
        // now.
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(folder).constData(), &info) == 0);
        QCOMPARE(int(info.st_mode & 0777), 0700);
        return;
    }
    const QString expected = why.arg(refused);
    QCOMPARE(problem, expected);
    // Nothing in it is offered, taken, read or written.
    QCOMPARE(int(journal.entries().size()), 0);
    QCOMPARE(int(journal.endedEntries().size()), 0);
    // Listed past the journal: the entry is still in the folder, so the empty results above come
    // from a refusal and not from a loss.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.entry")}, QDir::Files);
    QCOMPARE(names.size(), 1);
    // The name is known from the plain listing, so this shows that read() checks the folder itself
    // and gives the same reason.
    const kvc::JournalText read = journal.read(names.first());
    QVERIFY(!read.ok);
    QCOMPARE(read.error, expected);
    const kvc::JournalWrite written = journal.write(journal.newName(), QString(),
                                                    JournalKind::Editing, QStringLiteral("mine"));
    QVERIFY(!written.ok);
    QCOMPARE(written.error, expected);
    // The refused write must leave nothing behind, neither an entry nor a part of one, so the
    // pattern takes in every file name.
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*")}, QDir::Files), names);
    QString error;
    // Making the state folder ready fails only when that folder is the spoiled one. With just the
    // journal folder refused, the state folder can still be used.
    QCOMPARE(kvc::ensureStateFolder(&error).isEmpty(), refused == state);
}

enum Untrusted {
    PlantedEntry,
    LinkedEntry,
    WrongChecksum,
    FifoEntry,
};

void TestJournal::untrustedEntries_data()
{
    QTest::addColumn<int>("untrusted");
    QTest::addColumn<QString>("error"); // %1 the entry's path
    // Two messages are expected: a file that is not a plain file of this user is refused for what
    // it is, while the user's own file with altered text is refused for its contents.
    QTest::newRow("planted by another user")
        << int(PlantedEntry) << QStringLiteral("Not a journal entry of this user: '%1'");
    QTest::newRow("a symbolic link to an entry")
        << int(LinkedEntry) << QStringLiteral("Not a journal entry of this user: '%1'");
    QTest::newRow("right length, wrong checksum")
        << int(WrongChecksum) << QStringLiteral("Not a whole journal entry: '%1'");
    QTest::newRow("a FIFO") << int(FifoEntry)
                            << QStringLiteral("Not a journal entry of this user: '%1'");
}

void TestJournal::untrustedEntries()
{
    QFETCH(int, untrusted);
    QFETCH(QString, error);
    if (untrusted == PlantedEntry && ::geteuid() != 0)
        QSKIP("giving a file to another user needs the superuser");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("journal"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    Journal ended(folder, endedOwner());
    // A second journal in another folder makes the target of the link: a whole entry, under the
    // very name the link will have.
    Journal outside(elsewhere, endedOwner());
    const QString name = ended.newName();
    const QString path = folder + QLatin1Char('/') + name;
    switch (untrusted) {
    case PlantedEntry:
        QVERIFY(ended.write(name, QString(), JournalKind::Editing, QStringLiteral("planted")).ok);
        QVERIFY(::chown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0);
        break;
    case LinkedEntry:
        QVERIFY(outside.write(name, QString(), JournalKind::Editing, QStringLiteral("linked")).ok);
        // Nothing has been written through the journal "ended" in this case, so its folder does
        // not exist yet and the link would have nowhere to go.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(elsewhere + QLatin1Char('/') + name, path));
        break;
    case WrongChecksum: {
        QVERIFY(ended.write(name, QString(), JournalKind::Editing, QStringLiteral("the text")).ok);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Writes over the "text" of "the text", which keeps the length and breaks the checksum, as
        // in tornEntriesAreNeverOffered().
        QVERIFY(file.seek(file.size() - 4));
        QCOMPARE(file.write("TEXT"), qint64(4));
        break;
    }
    case FifoEntry:
        QVERIFY(QDir().mkpath(folder));
        // The FIFO belongs to this user, so its type is what counts against it. Nothing opens its
        // other end, so an ordinary blocking open for reading would hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        break;
    }

    Journal journal(folder);
    QCOMPARE(int(journal.entries().size()), 0);
    const kvc::JournalText read = journal.read(name);
    QVERIFY(!read.ok);
    QCOMPARE(read.error, error.arg(path));
    // Not taken either: it stays as it is, under its name.
    JournalEntry entry;
    // Built by hand because entries() lists nothing here. The owner comes from the name and has
    // ended, so take() cannot refuse on the ground that it still runs and has to look at the file.
    entry.name = name;
    QVERIFY(kvc::parseJournalName(name, &entry.owner));
    QString refused;
    QCOMPARE(journal.take(entry, &refused), QString());
    QCOMPARE(refused, error.arg(path));
    // exists() follows a link to its target, so isSymLink() is asked as well to count the link
    // itself as still there.
    QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
}

// Runs the tests under a QCoreApplication: no display is needed, and there is an event loop for
// the keeper's timer and the waits. The moc include follows because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
