// The window for every user, in this process: every object a screen reader
// meets has a name, F6 and the Panes entries reach every pane, the unsaved
// mark follows the text, F8 tells a screen reader of the problem it lands
// on, the toolbar icons follow the palette, and the colours the window
// paints stand out from their ground in a light and a dark palette.

#include "windowharness.h"

#include "access/contrast.h"
#include "access/paletteicons.h"
#include "access/panecycle.h"
#include "devicesdock.h"
#include "editor/codeeditor.h"
#include "editor/highlighter.h"
#include "problemsdock.h"
#include "linetokens.h"
#include "messagebar.h"
#include "routes.h"
#include "routesdock.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDockWidget>
#include <QFocusFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>

#include <functional>
#include <memory>
#include <set>

namespace {

// A dark palette as dark desktop themes give it.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x31, 0x36, 0x3b), base(0x23, 0x26, 0x29), text(0xef, 0xf0, 0xf1);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, text);
    return palette;
}

QPalette lightPalette()
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

// Objects a screen reader would meet without a name: shown or able to take
// the focus, and either taking it or holding text, or being a control or a
// view (containers without either are passed over, as screen readers do).
void collectUnnamed(QAccessibleInterface *object, QStringList &unnamed, int depth = 0)
{
    if (!object || !object->isValid() || depth > 40)
        return;
    const QAccessible::State state = object->state();
    const QString name = object->text(QAccessible::Name).trimmed();
    QString text;
    if (QAccessibleTextInterface *textual = object->textInterface())
        text = textual->text(0, textual->characterCount());
    static const std::set<QAccessible::Role> speaking =
        {QAccessible::PushButton,   QAccessible::CheckBox,  QAccessible::RadioButton,
         QAccessible::EditableText, QAccessible::Table,     QAccessible::List,
         QAccessible::Tree,         QAccessible::PageTab,   QAccessible::ProgressBar,
         QAccessible::ToolBar,      QAccessible::StatusBar, QAccessible::ComboBox,
         QAccessible::ButtonMenu,   QAccessible::Slider};
    if (!state.invisible && name.isEmpty()
        && (state.focusable || !text.trimmed().isEmpty() || speaking.count(object->role()))) {
        QObject *o = object->object();
        unnamed << QStringLiteral("%1 role %2 (%3)")
                       .arg(o ? QString::fromLatin1(o->metaObject()->className())
                              : QStringLiteral("item"))
                       .arg(int(object->role()))
                       .arg(o ? o->objectName() : QString());
    }
    // Cells of a table are named by their text; their rows can be many.
    if (object->role() == QAccessible::Table || object->role() == QAccessible::Tree
        || object->role() == QAccessible::List)
        return;
    for (int i = 0; i < object->childCount(); ++i)
        collectUnnamed(object->child(i), unnamed, depth + 1);
}

QWidget *paneOf(MainWindow *window, QWidget *focus)
{
    for (QWidget *pane :
         {static_cast<QWidget *>(window->editor), static_cast<QWidget *>(window->console),
          window->problems_dock->widget(), window->devices_dock->widget(),
          window->routes_dock->widget(), static_cast<QWidget *>(window->messagebars)}) {
        if (pane == focus || pane->isAncestorOf(focus))
            return pane;
    }
    return nullptr;
}

} // namespace

class AccessTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyObjectNamed();
    void f6VisitsEveryPane();
    void paneEntriesShowAndFocus_data();
    void paneEntriesShowAndFocus();
    void paneEntriesHaveOwnKeys();
    void paneAfterGoesRound_data();
    void paneAfterGoesRound();
    void unsavedMarkFollowsTheText();
    void nextProblemIsAnnounced();
    void gutterSaysWhatItShows();
    void iconsFollowThePalette();
    void editorKeepsItsRoom_data();
    void editorKeepsItsRoom();
    void foldedConsoleOpensOnDemand();
    void dockOpensForTheKeyboard_data();
    void dockOpensForTheKeyboard();
    void contrast_data();
    void contrast();
    void readableOnReachesTheRatio_data();
    void readableOnReachesTheRatio();

private:
    void showEverything(bool barsFirst = false);
    DialogScript script;
    std::unique_ptr<MainWindow> window;
};

void AccessTest::init()
{
    QSettings(QStringLiteral("korvane"), QStringLiteral("korvane-configurator"))
        .remove(QStringLiteral("routes"));
    script = DialogScript();
    window = makeWindow(script);
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void AccessTest::cleanup()
{
    window.reset();
}

// Every dock open, two message bars, and a checked text with a problem.
// The bars may come first and the window settle on them before the docks
// are built, as when the program starts with a text to restore.
void AccessTest::showEverything(bool barsFirst)
{
    window->editor->setPlainText(QStringLiteral("2->t1:3\n3<-t1:2@Play\n4->zz:5\n"));
    const auto docks = [this] {
        window->focus_problems();
        window->focus_devices();
        window->focus_routes();
    };
    if (!barsFirst)
        docks();
    window->messagebars->showBar(QStringLiteral("first"), QStringLiteral("A first note"),
                                 KMessageWidget::Information,
                                 {{QStringLiteral("&Restore"), [] {}}});
    window->messagebars->showBar(QStringLiteral("second"), QStringLiteral("A second note"),
                                 KMessageWidget::Warning, {{QStringLiteral("&Open"), [] {}}});
    if (barsFirst) {
        QTest::qWait(100);
        docks();
    }
    window->focus_editor();
    QTest::qWait(50);
}

void AccessTest::everyObjectNamed()
{
    showEverything();
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(window.get()), unnamed);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));

    QAccessibleInterface *editor = QAccessible::queryAccessibleInterface(window->editor);
    QCOMPARE(editor->text(QAccessible::Name), QStringLiteral("Configuration"));
    QCOMPARE(QAccessible::queryAccessibleInterface(window->console)->text(QAccessible::Name),
             QStringLiteral("Console"));

    // The Find text dialog keeps its layout without labels: its field is
    // named all the same.
    window->create_find_window();
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("find_input"));
    QVERIFY(field);
    QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name),
             QStringLiteral("Search text"));
}

void AccessTest::f6VisitsEveryPane()
{
    showEverything();
    const QList<QWidget *> expected = {window->console,
                                       window->problems_dock->widget(),
                                       window->devices_dock->widget(),
                                       window->routes_dock->widget(),
                                       window->messagebars,
                                       window->editor};
    for (bool backward : {false, true}) {
        window->editor->setFocus();
        QList<QWidget *> reached;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6,
                            backward ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget *pane = paneOf(window.get(), QApplication::focusWidget());
            QVERIFY2(pane, qPrintable(QString::number(i)));
            reached << pane;
            // The frame the style draws shows where the keyboard is.
            QCOMPARE(window->paneframe->widget(), pane);
        }
        QList<QWidget *> want = expected;
        if (backward) {
            std::reverse(want.begin(), want.end() - 1);
        }
        QCOMPARE(reached, want);
    }
    // Only open docks are panes.
    window->devices_dock->hide();
    window->editor->setFocus();
    QTest::keyClick(window->editor, Qt::Key_F6);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QCOMPARE(paneOf(window.get(), QApplication::focusWidget()), window->routes_dock->widget());
}

void AccessTest::paneEntriesShowAndFocus_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("key");
    QTest::newRow("problems") << "focus_problems_action"
                              << "Alt+3";
    QTest::newRow("devices") << "focus_devices_action"
                             << "Alt+4";
    QTest::newRow("routes") << "focus_routes_action"
                            << "Alt+5";
    QTest::newRow("console") << "focus_console_action"
                             << "Alt+2";
    QTest::newRow("editor") << "focus_editor_action"
                            << "Alt+1";
}

void AccessTest::paneEntriesShowAndFocus()
{
    QFETCH(QString, entry);
    QFETCH(QString, key);
    QTemporaryDir dir;
    script.saveAnswers << dir.filePath(QStringLiteral("long.kvc"));
    window->editor->setPlainText(QString(200, QLatin1Char('\n')) + QStringLiteral("4->t1:5"));
    window->verify(); // the docks show their tables
    QTextCursor end(window->editor->document());
    end.movePosition(QTextCursor::End);
    window->editor->setTextCursor(end);
    window->console->setFocus();
    QTest::keySequence(window.get(), QKeySequence(key));
    QTest::qWait(50);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QWidget *pane = nullptr;
    if (entry == QLatin1String("focus_problems_action"))
        pane = window->problems_dock->widget();
    else if (entry == QLatin1String("focus_devices_action"))
        pane = window->devices_dock->widget();
    else if (entry == QLatin1String("focus_routes_action"))
        pane = window->routes_dock->widget();
    else if (entry == QLatin1String("focus_console_action"))
        pane = window->console;
    else
        pane = window->editor;
    QVERIFY(pane->isVisible());
    QVERIFY2(pane == focus || pane->isAncestorOf(focus),
             qPrintable(focus->metaObject()->className()));
    // A list or table takes the keyboard in a dock, not its first button.
    if (pane != window->editor && pane != window->console)
        QVERIFY(qobject_cast<QAbstractItemView *>(focus));
    // The dock took room from the editor; the cursor's line is still in view.
    const QRect cursor = window->editor->cursorRect();
    QVERIFY(window->editor->viewport()->rect().contains(cursor.center()));
}

void AccessTest::paneEntriesHaveOwnKeys()
{
    QVERIFY(window->panes_menu);
    QCOMPARE(window->panes_menu->menuAction()->text(), QStringLiteral("Pa&nes"));
    QCOMPARE(window->edit_menu->actions().last(), window->panes_menu->menuAction());
    // Mnemonics unique among the submenu's neighbours and among its entries.
    for (QMenu *menu : {window->edit_menu, window->panes_menu}) {
        std::set<int> letters;
        for (QAction *action : menu->actions()) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            if (mnemonic.isEmpty())
                continue;
            QVERIFY2(letters.insert(mnemonic[0]).second, qPrintable(action->text()));
        }
    }
    for (QAction *action : window->panes_menu->actions()) {
        if (!action->isSeparator())
            QVERIFY2(!QKeySequence::mnemonic(action->text()).isEmpty(), qPrintable(action->text()));
    }
    // No key of the window's menus does two things.
    std::map<QString, QString> keys;
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty() || action->parent() != window.get())
            continue;
        const QString key = action->shortcut().toString(QKeySequence::PortableText);
        const auto [where, fresh] = keys.emplace(key, action->text());
        QVERIFY2(fresh, qPrintable(key + QStringLiteral(": ") + where->second
                                   + QStringLiteral(" and ") + action->text()));
    }
}

void AccessTest::paneAfterGoesRound_data()
{
    QTest::addColumn<int>("focused"); // -1: outside every pane
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("expected");
    QTest::newRow("first to second") << 0 << false << 1;
    QTest::newRow("last to first") << 2 << false << 0;
    QTest::newRow("first back to last") << 0 << true << 2;
    QTest::newRow("inside the second") << 3 << false << 2;
    QTest::newRow("outside: first") << -1 << false << 0;
    QTest::newRow("outside backward: last") << -1 << true << 2;
}

void AccessTest::paneAfterGoesRound()
{
    QFETCH(int, focused);
    QFETCH(bool, backward);
    QFETCH(int, expected);
    QWidget top;
    auto *a = new QWidget(&top);
    auto *b = new QWidget(&top);
    auto *c = new QWidget(&top);
    auto *insideB = new QWidget(b);
    QWidget outside;
    const QList<QWidget *> panes = {a, b, c};
    const QList<QWidget *> focus = {a, b, c, insideB};
    QCOMPARE(kvc::paneAfter(panes, focused < 0 ? &outside : focus.at(focused), backward),
             panes.at(expected));
    QCOMPARE(kvc::paneAfter({}, a), nullptr);
}

void AccessTest::unsavedMarkFollowsTheText()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo.kvc"));
    QLabel *mark = window->unsavedmark;
    QVERIFY(mark);
    QTRY_VERIFY(!mark->isVisible());
    QTest::keyClicks(window->editor, QStringLiteral("2->t1:3"));
    QTRY_VERIFY(mark->isVisible());
    QCOMPARE(mark->text(), QStringLiteral("Modified"));
    QVERIFY(!mark->toolTip().isEmpty());
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(mark);
    QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("Modified"));
    QVERIFY(!spoken->text(QAccessible::Description).isEmpty());
    // The title keeps its one form.
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));

    script.saveAnswers << file;
    window->file_save();
    QTRY_VERIFY(!mark->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("demo.kvc | Korvane Configurator"));
    QTest::keyClicks(window->editor, QStringLiteral("x"));
    QTRY_VERIFY(mark->isVisible());
    // Undone back to the saved text: no longer different.
    window->editor->undo();
    QTRY_VERIFY(!mark->isVisible());
    QTest::keyClicks(window->editor, QStringLiteral("y"));
    script.openAnswers << file;
    window->file_open();
    QTRY_VERIFY(!mark->isVisible());
    QTest::keyClicks(window->editor, QStringLiteral("z"));
    QTRY_VERIFY(mark->isVisible());
    window->file_new();
    QTRY_VERIFY(!mark->isVisible());
}

void AccessTest::nextProblemIsAnnounced()
{
    window->editor->setPlainText(QStringLiteral("2->t1:3\n4->zz:5\n"));
    QVERIFY(QTest::qWaitFor(
        [this] { return !static_cast<CodeEditor *>(window->editor)->problemMarks().empty(); },
        5000));
    QTextCursor start(window->editor->document());
    window->editor->setTextCursor(start);
    QTest::keyClick(window->editor, Qt::Key_F8);
    QCOMPARE(window->editor->textCursor().blockNumber(), 1);
    // The status bar names the problem, and that is what a screen reader
    // reads of it.
    const QString said = window->checklabel->text();
    QVERIFY2(said.contains(QStringLiteral("sensor")), qPrintable(said));
    QCOMPARE(QAccessible::queryAccessibleInterface(window->checklabel)->text(QAccessible::Name),
             said);
}

void AccessTest::gutterSaysWhatItShows()
{
    window->editor->setPlainText(QStringLiteral("2->t1:3\n4->zz:5\n# fine\n"));
    QVERIFY(QTest::qWaitFor(
        [this] { return !static_cast<CodeEditor *>(window->editor)->problemMarks().empty(); },
        5000));
    QAccessibleInterface *gutter = QAccessible::queryAccessibleInterface(
        static_cast<CodeEditor *>(window->editor)->lineNumberArea());
    QVERIFY(gutter);
    QCOMPARE(gutter->text(QAccessible::Name), QStringLiteral("Line numbers"));
    const QString summary = gutter->text(QAccessible::Description);
    QVERIFY2(summary.startsWith(QStringLiteral("Lines 1 to 4 of 4;")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("; an error on line 2")), qPrintable(summary));
    window->editor->setPlainText(QStringLiteral("# one\n# two\n"));
    QTRY_COMPARE(gutter->text(QAccessible::Description), QStringLiteral("Lines 1 to 3 of 3"));
}

void AccessTest::iconsFollowThePalette()
{
    auto *toolbar = window->findChild<QToolBar *>();
    QVERIFY(toolbar);
    for (const QPalette &palette : {lightPalette(), darkPalette()}) {
        window->setPalette(palette);
        QCoreApplication::processEvents();
        const QColor ink = palette.color(QPalette::ButtonText);
        QVERIFY(kvc::contrastRatio(ink, palette.color(QPalette::Button)) >= kvc::MarkContrast);
        for (QAction *action : toolbar->actions()) {
            const QImage image = action->icon().pixmap(64, 64).toImage();
            QVERIFY(!image.isNull());
            // The ring's top, drawn: in the palette's ink.
            QColor drawn;
            for (int y = 0; y < 16 && !drawn.isValid(); ++y) {
                if (image.pixelColor(32, y).alpha() == 255)
                    drawn = image.pixelColor(32, y);
            }
            QVERIFY2(drawn.isValid(), qPrintable(action->text()));
            QCOMPARE(drawn.rgb(), ink.rgb());
        }
    }
}

// Where every widget of the window sits, for a failure's message.
QString layoutOf(const MainWindow *window)
{
    QStringList parts;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->parentWidget() != window)
            continue;
        parts << QStringLiteral("%1 %2x%3+%4+%5")
                     .arg(QString::fromLatin1(widget->metaObject()->className()))
                     .arg(widget->width())
                     .arg(widget->height())
                     .arg(widget->x())
                     .arg(widget->y());
    }
    parts << QStringLiteral("console %1, bars %2, routes dock least %3")
                 .arg(window->console->height())
                 .arg(window->messagebars->height())
                 .arg(window->routes_dock->minimumSizeHint().height());
    for (const QWidget *bar : window->messagebars->findChildren<QWidget *>()) {
        if (bar->isVisible() && bar->height() > 15)
            parts << QStringLiteral("%1 %2 h%3 y%4 m%5")
                         .arg(QString::fromLatin1(bar->metaObject()->className()))
                         .arg(bar->objectName())
                         .arg(bar->height())
                         .arg(bar->y())
                         .arg(bar->layout() ? bar->layout()->contentsMargins().top() : -1);
    }
    return parts.join(QStringLiteral("; "));
}

void AccessTest::editorKeepsItsRoom_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("columns");
    QTest::addColumn<bool>("barsFirst");
    // 1280x900 at a scale factor of 2 offers 640x450, of which the window
    // starts at nine tenths. Its 60 columns are checked on the real screen
    // (window_access): this platform's fixed font is wider than the X one.
    for (const bool barsFirst : {false, true}) {
        const char *order = barsFirst ? ", bars first" : "";
        QTest::addRow("800x600%s", order) << QSize(800, 600) << true << barsFirst;
        QTest::addRow("640x480%s", order) << QSize(640, 480) << true << barsFirst;
        QTest::addRow("scale 2 on 1280x900%s", order) << QSize(576, 405) << false << barsFirst;
    }
}

// With every dock open and two message bars, a small window still leaves
// the editor half its height and 60 columns; nothing the console says is
// out of sight without a sign: its newest line shows.
void AccessTest::editorKeepsItsRoom()
{
    QFETCH(QSize, size);
    QFETCH(bool, columns);
    QFETCH(bool, barsFirst);
    window->resize(size);
    showEverything(barsFirst);
    window->printerror(QStringLiteral("Parsing..."));
    window->printerror(QStringLiteral("Verified... OK."));
    QTest::qWait(200);
    // A window that grew while the docks opened is brought back to the
    // screen's size, here the size that the row gives.
    window->resize(size);
    QTest::qWait(200);
    QCOMPARE(window->size(), size);
    const int column = window->editor->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Folding the console, one-line bars, the toolbar on the menu row, thin
    // tabs and title-less docks leave the editor at least half.
    QVERIFY2(window->editor->height() * 2 >= window->height(),
             qPrintable(QStringLiteral("editor %1 of %2: %3")
                            .arg(window->editor->height())
                            .arg(window->height())
                            .arg(layoutOf(window.get()))));
    QVERIFY2(!columns || window->editor->viewport()->width() >= 60 * column,
             qPrintable(QStringLiteral("editor %1 wide, column %2: %3")
                            .arg(window->editor->viewport()->width())
                            .arg(column)
                            .arg(layoutOf(window.get()))));
    // The toolbar's buttons share the menu row, there to be pressed.
    auto *toolbar = window->findChild<QToolBar *>();
    QVERIFY(toolbar && toolbar->isVisible());
    const QRect menuRow = window->menuBar()->geometry();
    const QRect buttons(toolbar->mapTo(window.get(), QPoint()), toolbar->size());
    QVERIFY2(menuRow.contains(buttons), qPrintable(QStringLiteral("toolbar %1,%2 %3x%4: %5")
                                                       .arg(buttons.x())
                                                       .arg(buttons.y())
                                                       .arg(buttons.width())
                                                       .arg(buttons.height())
                                                       .arg(layoutOf(window.get()))));
    QCOMPARE(toolbar->actions().size(), 2);
    // There, a screen reader still meets them.
    const std::function<bool(QAccessibleInterface *, int)> reaches =
        [&reaches](QAccessibleInterface *object, int depth) {
            if (!object || depth > 40)
                return false;
            if (object->role() == QAccessible::ToolBar && object->childCount() > 0)
                return true;
            for (int i = 0; i < object->childCount(); ++i) {
                if (reaches(object->child(i), depth + 1))
                    return true;
            }
            return false;
        };
    QVERIFY(reaches(QAccessible::queryAccessibleInterface(window.get()), 0));
    // No dock below the editor spends a line on a title bar its tab repeats,
    // whether it was built before or after the window first made room.
    for (QDockWidget *dock : {static_cast<QDockWidget *>(window->problems_dock),
                              static_cast<QDockWidget *>(window->devices_dock),
                              static_cast<QDockWidget *>(window->routes_dock)}) {
        if (window->dockWidgetArea(dock) != Qt::BottomDockWidgetArea)
            continue;
        QWidget *title = dock->titleBarWidget();
        QVERIFY2(title && title->sizeHint().height() <= 0, qPrintable(dock->windowTitle()));
    }
    // The console's last line is in view, whatever room it was left.
    QPlainTextEdit *console = window->console;
    QVERIFY(console->isVisible());
    const QTextBlock last = console->document()->lastBlock().previous();
    QCOMPARE(last.text(), QStringLiteral("Verified... OK."));
    const QRect place = console->cursorRect(QTextCursor(last));
    QVERIFY2(place.top() >= 0 && place.bottom() <= console->viewport()->height() + 1,
             qPrintable(QStringLiteral("last line at %1..%2 of %3")
                            .arg(place.top())
                            .arg(place.bottom())
                            .arg(console->viewport()->height())));
}

// Folded to a strip on a crowded small window, the console opens to its
// usual least height when the keyboard goes to it, says so to a screen
// reader, and folds again when the keyboard leaves it.
void AccessTest::foldedConsoleOpensOnDemand()
{
    window->resize(640, 480);
    showEverything();
    QTest::qWait(200);
    QPlainTextEdit *console = window->console;
    QTRY_VERIFY(console->height() < 100);
    QVERIFY(!console->accessibleDescription().isEmpty());
    QVERIFY(console->toolTip().contains(QStringLiteral("Alt+2")));
    window->focus_console();
    QTRY_VERIFY(console->height() >= 100);
    window->focus_editor();
    QTRY_VERIFY(console->height() < 100);
    QVERIFY(window->editor->height() * 2 >= window->height());
    // With nothing crowding the window the console is its usual self.
    for (QDockWidget *dock : {static_cast<QDockWidget *>(window->problems_dock),
                              static_cast<QDockWidget *>(window->devices_dock),
                              static_cast<QDockWidget *>(window->routes_dock)})
        dock->close();
    for (KMessageWidget *bar : window->messagebars->findChildren<KMessageWidget *>())
        bar->hide();
    window->messagebars->hide();
    QTRY_VERIFY(console->height() >= 100);
    QVERIFY(console->toolTip().isEmpty());
    // The toolbar is back in its own area, the docks' tabs their usual size.
    auto *toolbar = window->findChild<QToolBar *>();
    QTRY_COMPARE(toolbar->parentWidget(), window.get());
    QCOMPARE(window->toolBarArea(toolbar), Qt::TopToolBarArea);
    QVERIFY(toolbar->isVisible());
    QVERIFY(toolbar->mapTo(window.get(), QPoint()).y() >= window->menuBar()->geometry().bottom());
    for (QTabBar *row : window->findChildren<QTabBar *>(QString(), Qt::FindDirectChildrenOnly))
        QCOMPARE(row->style(), window->style());
}

void AccessTest::dockOpensForTheKeyboard_data()
{
    QTest::addColumn<QString>("dock");
    QTest::newRow("Problems") << QStringLiteral("Problems");
    QTest::newRow("Devices") << QStringLiteral("Devices");
    QTest::newRow("Routes") << QStringLiteral("Routes");
}

// Kept to its tab below the editor on a crowded small window, a dock opens
// to a few lines while the keyboard is in it, whichever way the keyboard
// came (its entry, F6, a click on its tab), and gives them back to the
// editor when the keyboard leaves.
void AccessTest::dockOpensForTheKeyboard()
{
    QFETCH(QString, dock);
    const QSize size(640, 480);
    window->resize(size);
    showEverything();
    QTest::qWait(200);
    window->resize(size);
    QTRY_VERIFY2(window->editor->height() * 2 >= window->height(),
                 qPrintable(layoutOf(window.get())));
    QDockWidget *shown = nullptr;
    for (QDockWidget *each : {static_cast<QDockWidget *>(window->problems_dock),
                              static_cast<QDockWidget *>(window->devices_dock),
                              static_cast<QDockWidget *>(window->routes_dock)}) {
        if (each->windowTitle() == dock)
            shown = each;
    }
    QVERIFY(shown);
    QCOMPARE(window->dockWidgetArea(shown), Qt::BottomDockWidgetArea);
    const int lines = 3 * shown->fontMetrics().lineSpacing();
    // The window keeps a dock that has no room at its last size, off its
    // area: only what lies inside the window shows.
    const auto showing = [this, shown] {
        return window->rect().intersects(shown->geometry()) ? shown->widget()->height() : 0;
    };
    for (const QString &way :
         {QStringLiteral("entry"), QStringLiteral("F6"), QStringLiteral("click")}) {
        if (way == QLatin1String("click")) {
            // A click on its tab.
            window->focus_editor();
            QTabBar *tabs = nullptr;
            int index = -1;
            for (QTabBar *row :
                 window->findChildren<QTabBar *>(QString(), Qt::FindDirectChildrenOnly)) {
                for (int i = 0; row->isVisible() && i < row->count(); ++i) {
                    if (row->tabText(i) == dock) {
                        tabs = row;
                        index = i;
                    }
                }
            }
            QVERIFY(tabs);
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
            QTRY_VERIFY(shown->isAncestorOf(QApplication::focusWidget()));
        } else if (way == QLatin1String("F6")) {
            // F6 from the pane before it.
            window->focus_editor();
            for (int step = 0; step < 8 && !shown->isAncestorOf(QApplication::focusWidget());
                 ++step)
                window->next_pane();
        } else if (dock == QLatin1String("Problems")) {
            window->focus_problems();
        } else if (dock == QLatin1String("Devices")) {
            window->focus_devices();
        } else {
            window->focus_routes();
        }
        QVERIFY2(shown->isAncestorOf(QApplication::focusWidget()), qPrintable(way));
        QTRY_VERIFY2(showing() >= lines && window->rect().contains(shown->geometry()),
                     qPrintable(
                         QStringLiteral("%1 high: %2").arg(showing()).arg(layoutOf(window.get()))));
        QVERIFY(shown->widget()->isVisible());
        window->focus_editor();
        QTRY_VERIFY2(window->editor->height() * 2 >= window->height() && showing() < lines,
                     qPrintable(layoutOf(window.get())));
    }
    QCOMPARE(window->size(), size);
}

void AccessTest::contrast_data()
{
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("least");

    for (const auto &[scheme, palette] :
         {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        const QColor base = palette.color(QPalette::Base);
        Highlighter highlighter;
        highlighter.setPalette(palette);
        using K = kvc::TokenKind;
        const std::pair<const char *, K> kinds[] = {{"comment", K::Comment},
                                                    {"device", K::DeviceId},
                                                    {"arrow", K::Arrow},
                                                    {"sensor", K::Sensor},
                                                    {"action", K::Action},
                                                    {"mapping", K::MappingValue},
                                                    {"range", K::Range}};
        for (const auto &[name, kind] : kinds) {
            QTest::addRow("%s: %s text", scheme, name)
                << highlighter.format(kind).foreground().color() << base << kvc::TextContrast;
        }
        for (bool known : {false, true}) {
            QTest::addRow("%s: %s underline", scheme, known ? "doubtful" : "unknown")
                << highlighter.format(K::Sensor, known, true).underlineColor() << base
                << kvc::MarkContrast;
        }
        QColor dim = palette.color(QPalette::Text);
        dim.setAlpha(130);
        QTest::addRow("%s: line numbers", scheme)
            << kvc::readableOn(dim, palette.color(QPalette::Window), palette.color(QPalette::Text))
            << palette.color(QPalette::Window) << kvc::TextContrast;
        QWidget probe;
        probe.setPalette(palette);
        QTest::addRow("%s: toolbar icons", scheme)
            << PaletteIcons::inkOf(&probe) << palette.color(QPalette::Button) << kvc::MarkContrast;
        QTest::addRow("%s: focus frame", scheme)
            << palette.color(QPalette::WindowText) << palette.color(QPalette::Window)
            << kvc::MarkContrast;
    }
    QTest::newRow("console") << QColor(Qt::white) << QColor(Qt::black) << kvc::TextContrast;
    for (int k = 0; k < kvc::FindingKindCount; ++k) {
        QTest::addRow("routes: %s", qPrintable(kvc::findingName(kvc::FindingKind(k))))
            << QColor(Qt::black) << QColor(kvc::findingColour(kvc::FindingKind(k)))
            << kvc::TextContrast;
    }
    QTest::newRow("routes: clean")
        << QColor(Qt::black) << QColor(kvc::routeOkColour()) << kvc::TextContrast;
}

void AccessTest::contrast()
{
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);
    QFETCH(double, least);
    const double ratio = kvc::contrastRatio(kvc::composite(foreground, background), background);
    QVERIFY2(ratio >= least, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                            .arg(foreground.name(), background.name())
                                            .arg(ratio, 0, 'f', 2)));
}

void AccessTest::readableOnReachesTheRatio_data()
{
    QTest::addColumn<QColor>("wanted");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("strong");
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("black on white stays")
        << QColor(Qt::black) << QColor(Qt::white) << QColor(Qt::black) << true;
    QTest::newRow("pale grey on white darkens")
        << QColor(0xc0, 0xc0, 0xc0) << QColor(Qt::white) << QColor(Qt::black) << false;
    QTest::newRow("half black on light grey")
        << QColor(0, 0, 0, 130) << QColor(0xef, 0xef, 0xef) << QColor(Qt::black) << false;
    QTest::newRow("half white on dark")
        << QColor(255, 255, 255, 130) << QColor(0x31, 0x36, 0x3b) << QColor(Qt::white) << false;
}

void AccessTest::readableOnReachesTheRatio()
{
    QFETCH(QColor, wanted);
    QFETCH(QColor, background);
    QFETCH(QColor, strong);
    QFETCH(bool, unchanged);
    const QColor result = kvc::readableOn(wanted, background, strong);
    QVERIFY(kvc::contrastRatio(result, background) >= kvc::TextContrast);
    QCOMPARE(result == kvc::composite(wanted, background), unchanged);
    // Known values: black on white is the largest ratio there is.
    QVERIFY(qAbs(kvc::contrastRatio(Qt::black, Qt::white) - 21.0) < 1e-9);
    QVERIFY(qAbs(kvc::contrastRatio(Qt::white, Qt::white) - 1.0) < 1e-9);
}

QTEST_MAIN(AccessTest)
#include "tst_access.moc"
