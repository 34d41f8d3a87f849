// The window's side of the journal: New and Open put unsaved text aside and
// offer it back, text an ended run left is offered at start, the list of
// File > Restore Unsaved Text..., a journal that cannot be written, and a
// file changed on disk by another program.

#include "journal.h"
#include "messagebar.h"
#include "restoredialog.h"
#include "textmirror.h"
#include "windowharness.h"

#include <QAction>
#include <QApplication>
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

using kvc::Journal;
using kvc::JournalEntry;
using kvc::JournalKind;
using kvc::JournalOwner;

namespace {

JournalOwner endedOwner()
{
    QProcess done;
    done.start(QStringLiteral("true"), QStringList());
    done.waitForStarted();
    JournalOwner owner = JournalOwner::self();
    owner.pid = done.processId();
    owner.start = 1;
    done.waitForFinished();
    return owner;
}

// The bar of `key` when it is shown, with its text and its buttons' texts.
QString barText(const MainWindow &window, const QString &key)
{
    const KMessageWidget *bar = window.messagebars->shownBar(key);
    return bar ? bar->text() : QString();
}

bool pressBarButton(const MainWindow &window, const QString &key, const QString &button)
{
    KMessageWidget *bar = window.messagebars->shownBar(key);
    if (!bar)
        return false;
    const QList<QAction *> actions = bar->actions();
    for (QAction *action : actions) {
        if (action->text() == button) {
            action->trigger();
            return true;
        }
    }
    return false;
}

QStringList entryLines(const Journal &journal)
{
    QStringList lines;
    for (const JournalEntry &entry : journal.entries()) {
        const char *kind = entry.kind == JournalKind::Editing    ? "editing"
                           : entry.kind == JournalKind::PutAside ? "aside"
                                                                 : "disk";
        lines << QString::fromLatin1(kind) + QLatin1Char('|') + entry.documentName() + QLatin1Char('|')
                     + journal.read(entry).text;
    }
    lines.sort();
    return lines;
}

} // namespace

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

private:
    std::unique_ptr<QTemporaryDir> state;
    DialogScript script;
};

void JournalWindowTest::init()
{
    // A journal of each test's own.
    state = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", state->path().toLocal8Bit());
    script = DialogScript();
}

void JournalWindowTest::newPutsAsideAndRestores()
{
    auto window = makeWindow(script);
    QTest::keyClicks(window->editor, QStringLiteral("2->t1:3"));
    window->file_new();
    QCOMPARE(window->editor->toPlainText(), QString());
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));
    QCOMPARE(barText(*window, QStringLiteral("putaside")),
             QStringLiteral("The unsaved text of Untitled was put aside."));

    QVERIFY(pressBarButton(*window, QStringLiteral("putaside"), QStringLiteral("&Restore")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("2->t1:3"));
    QVERIFY(window->path.isEmpty());
    QVERIFY(window->editor->document()->isModified());
    // The empty text it replaced held nothing unsaved: no new bar.
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("putaside")));
    window->keep_unsaved_text();
    QCOMPARE(entryLines(Journal()), QStringList{"editing|Untitled|2->t1:3"});
}

void JournalWindowTest::openPutsAsideTitledText()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.kvc"));
    const QString second = dir.filePath(QStringLiteral("second.kvc"));
    QVERIFY(writeBytes(first, "# first\n"));
    QVERIFY(writeBytes(second, "# second\n"));
    script.openAnswers << first << second;
    auto window = makeWindow(script);
    window->file_open();
    QTest::keyClicks(window->editor, QStringLiteral("edited "));
    window->file_open();
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("# second\n"));
    QCOMPARE(window->console->toPlainText(), QStringLiteral("File second.kvc loaded.\n"));
    QCOMPARE(barText(*window, QStringLiteral("putaside")),
             QStringLiteral("The unsaved text of first.kvc was put aside."));

    QVERIFY(pressBarButton(*window, QStringLiteral("putaside"), QStringLiteral("&Restore")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("edited # first\n"));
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
    QCOMPARE(entryLines(Journal()), QStringList{"editing|show.kvc|2->t1:3\n# show\n"});
    window->file_save();
    window->keep_unsaved_text();
    QCOMPARE(entryLines(Journal()), QStringList());
    QCOMPARE(fileBytes(file), QByteArray("2->t1:3\n# show\n"));
}

void JournalWindowTest::endedRunsAreOffered_data()
{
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
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(killed.write(killed.newName(), file, JournalKind::Editing, QStringLiteral("# kept show\n"),
                         now.addSecs(-60))
                .ok);
    QVERIFY(killed.write(killed.newName(), QString(), JournalKind::Editing, QStringLiteral("kept untitled"), now)
                .ok);

    if (opened)
        script.openAnswers << file;
    auto window = makeWindow(script);
    if (opened)
        window->file_open();
    window->offer_unsaved_text(opened ? file : QString());
    const QString offered = opened ? QStringLiteral("show.kvc") : QStringLiteral("Untitled");
    const QString text = barText(*window, QStringLiteral("recovery"));
    QVERIFY2(text.startsWith(QStringLiteral("The unsaved text of %1 from ").arg(offered)), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("was kept when the program ended. "
                                          "File > Restore Unsaved Text... lists 1 more.")),
             qPrintable(text));

    QVERIFY(pressBarButton(*window, QStringLiteral("recovery"), button));
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("recovery")));
    const QString kept = opened ? QStringLiteral("# kept show\n") : QStringLiteral("kept untitled");
    if (button == QLatin1String("&Discard")) {
        QCOMPARE(window->editor->toPlainText(), QString());
        QCOMPARE(entryLines(Journal()), QStringList{"editing|show.kvc|# kept show\n"});
        return;
    }
    QCOMPARE(window->editor->toPlainText(), kept);
    QCOMPARE(window->path, opened ? file : QString());
    QVERIFY(window->editor->document()->isModified());
    // Taken: now this window's, and no longer an ended run's.
    window->keep_unsaved_text();
    int own = 0;
    for (const JournalEntry &entry : Journal().entries()) {
        if (entry.owner == JournalOwner::self()) {
            ++own;
            QCOMPARE(Journal().read(entry).text, kept);
        }
    }
    QCOMPARE(own, 1);
    QCOMPARE(int(Journal().endedEntries().size()), 1);
    // Saved, it leaves the journal.
    script.saveAnswers << dir.filePath(QStringLiteral("saved.kvc"));
    window->file_save();
    window->keep_unsaved_text();
    QCOMPARE(int(Journal().entries().size()), 1);
    QCOMPARE(fileBytes(opened ? file : dir.filePath(QStringLiteral("saved.kvc"))), kept.toUtf8());
}

void JournalWindowTest::runningWindowsKeepTheirText()
{
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(other.waitForStarted());
    Journal theirs(Journal::defaultFolder(), JournalOwner::ofProcess(other.processId()));
    QVERIFY(theirs.write(theirs.newName(), QString(), JournalKind::Editing, QStringLiteral("theirs")).ok);

    auto window = makeWindow(script);
    window->offer_unsaved_text();
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("recovery")));

    // Listed, but not to be chosen.
    bool checked = false;
    QTimer::singleShot(0, this, [&checked] {
        auto *dialog = qobject_cast<RestoreDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("entries"));
        QCOMPARE(list->topLevelItemCount(), 1);
        QVERIFY(list->topLevelItem(0)->text(0).endsWith(QStringLiteral("(open in another window)")));
        QVERIFY(!(list->topLevelItem(0)->flags() & Qt::ItemIsSelectable));
        checked = true;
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
    QVERIFY(killed.write(killed.newName(), QStringLiteral("/shows/old.kvc"), JournalKind::PutAside,
                         QStringLiteral("old line 1\nold line 2"),
                         QDateTime::currentDateTimeUtc().addDays(-3))
                .ok);
    auto window = makeWindow(script);
    QTest::keyClicks(window->editor, QStringLiteral("first"));
    window->file_new();
    QTest::keyClicks(window->editor, QStringLiteral("second"));
    window->keep_unsaved_text();

    // The list: this run's text put aside and the older one, not the text
    // in the editor. Discard the older one, restore the other.
    QStringList rows;
    QTimer::singleShot(0, this, [&rows] {
        auto *dialog = qobject_cast<RestoreDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("entries"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = list->topLevelItem(i);
            rows << item->text(0) + QLatin1Char('|') + item->text(2) + QLatin1Char('|') + item->text(3);
        }
        list->setCurrentItem(list->topLevelItem(1));
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == QLatin1String("&Discard"))
                button->click();
        }
        list->setCurrentItem(list->topLevelItem(0));
        for (QPushButton *button : buttons) {
            if (button->text() == QLatin1String("&Restore"))
                button->click();
        }
    });
    window->file_restore_unsaved();
    QCOMPARE(rows, (QStringList{"Untitled|put aside|first", "old.kvc|put aside|old line 1 \u21b5 old line 2"}));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("first"));
    // "second" was put aside in turn, and offered back.
    QCOMPARE(barText(*window, QStringLiteral("putaside")),
             QStringLiteral("The unsaved text of Untitled was put aside."));
    window->keep_unsaved_text();
    QCOMPARE(entryLines(Journal()), (QStringList{"aside|Untitled|second", "editing|Untitled|first"}));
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
    QVERIFY2(line->text().startsWith(QStringLiteral("Unsaved text cannot be kept: [Errno 20]")),
             qPrintable(line->text()));
    // Editing goes on, and New still puts the text aside, in memory.
    QTest::keyClicks(window->editor, QStringLiteral(" on"));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("typed on"));
    window->file_new();
    QVERIFY(pressBarButton(*window, QStringLiteral("putaside"), QStringLiteral("&Restore")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("typed on"));
    // Once the folder can be made, the line goes.
    QVERIFY(QFile::remove(state->filePath(QStringLiteral("korvane-configurator"))));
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
    QVERIFY(QFile::rename(file, file + QStringLiteral(".old")));
    QVERIFY(QFile::rename(file + QStringLiteral(".new"), file));
    QTRY_COMPARE(barText(*window, QStringLiteral("diskchange")), QStringLiteral("show.kvc changed on disk"));
    QVERIFY(pressBarButton(*window, QStringLiteral("diskchange"), QStringLiteral("&Reload")));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("# theirs, longer\n"));

    // And once more, in place this time.
    QTest::qWait(50);
    QVERIFY(writeBytes(file, "# theirs again\n"));
    QTRY_COMPARE(barText(*window, QStringLiteral("diskchange")), QStringLiteral("show.kvc changed on disk"));
    // Our own save says nothing.
    window->file_save();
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
    QVERIFY(writeBytes(file, "# theirs\n"));
    // Save writes without a question; their version is kept first.
    window->file_save();
    QCOMPARE(fileBytes(file), QByteArray("2->t1:3\n# mine\n"));
    window->keep_unsaved_text();
    QCOMPARE(entryLines(Journal()), QStringList{"disk|show.kvc|# theirs\n"});
    // Saved again, unchanged on disk since: nothing more is kept.
    QTest::keyClicks(window->editor, QStringLiteral("x"));
    window->file_save();
    window->keep_unsaved_text();
    QCOMPARE(entryLines(Journal()), QStringList{"disk|show.kvc|# theirs\n"});
}

void JournalWindowTest::mirrorFollowsEveryEdit()
{
    // The window's own editor, highlighting and error marks included: their
    // formatting changes the contents too.
    auto window = makeWindow(script);
    QPlainTextEdit *editor = window->editor;
    TextMirror mirror(editor->document());
    QStringList steps;
    auto check = [&](const QString &step) {
        steps << step;
        QCOMPARE(mirror.text(), editor->toPlainText());
    };
    QTest::keyClicks(editor, QStringLiteral("2->t1:3"));
    check(QStringLiteral("typed"));
    editor->insertPlainText(QStringLiteral("\n3<-t1:2@Play\r\n# \u00e9t\u00e9\u00a0x\u2028y\u2029z\n"));
    check(QStringLiteral("pasted lines"));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(3);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    check(QStringLiteral("removed across lines"));
    cursor.setPosition(2);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral("AB\nCD"));
    check(QStringLiteral("replaced"));
    editor->undo();
    check(QStringLiteral("undone"));
    editor->undo();
    check(QStringLiteral("undone twice"));
    editor->redo();
    check(QStringLiteral("redone"));
    QVERIFY(window->verify() != decltype(window->verify())());
    check(QStringLiteral("verified (error mark)"));
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    check(QStringLiteral("all deleted"));
    editor->setPlainText(QStringLiteral("new\ntext"));
    check(QStringLiteral("a whole new text"));
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("end"));
    check(QStringLiteral("typed at the end"));
    editor->clear();
    check(QStringLiteral("cleared"));
}

void JournalWindowTest::leftBackupsAreOffered_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("restored") << QStringLiteral("&Restore");
    QTest::newRow("discarded") << QStringLiteral("&Discard");
}

void JournalWindowTest::leftBackupsAreOffered()
{
    QFETCH(QString, button);
    // A save cut off half way: new text followed by old, and the old text
    // in a backup beside the file.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    const QString backup = dir.filePath(QStringLiteral("show.kvc.backup-a1B2c3"));
    QVERIFY(writeBytes(file, "# new te# old text\n"));
    QVERIFY(writeBytes(backup, "# old text\n"));
    script.openAnswers << file;
    auto window = makeWindow(script);
    window->file_open();
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("# new te# old text\n"));
    const QString text = barText(*window, QStringLiteral("leftbackup"));
    QVERIFY2(text.startsWith(QStringLiteral("A save of show.kvc was cut off on ")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("the file may hold neither its old text nor the new one. "
                                          "Its old text (11 bytes) was kept in %1.").arg(backup)),
             qPrintable(text));

    QVERIFY(pressBarButton(*window, QStringLiteral("leftbackup"), button));
    QVERIFY(!window->messagebars->shownBar(QStringLiteral("leftbackup")));
    if (button == QLatin1String("&Discard")) {
        QVERIFY(!QFile::exists(backup));
        QCOMPARE(window->editor->toPlainText(), QStringLiteral("# new te# old text\n"));
        return;
    }
    // The old text, unsaved: the backup stays until it is saved.
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("# old text\n"));
    QCOMPARE(window->path, file);
    QVERIFY(window->editor->document()->isModified());
    QVERIFY(QFile::exists(backup));
    window->file_save();
    QCOMPARE(fileBytes(file), QByteArray("# old text\n"));
    QVERIFY(!QFile::exists(backup));
}

QTEST_MAIN(JournalWindowTest)
#include "tst_journal_window.moc"
