/*
 * Tests the edit menu, comment toggle, find dialog, line wrap and zoom of a MainWindow by
 * triggering its real menu actions and reading back the widgets. Qt Test builds a fresh window
 * before each test function and each data row and destroys it afterwards, so edits, open dialogs
 * and font sizes don't carry over. A typical test fills the editor, places a selection, triggers
 * an action looked up by object name, then compares text, cursor and messages. Searches go through
 * a small struct of widget pointers taken from a newly opened dialog, so several dialogs can be
 * driven side by side.
 */
#include "windowharness.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <memory>

namespace {

// The first setPosition() moves both ends of the cursor, and the second moves only the position
// because of KeepAnchor. An anchor above the position gives an upward selection: 4 and 0 select
// characters 0 to 4 with the cursor at 0. Equal values just place the cursor.
void select(QPlainTextEdit *edit, int anchor, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

// Holds plain pointers to widgets owned by the dialog, which is itself a child of the main window.
// They are valid only until that window is destroyed in cleanup().
struct FindDialog {
    QDialog *window;
    QLineEdit *input;
    QPushButton *button;
    QLabel *message;

    // Replaces whatever was typed before, then clicks. The click is delivered synchronously, so
    // callers can check the selection and message as soon as this returns.
    void search(const QString &text)
    {
        input->setText(text);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

} // namespace

// Qt Test runs the private slots as tests, except init() and cleanup(), which wrap each run, and
// the _data() slots, which supply rows to the test of the same name. Renaming one of such a pair
// without the other leaves QFETCH without its columns.
class TestEditing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editMenuEntries();
    void editorCommandsIgnoreConsoleFocus();
    void commentToggle_data();
    void commentToggle();
    void findDialog();
    void findText_data();
    void findText();
    void findStepsThroughMatchesAndWraps();
    void findDialogsReportInTheirOwnLine();
    void wrapToggle();
    void zoom_data();
    void zoom();

private:
    QAction *entry(const char *name) const;
    FindDialog openFindDialog();

    // Declared before the window and therefore destroyed after it. Unlike the window, this one
    // object serves every test in the class.
    DialogScript script;
    std::unique_ptr<MainWindow> window;
};

void TestEditing::init()
{
    window = makeWindow(script);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestEditing::cleanup()
{
    // Also runs after a failed test. Deleting the window deletes its child dialogs too, so a test
    // doesn't need to close those it opened.
    window.reset();
}

// Stops the whole program on an unknown name instead of returning null, so callers can use the
// result unchecked. QVERIFY can't be used here, as it returns without a value on failure.
QAction *TestEditing::entry(const char *name) const
{
    auto *action = window->findChild<QAction *>(QLatin1String(name));
    if (!action)
        qFatal("no action named %s", name);
    return action;
}

// Finds the new dialog by comparing the window's direct children before and after the trigger,
// because earlier dialogs share the same object name. It relies on trigger() returning while the
// dialog is still open.
FindDialog TestEditing::openFindDialog()
{
    const auto before = window->findChildren<QDialog *>(QStringLiteral("find_window"),
                                                        Qt::FindDirectChildrenOnly);
    entry("find_action")->trigger();
    const auto after = window->findChildren<QDialog *>(QStringLiteral("find_window"),
                                                       Qt::FindDirectChildrenOnly);
    // The empty braces set all pointers to null, which the checks below depend on.
    FindDialog dialog{};
    for (QDialog *candidate : after) {
        if (!before.contains(candidate))
            dialog.window = candidate;
    }
    if (!dialog.window)
        qFatal("Find did not open a new dialog");
    // These lookups match by type alone, so they rely on the dialog having a single line edit,
    // push button and label.
    dialog.input = dialog.window->findChild<QLineEdit *>();
    dialog.button = dialog.window->findChild<QPushButton *>();
    dialog.message = dialog.window->findChild<QLabel *>();
    if (!dialog.input || !dialog.button || !dialog.message)
        qFatal("Find text dialog lacks its input, button or message line");
    return dialog;
}

void TestEditing::editMenuEntries()
{
    struct Entry {
        const char *text;
        const char *shortcut;
        const char *name;
    };
    // A null text stands for a separator.
    const Entry expected[] = {
        {"Undo", "Ctrl+Z", "undo_action"},
        {"Redo", "Ctrl+Y", "redo_action"},
        {nullptr, nullptr, nullptr},
        {"Cut", "Ctrl+X", "cut_action"},
        {"Copy", "Ctrl+C", "copy_action"},
        {"Paste", "Ctrl+V", "paste_action"},
        {nullptr, nullptr, nullptr},
        {"Comment/Uncomment", "Ctrl+/", "comment_action"},
        {nullptr, nullptr, nullptr},
        {"Select all", "Ctrl+A", "select_action"},
        {"Find", "Ctrl+F", "find_action"},
        {"Wrap text to window", "Alt+Z", "wrap_action"},
        {nullptr, nullptr, nullptr},
        {"Increase font size", "Ctrl++", "zoom_in_action"},
        {"Decrease font size", "Ctrl+-", "zoom_out_action"},
        {nullptr, nullptr, nullptr},
        {"Find Next", "F3", "find_next_action"},
        {"Find Previous", "Shift+F3", "find_previous_action"},
        {"Replace...", "Ctrl+H", "replace_action"},
        {"Go to Line...", "Ctrl+L", "goto_line_action"},
        {nullptr, nullptr, nullptr},
        {"Next Problem", "F8", "next_problem_action"},
        {"Previous Problem", "Shift+F8", "previous_problem_action"},
        {"Use Suggested Name", "Ctrl+.", "apply_suggestion_action"},
        {"Problems List", "", "problems_action"},
        {nullptr, nullptr, nullptr},
        {"Pa&nes", "", "panes_menu"},
    };

    QVERIFY(window->edit_menu);
    QCOMPARE(window->edit_menu->title(), QStringLiteral("&Edit"));
    const QList<QAction *> actions = window->edit_menu->actions();
    // Must come before the loop: a failed QCOMPARE leaves the test, so expected[i] is never read
    // past its end.
    QCOMPARE(actions.size(), int(std::size(expected)));
    for (int i = 0; i < actions.size(); ++i) {
        QAction *action = actions.at(i);
        const Entry &want = expected[i];
        if (!want.text) {
            QVERIFY2(action->isSeparator(), qPrintable(QString::number(i)));
            continue;
        }
        QCOMPARE(action->text(), QLatin1String(want.text));
        // PortableText keeps the shortcut text the same on every platform and in every language.
        // An entry without a shortcut gives an empty string.
        QCOMPARE(action->shortcut().toString(QKeySequence::PortableText),
                 QLatin1String(want.shortcut));
        QCOMPARE(action->objectName(), QLatin1String(want.name));
        // A submenu's entry belongs to the submenu, which belongs to the window.
        QCOMPARE(action->menu() ? action->menu()->parent() : action->parent(), window.get());
        QVERIFY(action->isEnabled());
        // Compares two booleans, so it also fails if any entry other than these two is checkable.
        QCOMPARE(action->isCheckable(),
                 action->objectName() == QLatin1String("wrap_action")
                     || action->objectName() == QLatin1String("problems_action"));
    }
    QVERIFY(entry("wrap_action")->isChecked());
}

void TestEditing::editorCommandsIgnoreConsoleFocus()
{
    QPlainTextEdit *editor = window->editor;
    QPlainTextEdit *console = window->console;
    editor->setPlainText(QStringLiteral("alpha beta"));
    // Characters 6 to 10 are "beta". The console gets a different text and selection, so a command
    // that went to the focused pane would show up as "log".
    select(editor, 6, 10);
    console->setPlainText(QStringLiteral("log"));
    console->selectAll();
    window->activateWindow();
    // A widget has keyboard focus only in an active window, so the focus check below needs this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    console->setFocus();
    QTRY_VERIFY(console->hasFocus());

    entry("copy_action")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("beta"));
    entry("cut_action")->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("alpha "));
    select(editor, 0, 0);
    entry("paste_action")->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("betaalpha "));
    // setPlainText() cleared the undo history, leaving two steps: the cut and the paste. The first
    // undo takes back the paste and the second the cut, so the single redo repeats only the cut.
    entry("undo_action")->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("alpha "));
    entry("undo_action")->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("alpha beta"));
    entry("redo_action")->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("alpha "));
    entry("select_action")->trigger();
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("alpha "));

    QCOMPARE(console->toPlainText(), QStringLiteral("log"));
    QCOMPARE(console->textCursor().selectedText(), QStringLiteral("log"));
    QVERIFY(console->hasFocus());
}

void TestEditing::commentToggle_data()
{
    // Positions count characters from 0, with a line break as one. In "a\n#b" the range 0 to 4
    // therefore covers the whole text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two whole lines") << "a\n#b" << 0 << 4 << "#a\nb";
    QTest::newRow("selected upwards") << "a\n#b" << 4 << 0 << "#a\nb";
    QTest::newRow("mixed lines flip each") << "#a\nb\n#c\nd" << 0 << 9 << "a\n#b\nc\n#d";
    // On the first line the mark goes where the selection starts, not at the start of the line.
    QTest::newRow("starts mid-line") << "ab cd\nef\ngh" << 3 << 11 << "ab #cd\n#ef\n#gh";
    // Position 4 is just before "c", so no character of that line is selected and it stays as it
    // is.
    QTest::newRow("ends at a line start") << "a\nb\nc" << 0 << 4 << "#a\n#b\nc";
    QTest::newRow("ends inside a line") << "a\nbcd\ne" << 0 << 4 << "#a\n#bcd\ne";
    QTest::newRow("empty line") << "a\n\nb" << 0 << 4 << "#a\n#\n#b";
    // Only a mark at the very start counts as a comment, so an indented one gets a second mark in
    // front.
    QTest::newRow("blanks before the mark") << "  #a\n\t#b" << 0 << 8 << "#  #a\n#\t#b";
    QTest::newRow("two marks lose one") << "##a\n##" << 0 << 6 << "#a\n#";
    QTest::newRow("line separator inside a line")
        << QStringLiteral("a\u2028#b\nc") << 0 << 6 << "#a\nb\n#c";
    // The form feed stays in the text but splits it for the toggle: "a" gains a mark while "#b"
    // loses its own.
    QTest::newRow("form feed inside a line") << "a\f#b\nc" << 0 << 6 << "#a\fb\n#c";
    QTest::newRow("nothing selected") << "a\nb" << 1 << 1 << "a\nb";
}

void TestEditing::commentToggle()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, expected);

    QPlainTextEdit *editor = window->editor;
    editor->setPlainText(text);
    // The pane's plain text shows a line separator as a line feed.
    const QString before = editor->toPlainText();
    select(editor, anchor, position);

    entry("comment_action")->trigger();
    QCOMPARE(editor->toPlainText(), expected);
    QVERIFY(!editor->textCursor().hasSelection());
    // The cursor ends up after the same character as the lower end of the selection, shifted by
    // the marks added or removed. In "starts mid-line" the text grows from 11 to 14 characters, so
    // 11 becomes 14; in "two marks lose one" 6 becomes 4.
    QCOMPARE(editor->textCursor().position(),
             std::max(anchor, position) + int(expected.size() - text.size()));

    // Nothing is selected any more, so a second toggle has nothing to do.
    entry("comment_action")->trigger();
    QCOMPARE(editor->toPlainText(), expected);

    // The whole toggle is one edit.
    entry("undo_action")->trigger();
    QCOMPARE(editor->toPlainText(), before);
}

void TestEditing::findDialog()
{
    const FindDialog first = openFindDialog();
    QCOMPARE(first.window->windowTitle(), QStringLiteral("Find text"));
    QVERIFY(first.window->isVisible());
    QVERIFY(!first.window->isModal());
    QCOMPARE(first.window->parent(), window.get());
    QCOMPARE(first.button->text(), QStringLiteral("Search"));
    QVERIFY(first.button->isDefault());
    QVERIFY(first.input->text().isEmpty());
    QVERIFY(first.message->text().isEmpty());
    QCOMPARE(first.message->styleSheet(), QStringLiteral("color: red"));
    // The window's label pointer follows the dialog opened last, as the check after the second
    // dialog shows.
    QCOMPARE(window->message_label, first.message);

    // Enter in the line edit presses Search.
    window->editor->setPlainText(QStringLiteral("abc"));
    first.input->setText(QStringLiteral("zz"));
    QTest::keyClick(first.input, Qt::Key_Return);
    QCOMPARE(first.message->text(), QStringLiteral("'zz' not found."));
    QVERIFY(first.window->isVisible());

    // Every use opens a new dialog, even while another is open.
    const FindDialog second = openFindDialog();
    QVERIFY(second.window != first.window);
    QVERIFY(first.window->isVisible());
    QVERIFY(second.input->text().isEmpty());
    QCOMPARE(window->message_label, second.message);
}

void TestEditing::findText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("foundStart");
    QTest::addColumn<int>("foundEnd");
    QTest::addColumn<QString>("message");

    QTest::newRow("forward from the cursor") << "ab ab ab" << 1 << 1 << "ab" << 3 << 5 << "";
    // The search goes on from the end of the selection at 5, so it finds the match at 6 and not
    // the selected one again.
    QTest::newRow("from the end of the selection") << "ab ab ab" << 3 << 5 << "ab" << 6 << 8 << "";
    QTest::newRow("any case, inside a word") << "x\nPlayStop" << 0 << 0 << "play" << 2 << 6 << "";
    // As a pattern "." would match at 0; taken literally it is found only at 5.
    QTest::newRow("literally") << "axb a.b" << 0 << 0 << "." << 5 << 6 << "";
    // Nothing follows position 5, so the search wraps round to the start.
    QTest::newRow("only before the cursor") << "ab cd" << 5 << 5 << "ab" << 0 << 2 << "";
    QTest::newRow("only match already selected") << "ab cd" << 0 << 2 << "ab" << 0 << 2 << "";
    // A failed search leaves the selection as it was, and an empty search text counts as a failed
    // one.
    QTest::newRow("not found") << "abc" << 1 << 2 << "xyz" << 1 << 2 << "'xyz' not found.";
    QTest::newRow("empty search text") << "abc" << 1 << 2 << "" << 1 << 2 << "'' not found.";
}

void TestEditing::findText()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, search);
    QFETCH(int, foundStart);
    QFETCH(int, foundEnd);
    QFETCH(QString, message);

    QPlainTextEdit *editor = window->editor;
    editor->setPlainText(text);
    select(editor, anchor, position);
    FindDialog dialog = openFindDialog();

    dialog.search(search);
    QCOMPARE(editor->textCursor().selectionStart(), foundStart);
    QCOMPARE(editor->textCursor().selectionEnd(), foundEnd);
    QCOMPARE(editor->toPlainText(), text);
    QCOMPARE(dialog.message->text(), message);
}

void TestEditing::findStepsThroughMatchesAndWraps()
{
    QPlainTextEdit *editor = window->editor;
    editor->setPlainText(QStringLiteral("Play x\nPlayStop\nplay"));
    select(editor, 0, 0);
    FindDialog dialog = openFindDialog();

    dialog.search(QStringLiteral("nothing"));
    QCOMPARE(dialog.message->text(), QStringLiteral("'nothing' not found."));

    // "play" occurs at 0, 7 and 16 in any case, then the search wraps to 0. The failed search
    // before it must leave the cursor at 0 for the first hit to be there.
    const int starts[] = {0, 7, 16, 0, 7};
    for (int start : starts) {
        dialog.search(QStringLiteral("play"));
        QCOMPARE(editor->textCursor().selectionStart(), start);
        QCOMPARE(editor->textCursor().selectionEnd(), start + 4);
        QVERIFY(dialog.message->text().isEmpty());
    }
}

void TestEditing::findDialogsReportInTheirOwnLine()
{
    window->editor->setPlainText(QStringLiteral("abc"));
    FindDialog first = openFindDialog();
    FindDialog second = openFindDialog();

    // The second dialog was opened last, so the window's label pointer is on its message line. The
    // first dialog must still write to its own.
    first.search(QStringLiteral("one"));
    QCOMPARE(first.message->text(), QStringLiteral("'one' not found."));
    QVERIFY(second.message->text().isEmpty());

    second.search(QStringLiteral("two"));
    QCOMPARE(second.message->text(), QStringLiteral("'two' not found."));
    QCOMPARE(first.message->text(), QStringLiteral("'one' not found."));

    // A successful search clears the message of the dialog that ran it and leaves the other's
    // standing.
    first.search(QStringLiteral("b"));
    QVERIFY(first.message->text().isEmpty());
    QCOMPARE(second.message->text(), QStringLiteral("'two' not found."));
}

void TestEditing::wrapToggle()
{
    QAction *wrap = entry("wrap_action");
    QCOMPARE(window->editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(wrap->isChecked());

    wrap->trigger();
    QCOMPARE(window->editor->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(!wrap->isChecked());

    wrap->trigger();
    QCOMPARE(window->editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(wrap->isChecked());
    QCOMPARE(window->console->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

void TestEditing::zoom_data()
{
    // Each "+" is one "Increase font size", each "-" one "Decrease font size".
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("pointSize");

    // Rows count from the starting size of 11 points: "+++-" gives 11 + 3 - 1 = 13, and ten
    // decreases reach 1.
    QTest::newRow("one increase") << "+" << 12;
    QTest::newRow("three up, one down") << "+++-" << 13;
    QTest::newRow("down to the smallest") << "----------" << 1;
    QTest::newRow("not below the smallest") << "---------------" << 1;
    // Decreases past the smallest size aren't remembered, so one increase goes straight from 1 to
    // 2.
    QTest::newRow("up again from the smallest") << "------------+" << 2;
}

void TestEditing::zoom()
{
    QFETCH(QString, steps);
    QFETCH(int, pointSize);

    // Checks the size that the expected values in the rows are based on.
    QCOMPARE(window->editor->font().pointSize(), 11);
    for (QChar step : steps)
        entry(step == QLatin1Char('+') ? "zoom_in_action" : "zoom_out_action")->trigger();
    QCOMPARE(window->editor->font().pointSize(), pointSize);
    QCOMPARE(window->console->font().pointSize(), 11);
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestEditing)
#include "tst_editing.moc"
