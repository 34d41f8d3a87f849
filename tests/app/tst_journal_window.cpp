// The window's side of the journal: New and Open put unsaved text aside and
// offer it back, text an ended run left is offered at start, the list of
// File > Restore Unsaved Text..., a journal that cannot be written, and a
// file changed on disk by another program.

#include "diskstamp.h"
#include "journal.h"
#include "messagebar.h"
#include "nativepath.h"
#include "savefiles.h"
#include "restoredialog.h"
#include "textmirror.h"
#include "windowharness.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using kvc::Journal;
using kvc::JournalEntry;
using kvc::JournalKind;
using kvc::JournalOwner;

namespace {

// An owner whose process is certainly gone: the pid belonged to a real process that has ended by
// the time of the return. The start value of 1 keeps a later process that happens to get the same
// pid from passing for this owner. Entries written under it count as left by an ended run.
JournalOwner endedOwner()
{
    QProcess done;
    done.start(QStringLiteral("true"), QStringList());
    done.waitForStarted();
    JournalOwner owner = JournalOwner::self();
    // Read before waitForFinished(), since QProcess gives 0 for a process it knows to have
    // finished.
    owner.pid = done.processId();
    owner.start = 1;
    done.waitForFinished();
    return owner;
}

// The bar of `key` when it is shown, with its text and its buttons' texts.
QString barText(const MainWindow &window, const QString &key)
{
    const KMessageWidget *bar = window.messagebars->shownBar(key);
    // A bar that is not shown and a bar without text both give an empty string, so tests for a
    // missing bar ask shownBar() itself.
    return bar ? bar->text() : QString();
}

// Finds the button by its full text, with the & of its mnemonic, and triggers its action. False
// means that the bar is not shown or has no such button, so callers wrap it in QVERIFY.
bool pressBarButton(const MainWindow &window, const QString &key, const QString &button)
{
    KMessageWidget *bar = window.messagebars->shownBar(key);
    if (!bar)
        return false;
    const QList<QAction *> actions = bar->actions();
    for (QAction *action : actions) {
        if (action->text() == button) {
            // Returns straight after the trigger, because pressing a button may take its bar away,
            // and the remaining actions should not be touched after that.
            action->trigger();
            return true;
        }
    }
    return false;
}

// A backup as a save writes it, beside the file or in the state folder.
QByteArray backupOf(const QString &document, const QByteArray &old)
{
    // The header is made from the document's path and the length of the old text; the old bytes
    // follow it unchanged.
    return kvc::savefiles::backupHeader(kvc::nativePath(document), old.size()) + old;
}

// Gives every entry as kind|document|text and sorts the lines, so the tests do not depend on the
// journal's own order. Expected lists must therefore be sorted as well: "aside" before "disk"
// before "editing".
QStringList entryLines(const Journal &journal)
{
    QStringList lines;
    for (const JournalEntry &entry : journal.entries()) {
        // Whatever is neither Editing nor PutAside is called disk, so a kind added later would
        // show up under that name.
        const char *kind = entry.kind == JournalKind::Editing    ? "editing"
                           : entry.kind == JournalKind::PutAside ? "aside"
                                                                 : "disk";
        lines << QString::fromLatin1(kind) + QLatin1Char('|') + entry.documentName()
                     + QLatin1Char('|') + journal.read(entry).text;
    }
    lines.sort();
    return lines;
}

} // namespace

// Each test gets a journal folder of its own and then works the window as a user would: typing,
// New, Open, Save and the buttons of the message bars. keep_unsaved_text() brings the journal up
// to date with the editor, and a fresh Journal() on the same folder reads back what was kept. Runs
// that ended are played by a Journal with endedOwner(), windows still running by one owned by a
// live sleep process.
class JournalWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newPutsAsideAndRestores();
    void openPutsAsideTitledText();
    void nothingUnsavedNothingPutAside();
    void saveRemovesTheEntry();
    void endedRunsAreOffered_data();
    void endedRunsAreOffered();
    void runningWindowsKeepTheirText();
    void restoreListsEveryEntry();
    void unwritableJournalShowsOneLine();
    void fileChangedOnDisk();
    void saveKeepsTheVersionOnDisk();
    void mirrorFollowsEveryEdit();
    void leftBackupsAreOffered_data();
    void leftBackupsAreOffered();
    void restartWithTheFileChanged_data();
    void restartWithTheFileChanged();
    void countIsWhatCanBeRestored();
    void untrustedStateFolder_data();
    void untrustedStateFolder();
    void everyBarKeyIsItsOwn();
    void altKeysPressTheirButton_data();
    void altKeysPressTheirButton();

private:
    // Held by pointer so that init() can put a new folder in its place, which removes the one of
    // the test before.
    std::unique_ptr<QTemporaryDir> state;
    // The answers for the file dialogs. makeWindow() is given this one object, and a test may
    // still add answers while the window is open.
    DialogScript script;
};

// Qt Test calls this before each test function and again before each data row, so rows do not see
// each other's entries.
void JournalWindowTest::init()
{
    // A journal of each test's own.
    state = std::make_unique<QTemporaryDir>();
    // Has to happen before a window or a Journal is made: the default folder lies below this one,
    // and without the setting the tests would work on the user's own journal.
    qputenv("XDG_STATE_HOME", state->path().toLocal8Bit());
    script = DialogScript();
}

void JournalWindowTest::newPutsAsideAndRestores()
{
    auto window = makeWindow(script);
    QTest::keyClicks(window->editor, QStringLiteral("2->t1:3"));
    // New asks nothing about the unsaved text; it clears the editor and leaves the text to the
    // journal.
    window->file_new();
    QCOMPARE(window->editor->toPlainText(), QString());
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));
    QCOMPARE(barText(*window, QStringLiteral("putaside")),
             QStringLiteral("The unsaved text of Untitled was put aside."));

    // The mnemonic belongs to the text looked for: Res&tore is the button of this bar, &Restore
    // that of the recovery bar.
    QVERIFY(pressBarButton(*window, QStringLiteral("putaside"), QStringLiteral("Res&tore")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("2->t1:3"));
    QVERIFY(window->path.isEmpty());
    QVERIFY(window->editor->document()->isModified());
    // The empty text it replaced held nothing unsaved: no new bar.
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("putaside")));
    window->keep_unsaved_text();
    // One entry, and of the kind editing: the text is in the editor again, and an entry left under
    // "aside" would list it twice.
    QCOMPARE(entryLines(Journal()), QStringList{"editing|Untitled|2->t1:3"});
}

void JournalWindowTest::openPutsAsideTitledText()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.kvc"));
    const QString second = dir.filePath(QStringLiteral("second.kvc"));
    QVERIFY(writeBytes(first, "# first\n"));
    QVERIFY(writeBytes(second, "# second\n"));
    // The answers are used in order, so the first file_open() gets first.kvc and the second gets
    // second.kvc.
    script.openAnswers << first << second;
    auto window = makeWindow(script);
    window->file_open();
    // After loading, the cursor stands at the start, so these words come before "# first".
    QTest::keyClicks(window->editor, QStringLiteral("edited "));
    window->file_open();
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("# second\n"));
    // Only the second file's line is there, so opening a file starts the console afresh.
    QCOMPARE(window->console->toPlainText(), QStringLiteral("File second.kvc loaded.\n"));
    QCOMPARE(barText(*window, QStringLiteral("putaside")),
             QStringLiteral("The unsaved text of first.kvc was put aside."));

    QVERIFY(pressBarButton(*window, QStringLiteral("putaside"), QStringLiteral("Res&tore")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("edited # first\n"));
    // The path comes back with the text, so a later save goes to first.kvc and not to second.kvc.
    // The restore itself writes nothing to the file.
    QCOMPARE(window->path, first);
    QCOMPARE(window->windowTitle(), QStringLiteral("first.kvc | Korvane Configurator"));
    QCOMPARE(fileBytes(first), QByteArray("# first\n"));
}

void JournalWindowTest::nothingUnsavedNothingPutAside()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(file, "# show\n"));
    script.openAnswers << file;
    auto window = makeWindow(script);
    window->file_open();
    // Typed and undone: the text is the file's again.
    QTest::keyClicks(window->editor, QStringLiteral("x"));
    window->editor->undo();
    window->file_new();
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("putaside")));
    window->keep_unsaved_text();
    // An empty journal also rules out an editing entry left over from the moment when the x was in
    // the text.
    QCOMPARE(entryLines(Journal()), QStringList());
}

void JournalWindowTest::saveRemovesTheEntry()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(file, "# show\n"));
    script.openAnswers << file;
    auto window = makeWindow(script);
    window->file_open();
    window->editor->insertPlainText(QStringLiteral("2->t1:3\n"));
    window->keep_unsaved_text();
    // The entry holds the whole text, not only the inserted line, so it can be restored without
    // the file.
    QCOMPARE(entryLines(Journal()), QStringList{"editing|show.kvc|2->t1:3\n# show\n"});
    window->file_save();
    // Called again after the save, because this is where a text still taken for unsaved would be
    // written back into the journal.
    window->keep_unsaved_text();
    QCOMPARE(entryLines(Journal()), QStringList());
    QCOMPARE(fileBytes(file), QByteArray("2->t1:3\n# show\n"));
}

void JournalWindowTest::endedRunsAreOffered_data()
{
    // When opened is true the window holds show.kvc, and that file's text must be offered although
    // the untitled one is newer.
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("button");
    QTest::newRow("newest, restored") << false << QStringLiteral("&Restore");
    QTest::newRow("the opened file's, restored") << true << QStringLiteral("&Restore");
    QTest::newRow("newest, discarded") << false << QStringLiteral("&Discard");
}

void JournalWindowTest::endedRunsAreOffered()
{
    QFETCH(bool, opened);
    QFETCH(QString, button);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(file, "# on disk\n"));
    // A run that was killed: its text of show.kvc, and a newer untitled one.
    Journal killed(Journal::defaultFolder(), endedOwner());
    // Explicit times fix the order: the text of show.kvc is a minute older than the untitled one,
    // so which is the newest does not hang on how fast the two writes ran.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(killed
                .write(killed.newName(), file, JournalKind::Editing,
                       QStringLiteral("# kept show\n"), now.addSecs(-60))
                .ok);
    QVERIFY(killed
                .write(killed.newName(), QString(), JournalKind::Editing,
                       QStringLiteral("kept untitled"), now)
                .ok);

    if (opened)
        script.openAnswers << file;
    auto window = makeWindow(script);
    if (opened)
        window->file_open();
    // The path names the document the window was started on. With an empty one the newest text is
    // offered, whichever document it belongs to.
    window->offer_unsaved_text(opened ? file : QString());
    const QString offered = opened ? QStringLiteral("show.kvc") : QStringLiteral("Untitled");
    const QString text = barText(*window, QStringLiteral("recovery"));
    // What stands between "from" and "was kept" varies with the time of the run, so only the two
    // ends of the sentence are compared.
    QVERIFY2(text.startsWith(QStringLiteral("The unsaved text of %1 from ").arg(offered)),
             qPrintable(text));
    // Two texts were left and one of them is on offer, hence 1 more.
    QVERIFY2(text.endsWith(QStringLiteral("was kept when the program ended. "
                                          "File > Restore Unsaved Text... lists 1 more.")),
             qPrintable(text));

    QVERIFY(pressBarButton(*window, QStringLiteral("recovery"), button));
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("recovery")));
    const QString kept = opened ? QStringLiteral("# kept show\n") : QStringLiteral("kept untitled");
    // Discard removes only the text on offer. The other one stays in the journal, and the editor
    // is left as it was.
    if (button == QLatin1String("&Discard")) {
        QCOMPARE(window->editor->toPlainText(), QString());
        QCOMPARE(entryLines(Journal()), QStringList{"editing|show.kvc|# kept show\n"});
        return;
    }
    QCOMPARE(window->editor->toPlainText(), kept);
    QCOMPARE(window->path, opened ? file : QString());
    QVERIFY(window->editor->document()->isModified());
    // Taken: now this window's, and no longer an ended run's. These entries
    // say nothing of the file on disk (as older runs wrote them), so the
    // file's version is kept too, to be safe.
    window->keep_unsaved_text();
    int own = 0;
    QStringList onDisk;
    // Entries of this process are either a version kept from disk or the restored text. Those of
    // the ended run are passed over here and counted by endedEntries() below.
    for (const JournalEntry &entry : Journal().entries()) {
        if (entry.owner == JournalOwner::self() && entry.kind == JournalKind::OnDisk) {
            onDisk << Journal().read(entry).text;
        } else if (entry.owner == JournalOwner::self()) {
            ++own;
            QCOMPARE(Journal().read(entry).text, kept);
        }
    }
    QCOMPARE(own, 1);
    QCOMPARE(onDisk, opened ? QStringList{"# on disk\n"} : QStringList());
    // One of the two was taken over by this window, so one is still an ended run's.
    QCOMPARE(int(Journal().endedEntries().size()), 1);
    // Saved, it leaves the journal.
    script.saveAnswers << dir.filePath(QStringLiteral("saved.kvc"));
    // An untitled text needs a name and takes the answer saved.kvc; with show.kvc open the save
    // goes to that file and the answer is not needed.
    window->file_save();
    window->keep_unsaved_text();
    // With show.kvc opened, the untitled text of the ended run and the version kept from disk
    // remain, which makes 2. Otherwise only the ended run's text of show.kvc is left.
    QCOMPARE(int(Journal().entries().size()), opened ? 2 : 1);
    QCOMPARE(fileBytes(opened ? file : dir.filePath(QStringLiteral("saved.kvc"))), kept.toUtf8());
}

void JournalWindowTest::runningWindowsKeepTheirText()
{
    QProcess other;
    // A live process plays the other running window. It sleeps far longer than the test needs and
    // is killed at the end.
    other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(other.waitForStarted());
    // ofProcess() describes a process that is still alive, which is all that sets this entry apart
    // from one left by an ended run.
    Journal theirs(Journal::defaultFolder(), JournalOwner::ofProcess(other.processId()));
    QVERIFY(
        theirs.write(theirs.newName(), QString(), JournalKind::Editing, QStringLiteral("theirs"))
            .ok);

    auto window = makeWindow(script);
    window->offer_unsaved_text();
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("recovery")));

    // Listed, but not to be chosen.
    bool checked = false;
    // file_restore_unsaved() returns only when its dialog closes, so the checks are queued
    // beforehand and run inside the dialog's event loop. The flag shows that they ran to the end;
    // without it a dialog that never opened would pass.
    QTimer::singleShot(0, this, [&checked] {
        auto *dialog = qobject_cast<RestoreDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("entries"));
        QCOMPARE(list->topLevelItemCount(), 1);
        QVERIFY(
            list->topLevelItem(0)->text(0).endsWith(QStringLiteral("(open in another window)")));
        // Without the selectable flag the row cannot be chosen, so this window cannot take a text
        // that the other one is still editing.
        QVERIFY(!(list->topLevelItem(0)->flags() & Qt::ItemIsSelectable));
        checked = true;
        // Closes the dialog without a choice, so that file_restore_unsaved() can return.
        dialog->reject();
    });
    window->file_restore_unsaved();
    QVERIFY(checked);
    QCOMPARE(window->editor->toPlainText(), QString());
    other.kill();
    other.waitForFinished();
}

void JournalWindowTest::restoreListsEveryEntry()
{
    Journal killed(Journal::defaultFolder(), endedOwner());
    // The document need not exist, since the list shows only its name. The age of three days puts
    // the entry behind the text of this run.
    QVERIFY(killed
                .write(killed.newName(), QStringLiteral("/shows/old.kvc"), JournalKind::PutAside,
                       QStringLiteral("old line 1\nold line 2"),
                       QDateTime::currentDateTimeUtc().addDays(-3))
                .ok);
    auto window = makeWindow(script);
    QTest::keyClicks(window->editor, QStringLiteral("first"));
    // Puts "first" aside. The "second" typed next stays in the editor, so it is an editing entry
    // of this window and must not be listed.
    window->file_new();
    QTest::keyClicks(window->editor, QStringLiteral("second"));
    window->keep_unsaved_text();

    // The list: this run's text put aside and the older one, not the text
    // in the editor. Discard the older one, restore the other.
    QStringList rows;
    // Queued before the dialog opens, as the call below does not return until it closes. The rows
    // are copied out and compared afterwards.
    QTimer::singleShot(0, this, [&rows] {
        auto *dialog = qobject_cast<RestoreDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("entries"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = list->topLevelItem(i);
            // Name, kind and preview of the text; column 1 is left out of the comparison.
            rows << item->text(0) + QLatin1Char('|') + item->text(2) + QLatin1Char('|')
                        + item->text(3);
        }
        list->setCurrentItem(list->topLevelItem(1));
        // Collected once and used for both clicks, first to discard and then to restore.
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == QLatin1String("&Discard"))
                button->click();
        }
        // The discarded row was the current one, so a row has to be chosen again. Row 0 stood
        // above it and has not moved.
        list->setCurrentItem(list->topLevelItem(0));
        for (QPushButton *button : buttons) {
            if (button->text() == QLatin1String("&Restore"))
                button->click();
        }
    });
    window->file_restore_unsaved();
    // The newer entry comes first, and a line break in the text is shown as an arrow sign so that
    // the preview stays on one line.
    QCOMPARE(rows, (QStringList{"Untitled|put aside|first",
                                "old.kvc|put aside|old line 1 \u21b5 old line 2"}));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("first"));
    // "second" was put aside in turn, and offered back.
    QCOMPARE(barText(*window, QStringLiteral("putaside")),
             QStringLiteral("The unsaved text of Untitled was put aside."));
    window->keep_unsaved_text();
    // old.kvc went with the discard, and "first" has changed from put aside to editing because it
    // is in the editor again.
    QCOMPARE(entryLines(Journal()),
             (QStringList{"aside|Untitled|second", "editing|Untitled|first"}));
}

void JournalWindowTest::unwritableJournalShowsOneLine()
{
    // The state folder cannot be made: a file stands where it would be.
    QVERIFY(writeBytes(state->filePath(QStringLiteral("korvane-configurator")), "not a folder"));
    auto window = makeWindow(script);
    QTest::keyClicks(window->editor, QStringLiteral("typed"));
    window->keep_unsaved_text();
    auto *line = window->findChild<QLabel *>(QStringLiteral("journalfailure"));
    QVERIFY(line);
    QVERIFY(line->isVisible());
    // Error 20 is ENOTDIR on Linux: a part of the path is not a folder, which is what the plain
    // file in the folder's place brings about. The rest of the line is not compared.
    QVERIFY2(line->text().startsWith(QStringLiteral("Unsaved text cannot be kept: [Errno 20]")),
             qPrintable(line->text()));
    // Editing goes on, and New still puts the text aside, in memory.
    QTest::keyClicks(window->editor, QStringLiteral(" on"));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("typed on"));
    window->file_new();
    QVERIFY(pressBarButton(*window, QStringLiteral("putaside"), QStringLiteral("Res&tore")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("typed on"));
    // Once the folder can be made, the line goes.
    QVERIFY(QFile::remove(state->filePath(QStringLiteral("korvane-configurator"))));
    // A further edit gives the window something new to write; the attempt that succeeds takes the
    // failure line away.
    QTest::keyClicks(window->editor, QStringLiteral("!"));
    window->keep_unsaved_text();
    QVERIFY(!line->isVisible());
}

void JournalWindowTest::fileChangedOnDisk()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(file, "# mine\n"));
    script.openAnswers << file;
    auto window = makeWindow(script);
    window->file_open();
    // Another program writes the file by renaming a new one over it.
    QVERIFY(writeBytes(file + QStringLiteral(".new"), "# theirs, longer\n"));
    // QFile::rename() does not replace an existing file, so the old one is moved off first. For a
    // moment there is no show.kvc at all, and afterwards a different file bears the name; the
    // window has to notice the change through both.
    QVERIFY(QFile::rename(file, file + QStringLiteral(".old")));
    QVERIFY(QFile::rename(file + QStringLiteral(".new"), file));
    // The notice of a change arrives through the event loop, so the bar is waited for and not
    // expected at once.
    QTRY_COMPARE(barText(*window, QStringLiteral("diskchange")),
                 QStringLiteral("show.kvc changed on disk"));
    QVERIFY(pressBarButton(*window, QStringLiteral("diskchange"), QStringLiteral("Re&load")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("# theirs, longer\n"));

    // And once more, in place this time.
    QTest::qWait(50);
    QVERIFY(writeBytes(file, "# theirs again\n"));
    QTRY_COMPARE(barText(*window, QStringLiteral("diskchange")),
                 QStringLiteral("show.kvc changed on disk"));
    // Our own save says nothing.
    window->file_save();
    // A bar that must not come can only be shown by waiting: this gives a late notice of the
    // window's own save the time to arrive.
    QTest::qWait(200);
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("diskchange")));
}

void JournalWindowTest::saveKeepsTheVersionOnDisk()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(file, "# mine\n"));
    script.openAnswers << file;
    auto window = makeWindow(script);
    window->file_open();
    window->editor->insertPlainText(QStringLiteral("2->t1:3\n"));
    // No turn of the event loop is made between this write and the save, so the save has to look
    // at the file itself and cannot count on a change notice.
    QVERIFY(writeBytes(file, "# theirs\n"));
    // Save writes without a question; their version is kept first.
    window->file_save();
    QCOMPARE(fileBytes(file), QByteArray("2->t1:3\n# mine\n"));
    window->keep_unsaved_text();
    // The window's text is saved and needs no entry. What remains is the version the save wrote
    // over, which would otherwise be lost.
    QCOMPARE(entryLines(Journal()), QStringList{"disk|show.kvc|# theirs\n"});
    // Saved again, unchanged on disk since: nothing more is kept.
    QTest::keyClicks(window->editor, QStringLiteral("x"));
    window->file_save();
    window->keep_unsaved_text();
    // The file holds what the last save wrote. A second disk entry would mean that the window took
    // its own save for another program's.
    QCOMPARE(entryLines(Journal()), QStringList{"disk|show.kvc|# theirs\n"});
}

void JournalWindowTest::mirrorFollowsEveryEdit()
{
    // The window's own editor, highlighting and error marks included: their
    // formatting changes the contents too.
    auto window = makeWindow(script);
    QPlainTextEdit *editor = window->editor;
    // Attached while the document is still empty and never filled by hand, so whatever it holds
    // has come from the document's own change reports.
    TextMirror mirror(editor->document());
    QStringList steps;
    QStringList sharedSteps;
    // Run after every step: the mirror must equal the editor's text as read afresh. The names of
    // the steps whose text could be shared are collected for the comparison at the end.
    auto check = [&](const QString &step) {
        steps << step;
        QCOMPARE(mirror.text(), editor->toPlainText());
        // Shared with the live check only while each line feed ends a block.
        QString shared;
        // blockText() gives false when line feeds and block ends do not match. The step is then
        // left out of sharedSteps, and only the comparison above counts.
        if (mirror.blockText(shared)) {
            sharedSteps << step;
            QCOMPARE(shared, editor->toPlainText());
            // Line feeds stand between blocks, so there is one fewer: "new\ntext" has one line
            // feed and two blocks.
            QCOMPARE(int(shared.count(QLatin1Char('\n'))), editor->document()->blockCount() - 1);
        }
    };
    QTest::keyClicks(editor, QStringLiteral("2->t1:3"));
    check(QStringLiteral("typed"));
    // Holds what a document and its plain text treat differently: CR LF, a no-break space, which
    // reads back as a blank, and U+2028, which reads back as a line feed although it starts no new
    // block. From here on there are more line feeds than block ends.
    editor->insertPlainText(
        QStringLiteral("\n3<-t1:2@Play\r\n# \u00e9t\u00e9\u00a0x\u2028y\u2029z\n"));
    check(QStringLiteral("pasted lines"));
    QTextCursor cursor = editor->textCursor();
    // The first line is 7 characters long, so positions 3 to 12 take the end of it, the break at 7
    // and four characters of the second line.
    cursor.setPosition(3);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    check(QStringLiteral("removed across lines"));
    // Three characters go and five come, one of them a line break, so the amounts removed and
    // added differ and a block is split in two.
    cursor.setPosition(2);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral("AB\nCD"));
    check(QStringLiteral("replaced"));
    // Undo and redo change the text without a key typed or a cursor moved by the test, and must
    // reach the mirror in the same way.
    editor->undo();
    check(QStringLiteral("undone"));
    editor->undo();
    check(QStringLiteral("undone twice"));
    editor->redo();
    check(QStringLiteral("redone"));
    // The result must differ from a default-made one of its type. decltype does not evaluate its
    // operand, so verify() runs once here, not twice.
    QVERIFY(window->verify() != decltype(window->verify())());
    check(QStringLiteral("verified (error mark)"));
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    check(QStringLiteral("all deleted"));
    // Replaces the whole document in one go. The text has no line separator, so it can be shared
    // again.
    editor->setPlainText(QStringLiteral("new\ntext"));
    check(QStringLiteral("a whole new text"));
    // Ctrl+End goes to the end of the document and not just of the line, so the Return that
    // follows adds a last block.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("end"));
    check(QStringLiteral("typed at the end"));
    editor->clear();
    check(QStringLiteral("cleared"));
    // The line separator pasted keeps the text from being shared until the
    // whole text is replaced.
    QCOMPARE(sharedSteps,
             (QStringList{QStringLiteral("typed"), QStringLiteral("all deleted"),
                          QStringLiteral("a whole new text"), QStringLiteral("typed at the end"),
                          QStringLiteral("cleared")}));
}

void JournalWindowTest::leftBackupsAreOffered_data()
{
    // These mnemonics differ from the recovery bar's &Restore and &Discard, so both bars can be up
    // together without sharing a key.
    QTest::addColumn<QString>("button");
    QTest::newRow("restored") << QStringLiteral("Rest&ore");
    QTest::newRow("discarded") << QStringLiteral("D&iscard");
}

void JournalWindowTest::leftBackupsAreOffered()
{
    QFETCH(QString, button);
    // A save cut off half way: new text followed by old, and the old text
    // in a backup beside the file.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    // The name starts with the document's own and lies beside it; the header written by backupOf()
    // names the document as well.
    const QString backup = dir.filePath(QStringLiteral("show.kvc.backup-a1B2c3"));
    QVERIFY(writeBytes(file, "# new te# old text\n"));
    QVERIFY(writeBytes(backup, backupOf(file, "# old text\n")));
    script.openAnswers << file;
    auto window = makeWindow(script);
    window->file_open();
    // Opening shows the file as it is on disk, half written. The old text comes in only when the
    // button is pressed.
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("# new te# old text\n"));
    const QString text = barText(*window, QStringLiteral("leftbackup"));
    QVERIFY2(text.startsWith(QStringLiteral("A save of show.kvc was cut off on ")),
             qPrintable(text));
    // The 11 bytes are the ten of "# old text" and its line feed. The header at the front of the
    // backup is not counted.
    QVERIFY2(text.endsWith(QStringLiteral("the file may hold neither its old text nor the new one. "
                                          "Its old text (11 bytes) was kept in %1.")
                               .arg(backup)),
             qPrintable(text));

    QVERIFY(pressBarButton(*window, QStringLiteral("leftbackup"), button));
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("leftbackup")));
    // Discard deletes the backup at once and leaves the text from the file in the editor.
    if (button == QLatin1String("D&iscard")) {
        QVERIFY(!QFile::exists(backup));
        QCOMPARE(window->editor->toPlainText(), QStringLiteral("# new te# old text\n"));
        return;
    }
    // The old text, unsaved: the backup stays until it is saved.
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("# old text\n"));
    QCOMPARE(window->path, file);
    QVERIFY(window->editor->document()->isModified());
    // Until the save, the file still has the mixed text, so the backup must not go at the moment
    // of the restore.
    QVERIFY(QFile::exists(backup));
    window->file_save();
    QCOMPARE(fileBytes(file), QByteArray("# old text\n"));
    // The old text is now in the file itself, and the backup has done its work.
    QVERIFY(!QFile::exists(backup));
}

void JournalWindowTest::restartWithTheFileChanged_data()
{
    // change is the word the test branches on. Each sentence begins with a blank because it is
    // compared as following straight on the offer's first sentence.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("sentence"); // said of the file, after the offer's first sentence
    QTest::addColumn<bool>("keptOnDisk");  // the other program's version goes into the journal
    QTest::newRow("unchanged") << QStringLiteral("none") << QString() << false;
    QTest::newRow("changed in place")
        << QStringLiteral("changed")
        << QStringLiteral(" show.kvc was changed on disk since this text was kept.") << true;
    QTest::newRow("renamed over") << QStringLiteral(
        "replaced") << QStringLiteral(" show.kvc was changed on disk since this text was kept.")
                                  << true;
    // The file did change, but there is nothing left on disk to keep, hence the false.
    QTest::newRow("deleted") << QStringLiteral(
        "deleted") << QStringLiteral(" show.kvc was deleted from disk since this text was kept.")
                             << false;
}

void JournalWindowTest::restartWithTheFileChanged()
{
    QFETCH(QString, change);
    QFETCH(QString, sentence);
    QFETCH(bool, keptOnDisk);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(file, "# mine\n"));
    // A run that was killed while editing show.kvc; then another program
    // wrote the file, or removed it.
    const QString kept = QStringLiteral("2->t1:3\n# mine\n");
    {
        Journal killed(Journal::defaultFolder(), endedOwner());
        // DiskVersion::of() takes down the file as it is now, before the change below. The entry
        // carries that record, and the offer compares it with the file found at the start.
        QVERIFY(killed
                    .write(killed.newName(), file, JournalKind::Editing, kept,
                           QDateTime::currentDateTimeUtc(), kvc::DiskVersion::of(file))
                    .ok);
    }
    if (change == QLatin1String("changed")) {
        QVERIFY(writeBytes(file, "# theirs\n"));
    } else if (change == QLatin1String("replaced")) {
        QVERIFY(writeBytes(file + QStringLiteral(".new"), "# theirs\n"));
        // The system's rename() puts the new file in the old one's place in one step, where
        // QFile::rename() would refuse an existing target. The path is never without a file here,
        // but it ends up being another one.
        QVERIFY(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(),
                         QFile::encodeName(file).constData())
                == 0);
    } else if (change == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(file));
    }

    // Started on the document, as the command line starts it.
    auto window = makeWindow(script);
    // A deleted file cannot be opened, so in that row the window stays untitled and the text is
    // found by the path alone.
    if (change != QLatin1String("deleted"))
        window->_open_from_path(file);
    window->offer_unsaved_text(file);
    const QString text = barText(*window, QStringLiteral("recovery"));
    QVERIFY2(text.startsWith(QStringLiteral("The unsaved text of show.kvc from ")),
             qPrintable(text));
    // This is the only entry, so no count of further texts follows, and the offer ends with the
    // row's sentence, or with "ended." when that is empty.
    QVERIFY2(text.endsWith(QStringLiteral(" was kept when the program ended.") + sentence),
             qPrintable(text));

    QVERIFY(pressBarButton(*window, QStringLiteral("recovery"), QStringLiteral("&Restore")));
    QCOMPARE(window->editor->toPlainText(), kept);
    // Holds in the deleted row too, where the window never opened the file: the path comes from
    // the entry, and the save further down makes the file anew.
    QCOMPARE(window->path, file);
    QVERIFY(window->editor->document()->isModified());
    // The other program's version is put into the journal at the moment of the restore, before any
    // save could write over it, and the message says where to find it.
    QCOMPARE(window->status->currentMessage(),
             keptOnDisk ? QStringLiteral(
                 "The version of show.kvc on disk is kept: File > Restore Unsaved Text...")
                        : QString());
    window->keep_unsaved_text();
    QStringList expected{"editing|show.kvc|" + kept};
    // Goes in front because entryLines() sorts, and "disk" comes before "editing".
    if (keptOnDisk)
        expected.prepend(QStringLiteral("disk|show.kvc|# theirs\n"));
    QCOMPARE(entryLines(Journal()), expected);
    // The restored text now goes with the file as it is: killed again, the
    // next run has nothing more to say about it.
    for (const JournalEntry &entry : Journal().entries()) {
        // The record of the disk must have been renewed with the restore. In the deleted row, Same
        // means that the file was missing then and is missing now.
        if (entry.kind == JournalKind::Editing)
            QCOMPARE(kvc::diskChangeSince(entry.disk, file), kvc::DiskChange::Same);
    }

    // Saved: the restored text is the file, the other version is still kept.
    window->file_save();
    QCOMPARE(fileBytes(file), kept.toUtf8());
    window->keep_unsaved_text();
    QCOMPARE(entryLines(Journal()),
             keptOnDisk ? QStringList{"disk|show.kvc|# theirs\n"} : QStringList());
}

void JournalWindowTest::countIsWhatCanBeRestored()
{
    // More ended runs' texts than the journal keeps, another window's text
    // (kept, but not to be chosen here) and an entry that is not whole.
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(other.waitForStarted());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Journal theirs(Journal::defaultFolder(), JournalOwner::ofProcess(other.processId()));
    // At a hundred days this is the oldest entry of all, older even than those the pruning takes.
    QVERIFY(theirs
                .write(theirs.newName(), QString(), JournalKind::Editing, QStringLiteral("theirs"),
                       now.addDays(-100))
                .ok);
    Journal killed(Journal::defaultFolder(), endedOwner());
    // Five more than the journal keeps, so that the pruning has something to take. Entry i is i +
    // 2 minutes old, which makes "text 0" the newest whole text at two minutes and the last ones
    // written the oldest.
    for (int i = 0; i < Journal::KeptEntries + 5; ++i) {
        QVERIFY(killed
                    .write(killed.newName(), QString(), JournalKind::Editing,
                           QStringLiteral("text %1").arg(i), now.addSecs(-60 * (i + 2)))
                    .ok);
    }
    const QString torn = killed.newName();
    // Dated now and so newer than "text 0": it would be the first choice if the damage done to it
    // below went unnoticed.
    QVERIFY(killed.write(torn, QString(), JournalKind::Editing, QStringLiteral("newest, torn"), now)
                .ok);
    QFile tornFile(Journal::defaultFolder() + QLatin1Char('/') + torn);
    // ReadWrite does not cut the file short. Only its last byte is overwritten, so the size stays
    // the same and the damage can be found only by its content.
    QVERIFY(tornFile.open(QIODevice::ReadWrite));
    QVERIFY(tornFile.seek(tornFile.size() - 1));
    QCOMPARE(tornFile.write("!"), qint64(1));
    tornFile.close();

    auto window = makeWindow(script);
    window->offer_unsaved_text();
    // The newest whole text is offered; the list holds the other 49 the
    // journal keeps (the oldest 5 are pruned), not the other window's and
    // not the torn one.
    const QString text = barText(*window, QStringLiteral("recovery"));
    QVERIFY2(text.startsWith(QStringLiteral("The unsaved text of Untitled from ")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("File > Restore Unsaved Text... lists 49 more.")),
             qPrintable(text));
    // The 50 are the whole texts that can be restored: the one on offer and the 49 in the list.
    QCOMPARE(int(Journal().endedEntries().size()), 50);
    // Restore brings the newest whole one.
    QVERIFY(pressBarButton(*window, QStringLiteral("recovery"), QStringLiteral("&Restore")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("text 0"));
    // The torn entry was neither offered nor taken: it lies as it was.
    QVERIFY(QFile::exists(Journal::defaultFolder() + QLatin1Char('/') + torn));
    QVERIFY(criticalTexts(*window).isEmpty());
    other.kill();
    other.waitForFinished();
}

// What is wrong with the state folder in a row. Passed through an int column, which spares the
// enum a metatype declaration.
enum HostileState { StateWritableByAll, StateALink, StateOfAnotherUser };

void JournalWindowTest::untrustedStateFolder_data()
{
    QTest::addColumn<int>("hostile");
    // Still holds the %1, because this function runs before init() has made the row's folder; the
    // test fills in the path.
    QTest::addColumn<QString>("why"); // %1 the state folder
    QTest::newRow("mode 0777") << int(StateWritableByAll)
                               << QStringLiteral("'%1' is writable by others");
    QTest::newRow("a symbolic link")
        << int(StateALink) << QStringLiteral("'%1' is a symbolic link");
    QTest::newRow("another user's")
        << int(StateOfAnotherUser) << QStringLiteral("'%1' belongs to another user");
}

void JournalWindowTest::untrustedStateFolder()
{
    QFETCH(int, hostile);
    QFETCH(QString, why);
    // Only the superuser may give a folder away. The row is skipped before anything has been set
    // up.
    if (hostile == StateOfAnotherUser && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs the superuser");
    // An ended run's text, planted where the window would look for it.
    Journal killed(Journal::defaultFolder(), endedOwner());
    // Written while the folder is still in order, so the write succeeds. Only afterwards does the
    // switch below change the folder around the entry.
    QVERIFY(
        killed.write(killed.newName(), QString(), JournalKind::Editing, QStringLiteral("planted"))
            .ok);
    const QString folder = state->filePath(QStringLiteral("korvane-configurator"));
    switch (hostile) {
    case StateWritableByAll:
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        break;
    case StateALink:
        // The folder with the entry moves aside and a link takes its name, so the entry can still
        // be reached by the old path. The link itself is then the only reason to refuse it.
        QVERIFY(QFile::rename(folder, state->filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(state->filePath(QStringLiteral("elsewhere")), folder));
        break;
    case StateOfAnotherUser:
        // This row runs as user 0, so any other id makes the folder another user's.
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        break;
    }
    // Taken after the folder was changed and before the window starts. The same list at the end
    // shows that no file was added or removed, the planted one included.
    const QStringList before = QDir(folder + QStringLiteral("/journal")).entryList(QDir::Files);

    auto window = makeWindow(script);
    auto *line = window->findChild<QLabel *>(QStringLiteral("journalfailure"));
    QVERIFY(line);
    QVERIFY(!line->isHidden());
    QCOMPARE(line->text(),
             QStringLiteral("Unsaved text and backups are not kept: ") + why.arg(folder));
    window->offer_unsaved_text();
    // The planted text is there to be found, but a text from such a folder must not be offered.
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("recovery")));
    // Editing goes on; nothing is written there.
    QTest::keyClicks(window->editor, QStringLiteral("typed"));
    window->keep_unsaved_text();
    // The wording changes once a write has been tried: "are not kept" at the start, "cannot be
    // kept" after the attempt. The reason that follows is the same.
    QCOMPARE(line->text(), QStringLiteral("Unsaved text cannot be kept: ") + why.arg(folder));
    QCOMPARE(QDir(folder + QStringLiteral("/journal")).entryList(QDir::Files), before);
}

namespace {

// Which bars a case shows, and how: an ended run's untitled text (recovery),
// typed text that opening the document put aside, a backup beside the
// document left by a cut save, the document written by another program.
enum Bar { Recovery = 1, PutAside = 2, Backup = 4, DiskChange = 8 };

// The paths of the files showBars() works with. backup is filled in even when no backup is
// written, so a test can ask in each case whether it exists.
struct Scene {
    QString file;
    QString backup;
};

// Brings about the situations named in bars and returns true only if exactly those bars are shown,
// false also when a file cannot be written. The order matters: the file, the backup and the ended
// run's text come before the opening, the typed text must be there for the opening to put aside,
// and the change on disk has to follow the opening to be one.
bool showBars(MainWindow &window, const QString &folder, int bars, Scene *scene)
{
    scene->file = folder + QStringLiteral("/show.kvc");
    scene->backup = folder + QStringLiteral("/show.kvc.backup-a1B2c3");
    if (!writeBytes(scene->file, "# on disk\n"))
        return false;
    if ((bars & Backup) && !writeBytes(scene->backup, backupOf(scene->file, "# old text\n")))
        return false;
    if (bars & Recovery) {
        Journal killed(Journal::defaultFolder(), endedOwner());
        if (!killed
                 .write(killed.newName(), QString(), JournalKind::Editing,
                        QStringLiteral("kept untitled"))
                 .ok)
            return false;
    }
    // Typed into the untitled document, so the opening below finds unsaved text and puts it aside.
    if (bars & PutAside)
        QTest::keyClicks(window.editor, QStringLiteral("typed"));
    window._open_from_path(scene->file);
    // The ended run left only an untitled text, none of show.kvc, and that one is offered even
    // though a document is named.
    window.offer_unsaved_text(scene->file);
    if (bars & DiskChange) {
        QTest::qWait(20);
        if (!writeBytes(scene->file, "# theirs\n"))
            return false;
        // Turns the event loop for at most five seconds so that the notice can arrive. If it does
        // not, the loop just ends and the check below returns false.
        QElapsedTimer waited;
        waited.start();
        while (!window.messagebars->shownBar(QStringLiteral("diskchange"))
               && waited.elapsed() < 5000)
            QTest::qWait(20);
    }
    const std::pair<int, const char *> keys[] = {{Recovery, "recovery"},
                                                 {PutAside, "putaside"},
                                                 {Backup, "leftbackup"},
                                                 {DiskChange, "diskchange"}};
    for (const auto &[bar, key] : keys) {
        // Looks both ways: a wanted bar that is missing fails, and so does one that was not asked
        // for. The bool is needed because the mask gives the flag's own value, 8 for DiskChange,
        // and not 1.
        if (bool(window.messagebars->shownBar(QLatin1String(key))) != bool(bars & bar))
            return false;
    }
    return true;
}

} // namespace

void JournalWindowTest::everyBarKeyIsItsOwn()
{
    // All four bars at once: every button's Alt+letter differs from every
    // other's and from every menu title's.
    QTemporaryDir dir;
    auto window = makeWindow(script);
    Scene scene;
    QVERIFY(showBars(*window, dir.path(), Recovery | PutAside | Backup | DiskChange, &scene));
    QStringList titles;
    // Every key in use so far, the menu titles' first and then each button's as it is met, so a
    // clash shows at the second of the two.
    QList<QKeySequence> taken;
    const QList<QAction *> menus = window->menuBar()->actions();
    for (const QAction *menu : menus) {
        // A title without a mnemonic takes no key and cannot clash.
        if (!QKeySequence::mnemonic(menu->text()).isEmpty()) {
            taken << QKeySequence::mnemonic(menu->text());
            titles << menu->text();
        }
    }
    // Makes sure that there were menu keys to compare with; an empty list would let every button
    // pass.
    QVERIFY2(titles.size() >= 6, qPrintable(titles.join(QLatin1Char(' '))));
    QStringList buttons;
    for (const char *key : {"recovery", "putaside", "leftbackup", "diskchange"}) {
        const QList<QAction *> actions =
            window->messagebars->shownBar(QLatin1String(key))->actions();
        for (const QAction *action : actions) {
            buttons << action->text();
            QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
            QVERIFY2(!taken.contains(action->shortcut()), qPrintable(action->text()));
            // The key must be the letter underlined in the button's text: Res&tore goes with
            // Alt+T.
            QCOMPARE(action->shortcut(), QKeySequence::mnemonic(action->text()));
            taken << action->shortcut();
        }
    }
    QCOMPARE(buttons,
             (QStringList{"&Restore", "&Discard", "Res&tore", "Rest&ore", "D&iscard", "Re&load"}));
}

void JournalWindowTest::altKeysPressTheirButton_data()
{
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("key");
    // The bar expected to close is named by its key, so a key that pressed the button of another
    // bar fails even where the text would be the same.
    QTest::addColumn<QString>("pressed"); // the bar whose button the key pressed
    QTest::addColumn<QString>("text");    // the editor's text afterwards
    // The flags are single bits, so 1 and 4 make 5 here, and PutAside brings the next one to 7.
    const int two = Recovery | Backup;
    const int three = Recovery | PutAside | Backup;
    QTest::newRow("two bars, Alt+R restores the kept text") << two << int(Qt::Key_R) << "recovery"
                                                            << "kept untitled";
    QTest::newRow("two bars, Alt+O restores the backup") << two << int(Qt::Key_O) << "leftbackup"
                                                         << "# old text\n";
    // Both bars have a Discard. Alt+D must reach the ended run's text and leave the backup, whose
    // own key is Alt+I; the document stays as it was opened.
    QTest::newRow("two bars, Alt+D discards the kept text") << two << int(Qt::Key_D) << "recovery"
                                                            << "# on disk\n";
    QTest::newRow("three bars, Alt+R restores the kept text")
        << three << int(Qt::Key_R) << "recovery"
        << "kept untitled";
    // The typed text was untitled, and restoring it replaces the document opened since.
    QTest::newRow("three bars, Alt+T restores the text put aside")
        << three << int(Qt::Key_T) << "putaside"
        << "typed";
    QTest::newRow("three bars, Alt+I discards the backup")
        << three << int(Qt::Key_I) << "leftbackup"
        << "# on disk\n";
    // showBars() writes "# theirs" after the document was opened, so this is the text a reload
    // finds.
    QTest::newRow("three bars with a change on disk, Alt+L reloads")
        << (Recovery | Backup | DiskChange) << int(Qt::Key_L) << "diskchange"
        << "# theirs\n";
    // The file has been written anew, and still the text must come from the backup and not from
    // the disk.
    QTest::newRow("three bars with a change on disk, Alt+O restores the backup")
        << (Recovery | Backup | DiskChange) << int(Qt::Key_O) << "leftbackup"
        << "# old text\n";
}

void JournalWindowTest::altKeysPressTheirButton()
{
    QFETCH(int, bars);
    QFETCH(int, key);
    QFETCH(QString, pressed);
    QFETCH(QString, text);
    QTemporaryDir dir;
    auto window = makeWindow(script);
    window->show();
    // Shortcuts work only in the active window, so the window is activated and waited for before a
    // key is sent.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Scene scene;
    QVERIFY(showBars(*window, dir.path(), bars, &scene));
    // The key goes to the editor, as when a user is writing, and must still reach the button of
    // the bar.
    window->editor->setFocus();

    // The key as the keyboard sends it, through the window's shortcuts.
    QTest::keyClick(window->editor, Qt::Key(key), Qt::AltModifier);
    QCOMPARE(window->editor->toPlainText(), text);
    // The button's bar went with it.
    QVERIFY(!window->messagebars->shownBar(pressed));
    // A discarded backup is gone; a restored one stays until its text is saved.
    QCOMPARE(QFile::exists(scene.backup),
             bool(bars & Backup) && !(pressed == QLatin1String("leftbackup") && key == Qt::Key_I));
    QVERIFY(criticalTexts(*window).isEmpty());
}

QTEST_MAIN(JournalWindowTest)
#include "tst_journal_window.moc"
