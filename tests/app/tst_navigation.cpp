// Go to Line, Find Next and Find Previous, Replace, Open Recent and Examples.
#include "windowharness.h"

#include "recentfiles.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>

namespace {

// Set before the application exists, so that every QSettings of this
// process writes here and never into the user's settings.
QString settingsHome;

// The path follows the Unix layout of QSettings: the configuration home, a folder for the
// organisation, then the application's name with .conf. It is built on each call, so it is right
// only after main has filled settingsHome.
QString settingsFile()
{
    return settingsHome + QStringLiteral("/korvane/korvane-configurator.conf");
}

} // namespace

// QTest runs init before and cleanup after each test function and each data row, so every run has
// its own window, no scripted answers and an emptied recent list. The temporary directory lasts as
// long as the object, which is why the tests give their files different names.
class NavigationTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gotoLine_data();
    void gotoLine();
    void gotoLineCancelled();
    void findNextAndPrevious();
    void findNextWithoutTextOpensFind();
    void replaceOneAtATime();
    void replaceAllIsOneUndoStep();
    void replaceAllWithTheTextItself();
    void recentList_data();
    void recentList();
    void recentFilesKeptAcrossRestart();
    void missingRecentFileGreyed();
    void clearRecent();
    void examplesListed();
    void exampleOpensUntitled();

private:
    std::unique_ptr<MainWindow> makeNavigationWindow();
    QAction *entry(const char *name) const;
    QList<QAction *> recentEntries() const;
    QDialog *replaceDialog() const;

    // The script and the two line lists are declared before the window and so are destroyed after
    // it. The window's askLine callback holds this and writes to those lists, so they must outlive
    // it.
    DialogScript script;
    // Handed out from the front, one for each time a line is asked for; when none is left the
    // answer is 0.
    QList<int> lineAnswers;
    // One pair for each time a line was asked for: the cursor's line, then the last line, both
    // counted from 1.
    QList<QPair<int, int>> lineAsked;
    std::unique_ptr<MainWindow> window;
    QTemporaryDir files;
};

// Serves init and the restart test alike, so a second window in the same test goes on using the
// same script and the same line lists as the first.
std::unique_ptr<MainWindow> NavigationTest::makeNavigationWindow()
{
    MainWindow::Seams seams;
    // Stands in for the Go to Line dialog, which would block the test waiting for a user. Lines
    // count from 1, so 0 can mean that nobody chose a line; gotoLineCancelled relies on this by
    // leaving the answers empty.
    seams.askLine = [this](QWidget *, int current, int last) {
        lineAsked.append({current, last});
        return lineAnswers.isEmpty() ? 0 : lineAnswers.takeFirst();
    };
    return makeWindow(script, seams);
}

void NavigationTest::init()
{
    script = DialogScript();
    lineAnswers.clear();
    lineAsked.clear();
    // The stored list is emptied before the window is built, so that a menu filled during
    // construction cannot take up files from an earlier test.
    QFile::remove(settingsFile());
    kvc::setRecentFiles({});
    window = makeNavigationWindow();
    // The tests click on widgets and compare rectangles in the viewport, which needs a window that
    // is really shown. If this fails in init, QTest skips the test function.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void NavigationTest::cleanup()
{
    // Destroys the window while the script and the lists are still there. A restart test that
    // stopped between its two windows leaves a null pointer here, and resetting that does nothing.
    window.reset();
}

// Finds the action by object name anywhere below the window. A wrong name ends the whole run
// through qFatal, since QVERIFY returns without a value and cannot be used in a function that has
// a result.
QAction *NavigationTest::entry(const char *name) const
{
    auto *action = window->findChild<QAction *>(QLatin1String(name));
    if (!action)
        qFatal("no action named %s", name);
    return action;
}

QList<QAction *> NavigationTest::recentEntries() const
{
    auto *menu = window->findChild<QMenu *>(QStringLiteral("recent_menu"));
    if (!menu)
        qFatal("no Open Recent menu");
    // The menu is never popped up here, so the signal is emitted by hand to let whatever is
    // connected to it bring the entries up to date. Pointers from an earlier call may be stale
    // after this.
    emit menu->aboutToShow();
    QList<QAction *> entries;
    const QList<QAction *> all = menu->actions();
    for (QAction *action : all) {
        // File entries carry their path as data. Actions without one, such as separators, are left
        // out, so sizes and indexes in the tests count files only.
        if (!action->data().toString().isEmpty())
            entries << action;
    }
    return entries;
}

// Null as long as no such dialog exists, so the tests call it after triggering replace_action.
QDialog *NavigationTest::replaceDialog() const
{
    return window->findChild<QDialog *>(QStringLiteral("replace_window"));
}

void NavigationTest::gotoLine_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("block");
    QTest::newRow("first") << 1 << 0;
    QTest::newRow("middle") << 250 << 249;
    QTest::newRow("last") << 400 << 399;
}

void NavigationTest::gotoLine()
{
    QFETCH(int, answer);
    QFETCH(int, block);
    QStringList lines;
    // The leading number stays between 2 and 201: i = 199 gives 201, and i = 200 starts again at
    // 2. The number of lines is what matters here, so that the last one lies well below the first
    // screen.
    for (int i = 1; i <= 400; ++i)
        lines << QStringLiteral("%1->t1:5").arg(i % 200 + 2);
    window->editor->setPlainText(lines.join(QLatin1Char('\n')));
    QTextCursor start(window->editor->document()->findBlockByNumber(9));
    start.movePosition(QTextCursor::EndOfBlock);
    window->editor->setTextCursor(start);

    lineAnswers << answer;
    QCOMPARE(entry("goto_line_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    entry("goto_line_action")->trigger();
    // Asked with the cursor's line and the number of lines.
    QCOMPARE(lineAsked, (QList<QPair<int, int>>{{10, 400}}));
    const QTextCursor cursor = window->editor->textCursor();
    QCOMPARE(cursor.blockNumber(), block);
    // Both rectangles are in viewport coordinates. The one of the cursor must lie wholly inside,
    // so a jump that moves the cursor without scrolling fails for the far lines.
    QCOMPARE(cursor.positionInBlock(), 0);
    // The line is in view.
    const QRect shown = window->editor->cursorRect();
    QVERIFY(window->editor->viewport()->rect().contains(shown));
}

void NavigationTest::gotoLineCancelled()
{
    window->editor->setPlainText(QStringLiteral("a\nb\nc"));
    QTextCursor cursor(window->editor->document());
    // Position 3 lies behind the b, at the end of the second line. It is neither the start of the
    // text nor the start of a line, so any jump would change it.
    cursor.setPosition(3);
    window->editor->setTextCursor(cursor);
    entry("goto_line_action")->trigger();
    QCOMPARE(lineAsked.size(), 1);
    QCOMPARE(window->editor->textCursor().position(), 3);
}

void NavigationTest::findNextAndPrevious()
{
    window->editor->setPlainText(QStringLiteral("4<-t1:3@Play\n5<-t1:3@PlayStop\n6<-t2:3@play"));
    window->editor->moveCursor(QTextCursor::Start);
    // Sets the text that Find Next and Find Previous go on with. The lower case finds the capital
    // Play at position 8, right behind "4<-t1:3@".
    window->find_text(QStringLiteral("play"));
    QCOMPARE(window->editor->textCursor().selectionStart(), 8);

    QCOMPARE(entry("find_next_action")->shortcut(), QKeySequence(QStringLiteral("F3")));
    QCOMPARE(entry("find_previous_action")->shortcut(), QKeySequence(QStringLiteral("Shift+F3")));
    // The first line has 12 characters and a line feed, the second 16 and a line feed, and the
    // match starts 8 characters into each line. That gives 21 for the second match and 13 + 17 + 8
    // = 38 for the third.
    const int second = 13 + 8;
    const int third = 13 + 17 + 8;
    entry("find_next_action")->trigger();
    QCOMPARE(window->editor->textCursor().selectionStart(), second);
    entry("find_next_action")->trigger();
    QCOMPARE(window->editor->textCursor().selectionStart(), third);
    // Round the end, as Find does.
    entry("find_next_action")->trigger();
    QCOMPARE(window->editor->textCursor().selectionStart(), 8);
    // Backwards, and round the start to the last match.
    entry("find_previous_action")->trigger();
    QCOMPARE(window->editor->textCursor().selectionStart(), third);
    entry("find_previous_action")->trigger();
    QCOMPARE(window->editor->textCursor().selectionStart(), second);
    // The selection holds the word as the document spells it, not as it was searched for.
    QCOMPARE(window->editor->textCursor().selectedText(), QStringLiteral("Play"));

    // A text that is not there leaves the selection and says so.
    window->find_text(QStringLiteral("xyz"));
    entry("find_previous_action")->trigger();
    QCOMPARE(window->editor->textCursor().selectionStart(), second);
    QCOMPARE(window->status->currentMessage(), QStringLiteral("'xyz' not found."));
}

void NavigationTest::findNextWithoutTextOpensFind()
{
    // A new window has no text to look for yet. That no dialog exists beforehand shows that the
    // action created the one counted below.
    QVERIFY(window->findChildren<QDialog *>(QStringLiteral("find_window")).isEmpty());
    entry("find_next_action")->trigger();
    QCOMPARE(window->findChildren<QDialog *>(QStringLiteral("find_window")).size(), 1);
}

void NavigationTest::replaceOneAtATime()
{
    // Both words are two characters long, so replacing does not shift the later match: t1 stands
    // at 3 in the first line and at 13 + 3 = 16 in the second.
    window->editor->setPlainText(QStringLiteral("4<-t1:3@Play\n5<-t1:3@Play"));
    window->editor->moveCursor(QTextCursor::Start);
    QCOMPARE(entry("replace_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
    entry("replace_action")->trigger();
    QDialog *dialog = replaceDialog();
    QVERIFY(dialog && dialog->isVisible());
    dialog->findChild<QLineEdit *>(QStringLiteral("replace_find_input"))
        ->setText(QStringLiteral("t1"));
    dialog->findChild<QLineEdit *>(QStringLiteral("replace_with_input"))
        ->setText(QStringLiteral("ax"));
    auto *replace = dialog->findChild<QPushButton *>(QStringLiteral("replace_button"));
    // The first press finds, the second replaces that match and finds the next.
    QTest::mouseClick(replace, Qt::LeftButton);
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("4<-t1:3@Play\n5<-t1:3@Play"));
    QCOMPARE(window->editor->textCursor().selectionStart(), 3);
    QTest::mouseClick(replace, Qt::LeftButton);
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("4<-ax:3@Play\n5<-t1:3@Play"));
    QCOMPARE(window->editor->textCursor().selectionStart(), 16);
    // Replaces the second match and looks for another. None is left, even from the start of the
    // text, so the message in the dialog says so.
    QTest::mouseClick(replace, Qt::LeftButton);
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("4<-ax:3@Play\n5<-ax:3@Play"));
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("replace_message"));
    QCOMPARE(message->text(), QStringLiteral("'t1' not found."));
    // The Replace dialog is one: opening it again brings the same one back.
    entry("replace_action")->trigger();
    QCOMPARE(window->findChildren<QDialog *>(QStringLiteral("replace_window")).size(), 1);
}

void NavigationTest::replaceAllIsOneUndoStep()
{
    // The search ignores case and so meets Play, play and PLAY, the second of them in a comment
    // line. The last line has no match and must stay as it is.
    const QString before = QStringLiteral(
        "4<-t1:3@Play\n# play on\n5<-t2:3@PLAY[1,2]\n6<-t1:3@Stop");
    window->editor->setPlainText(before);
    entry("replace_action")->trigger();
    QDialog *dialog = replaceDialog();
    dialog->findChild<QLineEdit *>(QStringLiteral("replace_find_input"))
        ->setText(QStringLiteral("play"));
    dialog->findChild<QLineEdit *>(QStringLiteral("replace_with_input"))
        ->setText(QStringLiteral("Pause"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("replace_all_button")),
                      Qt::LeftButton);
    // The replacement goes in as typed, whatever the case of the match: PLAY becomes Pause, not
    // PAUSE.
    QCOMPARE(window->editor->toPlainText(),
             QStringLiteral("4<-t1:3@Pause\n# Pause on\n5<-t2:3@Pause[1,2]\n6<-t1:3@Stop"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("replace_message"))->text(),
             QStringLiteral("3 replaced."));
    window->editor->undo();
    QCOMPARE(window->editor->toPlainText(), before);
    // Setting the text cleared the undo history, so the replacement is all there was to undo. If
    // each match were a step of its own, two would still be left here.
    QVERIFY(!window->editor->document()->isUndoAvailable());
    window->editor->redo();
    QCOMPARE(window->editor->toPlainText(),
             QStringLiteral("4<-t1:3@Pause\n# Pause on\n5<-t2:3@Pause[1,2]\n6<-t1:3@Stop"));
}

void NavigationTest::replaceAllWithTheTextItself()
{
    // A replacement that holds the searched text ends after one pass.
    window->editor->setPlainText(QStringLiteral("t1,t1"));
    entry("replace_action")->trigger();
    QDialog *dialog = replaceDialog();
    dialog->findChild<QLineEdit *>(QStringLiteral("replace_find_input"))
        ->setText(QStringLiteral("t1"));
    // Both matches turn into "t1,t1", which makes four in the end. A search that went back into
    // the inserted text would find t1 there again and never finish.
    dialog->findChild<QLineEdit *>(QStringLiteral("replace_with_input"))
        ->setText(QStringLiteral("t1,t1"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("replace_all_button")),
                      Qt::LeftButton);
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("t1,t1,t1,t1"));
}

void NavigationTest::recentList_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("after");
    // Ten paths, /d/0.kvc to /d/9.kvc, newest first. Adding an eleventh puts it in front and drops
    // the last, so /d/9.kvc is gone.
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("/d/%1.kvc").arg(i);
    QTest::newRow("first") << QStringList() << "/d/a.kvc" << QStringList{"/d/a.kvc"};
    QTest::newRow("newest first") << QStringList{"/d/a.kvc"} << "/d/b.kvc"
                                  << QStringList{"/d/b.kvc", "/d/a.kvc"};
    // A file already in the list moves to the front instead of appearing twice; a and c keep their
    // order behind it.
    QTest::newRow("named once") << QStringList{"/d/a.kvc", "/d/b.kvc", "/d/c.kvc"} << "/d/b.kvc"
                                << QStringList{"/d/b.kvc", "/d/a.kvc", "/d/c.kvc"};
    QStringList eleventh = ten;
    eleventh.prepend(QStringLiteral("/d/new.kvc"));
    eleventh.removeLast();
    QTest::newRow("ten at most") << ten << "/d/new.kvc" << eleventh;
}

// Works on lists of strings alone. The paths name no existing files, and none are needed.
void NavigationTest::recentList()
{
    QFETCH(QStringList, before);
    QFETCH(QString, file);
    QFETCH(QStringList, after);
    QCOMPARE(kvc::withRecentFile(before, file), after);
}

void NavigationTest::recentFilesKeptAcrossRestart()
{
    QStringList written;
    // Twelve files are two more than the list holds. Each is put in front, because the last one
    // opened is listed first.
    for (int i = 1; i <= 12; ++i) {
        const QString file = files.filePath(QStringLiteral("doc%1.kvc").arg(i));
        QVERIFY(writeBytes(file, QByteArray("2->t1:3\n")));
        written.prepend(file);
        script.openAnswers << file;
        window->file_open();
    }
    // Saved under a new name, the document comes first.
    script.saveAnswers << files.filePath(QStringLiteral("saved"));
    window->file_saveas();
    written.prepend(files.filePath(QStringLiteral("saved.kvc")));
    // Leaves saved.kvc and doc12.kvc down to doc4.kvc; the three oldest have dropped out.
    written = written.mid(0, 10);

    QList<QAction *> entries = recentEntries();
    QCOMPARE(entries.size(), 10);
    // The digit behind the ampersand is the entry's key in the menu. The tenth entry takes 0, so
    // that each key stays a single digit.
    QCOMPARE(entries.first()->text(), QStringLiteral("&1 ") + written.first());
    QCOMPARE(entries.last()->text(), QStringLiteral("&0 ") + written.last());

    // The settings file holds the list for the next start.
    window.reset();
    QVERIFY(QFileInfo::exists(settingsFile()));
    // Opened by its path, so this also shows that the list went into the file under the temporary
    // home.
    QSettings stored(settingsFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("recentFiles")).toStringList(), written);

    window = makeNavigationWindow();
    entries = recentEntries();
    QStringList listed;
    for (QAction *action : qAsConst(entries))
        listed << action->data().toString();
    QCOMPARE(listed, written);

    // Choosing an entry opens that file.
    entries.at(3)->trigger();
    QCOMPARE(window->path, written.at(3));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("2->t1:3\n"));
    QCOMPARE(recentEntries().first()->data().toString(), written.at(3));
}

void NavigationTest::missingRecentFileGreyed()
{
    const QString kept = files.filePath(QStringLiteral("kept.kvc"));
    const QString gone = files.filePath(QStringLiteral("gone.kvc"));
    QVERIFY(writeBytes(kept, "3->t1:4"));
    QVERIFY(writeBytes(gone, "3->t1:5"));
    // The file opened last is listed first, so kept stands above gone.
    script.openAnswers << gone << kept;
    window->file_open();
    window->file_open();
    // The file disappears only after it was listed. The entry stays in its place and can no longer
    // be chosen.
    QVERIFY(QFile::remove(gone));
    const QList<QAction *> entries = recentEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0)->data().toString(), kept);
    QVERIFY(entries.at(0)->isEnabled());
    QCOMPARE(entries.at(1)->data().toString(), gone);
    QVERIFY(!entries.at(1)->isEnabled());
}

void NavigationTest::clearRecent()
{
    const QString file = files.filePath(QStringLiteral("one.kvc"));
    QVERIFY(writeBytes(file, "3->t1:4"));
    script.openAnswers << file;
    window->file_open();
    QCOMPARE(recentEntries().size(), 1);
    QAction *clear = window->findChild<QAction *>(QStringLiteral("clear_recent_action"));
    QVERIFY(clear && clear->isEnabled());
    clear->trigger();
    QVERIFY(recentEntries().isEmpty());
    QVERIFY(kvc::recentFiles().isEmpty());
    // Looked up afresh, because refilling the menu may have replaced the action and left the old
    // pointer dangling.
    clear = window->findChild<QAction *>(QStringLiteral("clear_recent_action"));
    QVERIFY(clear && !clear->isEnabled());
}

void NavigationTest::examplesListed()
{
    auto *menu = window->findChild<QMenu *>(QStringLiteral("examples_menu"));
    QVERIFY(menu && menu->isEnabled());
    QStringList names;
    const QList<QAction *> entries = menu->actions();
    for (const QAction *action : entries)
        names << action->text();
    // Sorted by name, so the comparison checks the order of the menu as well as its completeness.
    const QStringList onDisk = QDir(QStringLiteral(KVC_EXAMPLES_DIR))
                                   .entryList({QStringLiteral("*.kvc")}, QDir::Files, QDir::Name);
    QCOMPARE(names, onDisk);
    // An empty folder and an empty menu would agree with each other; these names make sure that
    // examples were really found.
    for (const char *expected : {"two-devices.kvc", "three-devices.kvc", "gallery.kvc"})
        QVERIFY2(names.contains(QLatin1String(expected)), expected);
    // Both submenus stand with Open..., before Save.
    const QList<QAction *> file = window->file_menu->actions();
    // Each index stays at -1 until its entry is met, so a missing one fails the chain of
    // comparisons below. Only the first separator counts, as it closes the group that Open...
    // belongs to.
    int open = -1, recent = -1, examples = -1, firstSeparator = -1;
    for (int i = 0; i < file.size(); ++i) {
        if (file.at(i)->text() == QLatin1String("Open..."))
            open = i;
        else if (file.at(i)->menu() == window->findChild<QMenu *>(QStringLiteral("recent_menu")))
            recent = i;
        else if (file.at(i)->menu() == menu)
            examples = i;
        else if (file.at(i)->isSeparator() && firstSeparator < 0)
            firstSeparator = i;
    }
    QVERIFY(open >= 0 && open < recent && recent + 1 == examples && examples < firstSeparator);
}

void NavigationTest::exampleOpensUntitled()
{
    auto *menu = window->findChild<QMenu *>(QStringLiteral("examples_menu"));
    QAction *three = nullptr;
    const QList<QAction *> entries = menu->actions();
    for (QAction *action : entries) {
        if (action->text() == QLatin1String("three-devices.kvc"))
            three = action;
    }
    QVERIFY(three);
    const QString source = QStringLiteral(KVC_EXAMPLES_DIR "/three-devices.kvc");
    // Read before the example is opened, so that any later write to the file shows up as a
    // difference.
    const QByteArray original = fileBytes(source);
    three->trigger();
    QCOMPARE(window->editor->toPlainText().toUtf8(), original);
    QVERIFY(window->path.isEmpty());
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));
    // Save asks for a name instead of writing into the examples.
    window->editor->appendPlainText(QStringLiteral("# mine"));
    // No name is scripted for this save; it is enough that one was asked for and that the example
    // kept its bytes.
    window->file_save();
    QCOMPARE(script.saveAsked, 1);
    QCOMPARE(fileBytes(source), original);
    // An example is no recent file.
    QVERIFY(recentEntries().isEmpty());
}

int main(int argc, char **argv)
{
    // Declared first and so removed last, after the application and the test are gone. QTEST_MAIN
    // cannot be used here, since it would build the application before the variable is set.
    QTemporaryDir home;
    settingsHome = home.path();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome));
    QApplication app(argc, argv);
    NavigationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_navigation.moc"
