/*
 * Checks the Sensors and Actions menus: their place in the menu bar, their entries, and the text
 * that triggering an entry puts into the editor. Qt Test calls init() and cleanup() around each
 * test function and each data row, so every row gets a fresh window, while the dialog script is
 * shared by them all. The data rows name a menu as "sensors" or "actions", and menu() turns that
 * name into the window's menu. Inserted text replaces the editor's selection, even when the
 * console has the focus.
 */
#include "windowharness.h"
#include "vocabulary.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <memory>

namespace {

// Leaves a plain cursor when both positions are equal, and a backward selection when position is
// smaller than anchor. The cursor is a separate object, so the editor follows it only once it is
// set back.
void select(QPlainTextEdit *edit, int anchor, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

} // namespace

class TestVocabularyMenus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menusFollowConfigure();
    void entries_data();
    void entries();
    void insertion_data();
    void insertion();
    void typingFillsTheBrackets();

private:
    QMenu *menu(const QString &which) const;

    // Declared before the window so that it is destroyed after it: the window's dialog callbacks
    // keep a reference to this script.
    DialogScript script;
    std::unique_ptr<MainWindow> window;
};

void TestVocabularyMenus::init()
{
    window = makeWindow(script);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestVocabularyMenus::cleanup()
{
    // Without this, the next init() would build its window while the old one still exists, since
    // the assignment destroys the old window last.
    window.reset();
}

QMenu *TestVocabularyMenus::menu(const QString &which) const
{
    return which == QLatin1String("sensors") ? window->sensors_menu : window->actions_menu;
}

void TestVocabularyMenus::menusFollowConfigure()
{
    QStringList titles;
    const QList<QAction *> menus = window->menuBar()->actions();
    for (QAction *action : menus)
        titles << action->text();
    const int sensors = titles.indexOf(QStringLiteral("&Sensors"));
    // Greater than 0 rules out both a missing menu, which gives -1, and a first place with no left
    // neighbour to compare with. The same index serves titles and menus, which were filled in
    // step.
    QVERIFY2(sensors > 0, qPrintable(titles.join(QLatin1Char(' '))));
    QCOMPARE(titles.at(sensors - 1), QStringLiteral("&Configure"));
    QCOMPARE(titles.at(sensors + 1), QStringLiteral("&Actions"));
    QCOMPARE(window->sensors_menu->menuAction(), menus.at(sensors));
    QCOMPARE(window->actions_menu->menuAction(), menus.at(sensors + 1));
}

void TestVocabularyMenus::entries_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("vocabulary");

    // Entries separated by blanks, "|" for a separator.
    QTest::newRow("sensors") << "sensors"
                             << "t1 t2 t3 t4 t5 t6 t7 | ax ay az | gx gy gz | rx ry rz"
                             << kvc::sens();
    QTest::newRow("actions")
        << "actions"
        << "Play Pause Stop Resume EQ Vol PlayStop PlayPause PlayTouch PlaySweep"
           " | Wave1 Freq1 Gain1 | Wave2 Freq2 Gain2 | Wave3 Freq3 Gain3 | GainNoise"
        << kvc::actsEnglish();
}

void TestVocabularyMenus::entries()
{
    QFETCH(QString, which);
    QFETCH(QString, layout);
    QFETCH(QStringList, vocabulary);

    QMenu *shown = menu(which);
    QVERIFY(shown);
    QStringList items;
    // Separators are left out here, so the index is the entry's number. In the sensors menu ax is
    // item 8 of items, because a "|" stands before it, but entry 7 of names.
    QStringList names;
    const QList<QAction *> actions = shown->actions();
    for (QAction *action : actions) {
        if (action->isSeparator()) {
            items << QStringLiteral("|");
            continue;
        }
        items << action->text();
        names << action->text();
        QCOMPARE(action->parent(), window.get());
        QVERIFY(action->shortcut().isEmpty());
        QVERIFY(action->icon().isNull());
        QVERIFY(!action->isCheckable());
        QVERIFY(action->menu() == nullptr);
    }
    QCOMPARE(items.join(QLatin1Char(' ')), layout);
    // Entry n is sensor or action number n.
    QCOMPARE(names, vocabulary);
}

// The last column is the cursor after the insertion. Stop, Pause and Resume go in bare with the
// cursor behind them; the other actions tried here get "[]" with the cursor between the brackets.
// Vol replacing positions 8 to 10 therefore ends at 8 + 4 = 12, one short of the end of the text.
void TestVocabularyMenus::insertion_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("consoleFocused");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("cursor");

    QTest::newRow("sensor at the cursor") << "sensors"
                                          << "t3" << false << "5->:7" << 3 << 3 << "5->t3:7" << 5;
    // Positions 1 to 5 cover "\nbc\n", so only "a" and "d" remain around the inserted "ax", and
    // the cursor stands at 1 + 2 = 3.
    QTest::newRow("sensor over a selection across lines")
        << "sensors"
        << "ax" << false << "a\nbc\nd" << 1 << 5 << "aaxd" << 3;
    QTest::newRow("sensor inside a word") << "sensors"
                                          << "rz" << false << "word" << 2 << 2 << "worzrd" << 4;
    QTest::newRow("Play on an empty line") << "actions"
                                           << "Play" << false << "" << 0 << 0 << "Play[]" << 5;
    QTest::newRow("action over a selection")
        << "actions"
        << "Vol" << false << "4<-t1:3@xx" << 10 << 8 << "4<-t1:3@Vol[]" << 12;
    QTest::newRow("Stop alone") << "actions"
                                << "Stop" << false << "4<-t1:3@" << 8 << 8 << "4<-t1:3@Stop" << 12;
    QTest::newRow("Pause alone") << "actions"
                                 << "Pause" << false << "x" << 0 << 1 << "Pause" << 5;
    QTest::newRow("Resume alone") << "actions"
                                  << "Resume" << false << "" << 0 << 0 << "Resume" << 6;
    QTest::newRow("PlayPause bracketed")
        << "actions"
        << "PlayPause" << false << "" << 0 << 0 << "PlayPause[]" << 10;
    QTest::newRow("GainNoise bracketed")
        << "actions"
        << "GainNoise" << false << "ab" << 1 << 1 << "aGainNoise[]b" << 11;
    QTest::newRow("sensor while the console has focus")
        << "sensors"
        << "gy" << true << "2->:3" << 3 << 3 << "2->gy:3" << 5;
    QTest::newRow("action while the console has focus")
        << "actions"
        << "EQ" << true << "a\nb" << 2 << 3 << "a\nEQ[]" << 5;
}

void TestVocabularyMenus::insertion()
{
    QFETCH(QString, which);
    QFETCH(QString, entry);
    QFETCH(bool, consoleFocused);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, expected);
    QFETCH(int, cursor);

    QPlainTextEdit *editor = window->editor;
    QPlainTextEdit *console = window->console;
    editor->setPlainText(text);
    select(editor, anchor, position);
    console->setPlainText(QStringLiteral("log"));
    // A widget gets the keyboard focus only in an active window, so activation is awaited first.
    // An entry that wrote to the focused pane would then change "log".
    if (consoleFocused) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        console->setFocus();
        QTRY_VERIFY(console->hasFocus());
    }

    QAction *chosen = nullptr;
    const QList<QAction *> actions = menu(which)->actions();
    for (QAction *action : actions) {
        if (action->text() == entry)
            chosen = action;
    }
    QVERIFY(chosen);
    // Triggering the action directly opens no menu, so the focus stays where the row put it.
    chosen->trigger();

    QCOMPARE(editor->toPlainText(), expected);
    QCOMPARE(editor->textCursor().position(), cursor);
    QVERIFY(!editor->textCursor().hasSelection());
    QCOMPARE(console->toPlainText(), QStringLiteral("log"));
    if (consoleFocused)
        QVERIFY(console->hasFocus());
}

void TestVocabularyMenus::typingFillsTheBrackets()
{
    QPlainTextEdit *editor = window->editor;
    editor->setPlainText(QStringLiteral("4<-t1:3@"));
    select(editor, 8, 8);
    // The first entry is Play. It leaves "4<-t1:3@Play[]" with the cursor at 13, between the
    // brackets, so the typed keys land inside them.
    const QList<QAction *> actions = window->actions_menu->actions();
    actions.first()->trigger();

    QTest::keyClicks(editor, QStringLiteral("0,127"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("4<-t1:3@Play[0,127]"));
}

QTEST_MAIN(TestVocabularyMenus)
#include "tst_vocabulary_menus.moc"
