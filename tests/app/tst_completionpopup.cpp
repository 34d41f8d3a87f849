// The completion list in the editor: where it opens by itself, Ctrl+Space,
// filtering while typing, Return and Tab, Escape, and device IDs; and the
// list sharing the editor with the window's menus, shortcuts and dialogs.
#include "windowharness.h"

#include "editor/codeeditor.h"
#include "editor/completer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

class CompletionPopupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensByItself_data();
    void opensByItself();
    void typingFilters();
    void returnAndTabInsert_data();
    void returnAndTabInsert();
    void escapeCloses();
    void returnAfterAFullName();
    void ctrlSpace();
    void devicesOfTheDocument();
    void plainTypingOpensNothing();
    void commandsCloseTheList_data();
    void commandsCloseTheList();
    void aWholeNewTextClosesTheList();
    void whatLeavesTheTextAloneKeepsTheList();
    void inputMethodTextCountsAsTyped();

private:
    Completer *completer() const { return codeEditor()->completer(); }
    CodeEditor *codeEditor() const { return static_cast<CodeEditor *>(window->editor); }
    QString lastLine() const { return window->editor->document()->lastBlock().text(); }
    void runCheck();
    static void press(const QStringList &keys);
    static void pressInTurn(QStringList keys, bool *done);
    static void type(const QString &text);

    DialogScript script;
    QTimer *debounce = nullptr;
    std::unique_ptr<MainWindow> window;
};

void CompletionPopupTest::init()
{
    MainWindow::Seams seams;
    seams.liveCheckTimer = testFiredTimer(debounce);
    window = makeWindow(script, seams);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->editor->setFocus();
    QVERIFY(completer());
}

void CompletionPopupTest::cleanup()
{
    window.reset();
}

void CompletionPopupTest::opensByItself_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("after ->") << "3->"
                              << "t1" << 16;
    QTest::newRow("after a sensor list's comma") << "3->t1,"
                                                 << "t1" << 16;
    QTest::newRow("after <-") << "4<-"
                              << "t1" << 16;
    // The English row and the Spanish names it lacks (EQ and Vol once).
    QTest::newRow("after @") << "4<-t1:3@"
                             << "Play" << 39;
}

void CompletionPopupTest::opensByItself()
{
    QFETCH(QString, typed);
    QFETCH(QString, first);
    QFETCH(int, count);
    QTest::keyClicks(window->editor, typed);
    QVERIFY(completer()->isOpen());
    const QStringList offered = completer()->offered();
    QCOMPARE(offered.value(0), first);
    QCOMPARE(offered.size(), count);
    if (first == QLatin1String("Play"))
        QVERIFY(offered.contains(QStringLiteral("Reproducir"))
                && offered.contains(QStringLiteral("Delay1")));
}

void CompletionPopupTest::typingFilters()
{
    QTest::keyClicks(window->editor, QStringLiteral("4<-"));
    QVERIFY(completer()->isOpen());
    QTest::keyClicks(window->editor, QStringLiteral("g"));
    QCOMPARE(completer()->offered(), (QStringList{"gx", "gy", "gz"}));
    QTest::keyClicks(window->editor, QStringLiteral("z"));
    QCOMPARE(completer()->offered(), QStringList{"gz"});
    // Nothing fits any more: the list closes; the text is as typed.
    QTest::keyClicks(window->editor, QStringLiteral("q"));
    QVERIFY(!completer()->isOpen());
    QCOMPARE(lastLine(), QStringLiteral("4<-gzq"));
    // Erasing leaves it closed; Ctrl+Space brings it back for what is left.
    QTest::keyClick(window->editor, Qt::Key_Backspace);
    QTest::keyClick(window->editor, Qt::Key_Backspace);
    QVERIFY(!completer()->isOpen());
    QTest::keyClick(window->editor, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(completer()->offered(), (QStringList{"gx", "gy", "gz"}));
    // While it is open, erasing widens it again.
    QTest::keyClick(window->editor, Qt::Key_Backspace);
    QCOMPARE(completer()->offered().size(), 16);
}

void CompletionPopupTest::returnAndTabInsert_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("down");
    QTest::addColumn<QString>("line");
    QTest::newRow("Return, first") << int(Qt::Key_Return) << "4<-t1:3@Pl" << 0 << "4<-t1:3@Play";
    QTest::newRow("Tab, third") << int(Qt::Key_Tab) << "4<-t1:3@Pl" << 2 << "4<-t1:3@PlayPause";
    QTest::newRow("case aside") << int(Qt::Key_Return) << "4<-t1:3@rep" << 0
                                << "4<-t1:3@Reproducir";
    QTest::newRow("a sensor in the list") << int(Qt::Key_Tab) << "3->t1,a" << 1 << "3->t1,ay";
}

void CompletionPopupTest::returnAndTabInsert()
{
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(int, down);
    QFETCH(QString, line);
    QTest::keyClicks(window->editor, typed);
    QVERIFY(completer()->isOpen());
    for (int i = 0; i < down; ++i)
        QTest::keyClick(window->editor, Qt::Key_Down);
    QTest::keyClick(window->editor, Qt::Key(key));
    QVERIFY(!completer()->isOpen());
    QCOMPARE(lastLine(), line);
    QCOMPARE(window->editor->textCursor().positionInBlock(), line.size());
    // No line break and no tab went in.
    QCOMPARE(window->editor->document()->blockCount(), 1);
}

void CompletionPopupTest::escapeCloses()
{
    QTest::keyClicks(window->editor, QStringLiteral("4<-t1:3@"));
    QVERIFY(completer()->isOpen());
    QTest::keyClick(window->editor, Qt::Key_Escape);
    QVERIFY(!completer()->isOpen());
    QCOMPARE(lastLine(), QStringLiteral("4<-t1:3@"));
    // Return after Escape is a line break again.
    QTest::keyClick(window->editor, Qt::Key_Return);
    QCOMPARE(window->editor->document()->blockCount(), 2);
}

void CompletionPopupTest::returnAfterAFullName()
{
    // The name is typed out: Return ends the line instead of choosing it.
    QTest::keyClicks(window->editor, QStringLiteral("4<-t1:3@Play"));
    QVERIFY(completer()->isOpen());
    QTest::keyClick(window->editor, Qt::Key_Return);
    QVERIFY(!completer()->isOpen());
    QCOMPARE(window->editor->document()->blockCount(), 2);
    QCOMPARE(window->editor->document()->firstBlock().text(), QStringLiteral("4<-t1:3@Play"));
}

void CompletionPopupTest::ctrlSpace()
{
    QTest::keyClicks(window->editor, QStringLiteral("4<-t1:3@Ga"));
    QTest::keyClick(window->editor, Qt::Key_Escape);
    QVERIFY(!completer()->isOpen());
    QTest::keyClick(window->editor, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(completer()->isOpen());
    QCOMPARE(completer()->offered(), (QStringList{"Gain1", "Gain2", "Gain3", "GainNoise"}));
    QTest::keyClick(window->editor, Qt::Key_Return);
    QCOMPARE(lastLine(), QStringLiteral("4<-t1:3@Gain1"));
}

void CompletionPopupTest::devicesOfTheDocument()
{
    window->editor->setPlainText(QStringLiteral("12->t1:7\n9<-t1:12@Play\n"));
    QSignalSpy checked(window->livecheck, &LiveCheck::checked);
    debounce->start(0);
    QVERIFY(checked.wait(10000));
    window->editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(window->editor, QStringLiteral("3->t2:"));
    QTest::keyClick(window->editor, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(completer()->isOpen());
    QCOMPARE(completer()->offered(), (QStringList{"7", "9", "12"}));
    QTest::keyClicks(window->editor, QStringLiteral("1"));
    QCOMPARE(completer()->offered(), QStringList{"12"});
    QTest::keyClick(window->editor, Qt::Key_Tab);
    QCOMPARE(lastLine(), QStringLiteral("3->t2:12"));
}

void CompletionPopupTest::plainTypingOpensNothing()
{
    QTest::keyClicks(window->editor, QStringLiteral("# a note, with a comma -> and an arrow"));
    QVERIFY(!completer()->isOpen());
    QTest::keyClick(window->editor, Qt::Key_Return);
    QTest::keyClicks(window->editor, QStringLiteral("hello world"));
    QVERIFY(!completer()->isOpen());
    QCOMPARE(window->editor->document()->blockCount(), 2);
}

// Keys as the keyboard gives them: to the window that has the focus, so that
// an open list, menu or dialog takes them first and the window's shortcuts
// apply. Each item is one key with its modifiers ("Alt+S", "Down").
void CompletionPopupTest::press(const QStringList &keys)
{
    for (const QString &key : keys) {
        const QKeySequence sequence(key);
        QVERIFY2(sequence.count() == 1, qPrintable(key));
        const int combined = sequence[0];
        QWindow *target = QGuiApplication::focusWindow();
        QVERIFY2(target, qPrintable(key));
        QTest::keyClick(target, Qt::Key(combined & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
    }
}

// Each key from a turn of the event loop of its own, so that a dialog that
// a key opens takes the keys after it in its own loop.
void CompletionPopupTest::pressInTurn(QStringList keys, bool *done)
{
    if (keys.isEmpty()) {
        *done = true;
        return;
    }
    const QString key = keys.takeFirst();
    QTimer::singleShot(20, [keys, done] { pressInTurn(keys, done); });
    press({key});
}

void CompletionPopupTest::type(const QString &text)
{
    for (const QChar c : text) {
        QWindow *target = QGuiApplication::focusWindow();
        QVERIFY(target);
        QTest::keyClick(target, c.toLatin1());
    }
}

void CompletionPopupTest::runCheck()
{
    QSignalSpy checked(window->livecheck, &LiveCheck::checked);
    debounce->start(0);
    QVERIFY(checked.wait(10000));
}

namespace {

// Line 1 holds an unknown sensor, the problem that F8 goes to.
const QString Start = QStringLiteral("9->zz:3\n1->t1:3\n");

} // namespace

void CompletionPopupTest::commandsCloseTheList_data()
{
    QTest::addColumn<QStringList>("opening");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("expected");

    // Typed at the end of Start; the list opens after "<-".
    const QStringList arrow{"3", "<", "-"};
    // The keys that choose the command, pressed while the list is open; then
    // "x" is typed. `expected` is the whole text after it.
    QTest::newRow("Sensors > t3 by the menu's letter")
        << arrow << QStringList{"Alt+S", "Down", "Down", "Return"} << Start + "3<-t3x";
    QTest::newRow("Actions > Play by the menu's letter")
        << arrow << QStringList{"Alt+A", "Return"} << Start + "3<-Play[x]";
    QTest::newRow("Sensors > gz, the list filtered")
        << QStringList{"3", "<", "-", "g"} << QStringList{"Alt+S", "Up", "Up", "Up", "Up", "Return"}
        << Start + "3<-ggzx";
    QTest::newRow("Undo by its key") << arrow << QStringList{"Ctrl+Z"} << Start + "x";
    QTest::newRow("Edit > Undo") << arrow << QStringList{"Alt+E", "Return"} << Start + "x";
    // Typing would empty the redo history: Ctrl+Space opens the list.
    QTest::newRow("Redo by its key") << QStringList{"3", "<", "-", "Escape", "Ctrl+Z", "Ctrl+Space"}
                                     << QStringList{"Ctrl+Y"} << Start + "3<-x";
    QTest::newRow("Paste by its key") << arrow << QStringList{"Ctrl+V"} << Start + "3<-gzx";
    QTest::newRow("Edit > Paste") << arrow
                                  << QStringList{"Alt+E", "Down", "Down", "Down", "Down", "Return"}
                                  << Start + "3<-gzx";
    QTest::newRow("Edit > Cut, nothing selected")
        << arrow << QStringList{"Alt+E", "Down", "Down", "Return"} << Start + "3<-x";
    QTest::newRow("Select all by its key") << arrow << QStringList{"Ctrl+A"} << QString("x");
    QTest::newRow("Find, then its dialog closed")
        << arrow << QStringList{"Ctrl+F", "T", "1", "Return", "Escape"} << "9->zz:3\n1->x:3\n3<-";
    QTest::newRow("Replace, then its dialog closed")
        << arrow << QStringList{"Ctrl+H", "Escape"} << Start + "3<-x";
    QTest::newRow("Go to Line") << arrow << QStringList{"Ctrl+L", "Ctrl+A", "2", "Return"}
                                << "9->zz:3\nx1->t1:3\n3<-";
    QTest::newRow("Next Problem") << arrow << QStringList{"F8"} << "9->xzz:3\n1->t1:3\n3<-";
}

void CompletionPopupTest::commandsCloseTheList()
{
    QFETCH(QStringList, opening);
    QFETCH(QStringList, command);
    QFETCH(QString, expected);

    QApplication::clipboard()->setText(QStringLiteral("gz"));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->editor->setPlainText(Start);
    window->editor->moveCursor(QTextCursor::End);
    runCheck();
    QVERIFY(!codeEditor()->problemMarks().empty());

    press(opening);
    QVERIFY(completer()->isOpen());
    bool done = false;
    pressInTurn(command, &done);
    QTRY_VERIFY(done);
    QVERIFY(!completer()->isOpen());
    // Whatever the command opened is closed again.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops)
        QVERIFY2(top == window.get() || !top->isVisible(), qPrintable(top->objectName()));
    // No window manager gives the focus back when a dialog closes here.
    if (QGuiApplication::focusWindow() != window->windowHandle())
        window->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), window->windowHandle());
    QTRY_VERIFY(window->editor->hasFocus());
    QVERIFY(!completer()->isOpen());
    type(QStringLiteral("x"));
    QCOMPARE(window->editor->toPlainText(), expected);
    QVERIFY(!completer()->isOpen());
}

void CompletionPopupTest::aWholeNewTextClosesTheList()
{
    // As a restore or a reload puts the text in.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    type(QStringLiteral("3<-"));
    QVERIFY(completer()->isOpen());
    codeEditor()->setDocumentText(QStringLiteral("1->t1:3\n"));
    QVERIFY(!completer()->isOpen());
    window->editor->moveCursor(QTextCursor::End);
    type(QStringLiteral("4x"));
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("1->t1:3\n4x"));
}

void CompletionPopupTest::whatLeavesTheTextAloneKeepsTheList()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    type(QStringLiteral("3<-g"));
    QVERIFY(completer()->isOpen());
    // The live check's marks, the desktop turning dark (the colours laid
    // again over the text), a tooltip over the text: the list stays.
    runCheck();
    QVERIFY(!codeEditor()->problemMarks().empty());
    QPalette dark = window->editor->palette();
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    window->editor->setPalette(dark);
    QToolTip::showText(window->editor->mapToGlobal(QPoint(5, 5)), QStringLiteral("a tip"),
                       window->editor);
    QVERIFY(completer()->isOpen());
    QCOMPARE(completer()->offered(), (QStringList{"gx", "gy", "gz"}));
    press({QStringLiteral("Down"), QStringLiteral("Return")});
    QVERIFY(!completer()->isOpen());
    type(QStringLiteral(":"));
    QCOMPARE(lastLine(), QStringLiteral("3<-gy:"));
}

void CompletionPopupTest::inputMethodTextCountsAsTyped()
{
    // What an input method composes comes as its own event, to the list
    // while it shows (which hands it to the editor) and to the editor else.
    auto commit = [](const QString &text) {
        QInputMethodEvent composed;
        composed.setCommitString(text);
        QObject *target = QApplication::activePopupWidget();
        QApplication::sendEvent(target ? target : QApplication::focusWidget(), &composed);
    };
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    type(QStringLiteral("3<"));
    QVERIFY(!completer()->isOpen());
    commit(QStringLiteral("-"));
    QVERIFY(completer()->isOpen());
    QCOMPARE(completer()->offered().size(), 16);
    commit(QStringLiteral("g"));
    QVERIFY(completer()->isOpen());
    QCOMPARE(completer()->offered(), (QStringList{"gx", "gy", "gz"}));
    commit(QStringLiteral("q"));
    QVERIFY(!completer()->isOpen());
    QCOMPARE(lastLine(), QStringLiteral("3<-gq"));
}

QTEST_MAIN(CompletionPopupTest)
#include "tst_completionpopup.moc"
