// The completion list in the editor: where it opens by itself, Ctrl+Space,
// filtering while typing, Return and Tab, Escape, and device IDs.
#include "windowharness.h"

#include "editor/codeeditor.h"
#include "editor/completer.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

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

private:
    Completer *completer() const { return codeEditor()->completer(); }
    CodeEditor *codeEditor() const { return static_cast<CodeEditor *>(window->editor); }
    QString lastLine() const { return window->editor->document()->lastBlock().text(); }

    DialogScript script;
    QTimer *debounce = nullptr;
    std::unique_ptr<MainWindow> window;
};

void CompletionPopupTest::init()
{
    MainWindow::Seams seams;
    seams.liveCheckTimer = [this](QObject *parent) {
        debounce = new QTimer(parent);
        debounce->setInterval(3600 * 1000); // fired by the test only
        return debounce;
    };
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
    QTest::newRow("after ->") << "3->" << "t1" << 16;
    QTest::newRow("after a sensor list's comma") << "3->t1," << "t1" << 16;
    QTest::newRow("after <-") << "4<-" << "t1" << 16;
    // The English row and the Spanish names it lacks (EQ and Vol once).
    QTest::newRow("after @") << "4<-t1:3@" << "Play" << 39;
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
        QVERIFY(offered.contains(QStringLiteral("Reproducir")) && offered.contains(QStringLiteral("Delay1")));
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
    QTest::newRow("case aside") << int(Qt::Key_Return) << "4<-t1:3@rep" << 0 << "4<-t1:3@Reproducir";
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

QTEST_MAIN(CompletionPopupTest)
#include "tst_completionpopup.moc"
