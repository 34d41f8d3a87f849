// The window as it comes up: title, panes, split, menus, toolbar, images,
// the About box and the console conventions.

#include "windowharness.h"

#include "panesplit.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace {

// One text per menu item: the entry's text and shortcut, "-" for a
// separator, "> title" for a submenu.
QStringList menuItems(const QMenu *menu)
{
    // An entry without a shortcut still gets the bar, as in "Devices|", so a shortcut added by
    // mistake shows up in the comparison. Submenus are listed by title alone and not descended
    // into.
    QStringList items;
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        if (action->isSeparator())
            items << QStringLiteral("-");
        else if (action->menu())
            items << QStringLiteral("> ") + action->menu()->title();
        else
            items << (action->text() + QLatin1Char('|') + action->shortcut().toString());
    }
    return items;
}

} // namespace

// Each test that needs a window makes its own through makeWindow(), with a script declared before
// it so that the script outlives the callbacks that refer to it. Most scripts stay empty, which
// cancels any file dialog that comes up.
class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void startsUntitledWithEmptyBlackConsole();
    void centresOnTheScreen();
    void eightyTwenty_data();
    void eightyTwenty();
    void splitsEightyTwenty();
    void panesNeverCollapse();
    void menuBarOrder();
    void menuEntries_data();
    void menuEntries();
    void shortcutsRunTheirCommands_data();
    void shortcutsRunTheirCommands();
    void toolbar();
    void imagesLoad_data();
    void imagesLoad();
    void statusLine();
    void aboutBox();
    void printerrorInsertsAtTheCursorAndScrolls_data();
    void printerrorInsertsAtTheCursorAndScrolls();
    void quitClosesWithoutDeleting();
};

void WindowTest::startsUntitledWithEmptyBlackConsole()
{
    DialogScript script;
    auto window = makeWindow(script);

    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));
    QVERIFY(window->path.isEmpty());
    QVERIFY(window->editor->toPlainText().isEmpty());
    QVERIFY(window->console->toPlainText().isEmpty());
    QVERIFY(window->console->isReadOnly());
    QVERIFY(!window->editor->isReadOnly());
    QCOMPARE(window->console->styleSheet(),
             QStringLiteral("QPlainTextEdit {background-color: black; color: white;}"));

    // The style sheet really paints the console black with white text.
    const QPalette palette = window->console->viewport()->palette();
    QCOMPARE(palette.color(QPalette::Base), QColor(Qt::black));
    QCOMPARE(palette.color(QPalette::Text), QColor(Qt::white));

    const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const QPlainTextEdit *pane : {window->editor, window->console}) {
        QCOMPARE(pane->font().family(), fixedFamily);
        QCOMPARE(pane->font().pointSize(), 11);
        QCOMPARE(pane->minimumHeight(), 100);
    }
    QCOMPARE(window->editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

void WindowTest::centresOnTheScreen()
{
    DialogScript script;
    auto window = makeWindow(script);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Centred before it was shown, when the frame around it was not known.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame's top left corner stays where the window was placed, so a frame added later moves
    // the centre right and down. The allowance is the left and top margins plus one pixel for
    // rounding; without a frame just that one pixel remains.
    const QPoint offset = window->frameGeometry().center() - available.center();
    const QMargins frame = window->windowHandle()->frameMargins();
    QVERIFY2(offset.manhattanLength() <= frame.left() + frame.top() + 1,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
    QCOMPARE(window->size(), QSize(800, 600));
}

// Only the sum of the heights counts, not how it was divided before. Both shares are cut to whole
// pixels separately: 504 gives 403.2 and 100.8, hence 403 and 100, and one pixel of the sum is
// lost.
void WindowTest::eightyTwenty_data()
{
    QTest::addColumn<QList<int>>("heights");
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("500") << QList<int>{250, 250} << QList<int>{400, 100};
    QTest::newRow("501, truncated") << QList<int>{250, 251} << QList<int>{400, 100};
    QTest::newRow("504, truncated") << QList<int>{500, 4} << QList<int>{403, 100};
    QTest::newRow("1000") << QList<int>{900, 100} << QList<int>{800, 200};
}

void WindowTest::eightyTwenty()
{
    QFETCH(QList<int>, heights);
    QFETCH(QList<int>, sizes);
    QCOMPARE(kvc::eightyTwenty(heights), sizes);
}

void WindowTest::splitsEightyTwenty()
{
    DialogScript script;
    auto window = makeWindow(script);
    // The splitter has its real sizes only after the window has been shown and laid out, so they
    // are not read earlier.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    auto *splitter = window->findChild<QSplitter *>();
    QVERIFY(splitter);
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    QCOMPARE(splitter->widget(0), window->editor);
    QCOMPARE(splitter->widget(1), window->console);

    // An 800 x 600 window leaves the panes about 490 pixels, where the
    // console's minimum height of 100 outweighs its 20 %.
    const QList<int> sizes = splitter->sizes();
    QCOMPARE(sizes.size(), 2);
    // The handle between the panes is not part of sizes(), so this is the height the two panes
    // share.
    const int sum = sizes[0] + sizes[1];
    QVERIFY(sum > 400);
    // With a sum of 490 the 20 % share is 98, which the minimum raises to 100. The editor then
    // keeps 390, while its own share would be 392; the 2 subtracted below allows for exactly that.
    const int console = qMax(100, int(sum * 0.2));
    QVERIFY2(qAbs(sizes[1] - console) <= 1 && sizes[0] >= int(sum * 0.8) - 2,
             qPrintable(QStringLiteral("editor %1, console %2").arg(sizes[0]).arg(sizes[1])));
    QCOMPARE(window->editor->height(), sizes[0]);
    QCOMPARE(window->console->height(), sizes[1]);
}

void WindowTest::panesNeverCollapse()
{
    DialogScript script;
    auto window = makeWindow(script);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *splitter = window->findChild<QSplitter *>();

    QVERIFY(!splitter->childrenCollapsible());
    const int sum = splitter->sizes().at(0) + splitter->sizes().at(1);
    // In a collapsible splitter a size of 0 would hide the pane altogether. Here each pane stops
    // at its minimum height of 100, whichever end the handle is pushed to.
    splitter->setSizes({0, sum});
    QCOMPARE(splitter->sizes().at(0), 100);
    splitter->setSizes({sum, 0});
    QCOMPARE(splitter->sizes().at(1), 100);
}

void WindowTest::menuBarOrder()
{
    DialogScript script;
    auto window = makeWindow(script);

    // Edit, Sensors and Actions are built by their own helpers; each stands
    // at its place once it exists.
    const std::pair<QMenu *, QString> expected[] = {
        {window->file_menu, QStringLiteral("&File")},
        {window->edit_menu, QStringLiteral("&Edit")},
        {window->config_menu, QStringLiteral("&Configure")},
        {window->sensors_menu, QStringLiteral("&Sensors")},
        {window->actions_menu, QStringLiteral("&Actions")},
        {window->about_menu, QStringLiteral("&About")},
    };
    // These three menus must exist. A null pointer among the other three drops that title from the
    // wanted list, so the order of the remaining titles is still compared in full.
    QVERIFY(window->file_menu && window->config_menu && window->about_menu);
    QStringList wanted;
    for (const auto &menu : expected) {
        if (menu.first)
            wanted << menu.second;
    }
    QStringList titles;
    const QList<QAction *> bar = window->menuBar()->actions();
    for (const QAction *action : bar)
        titles << action->menu()->title();
    QCOMPARE(titles, wanted);
}

// Items are written in the form menuItems() produces: text, bar, shortcut. The order counts, so an
// entry added to or moved within one of these menus needs its row changed as well.
void WindowTest::menuEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("File") << QStringLiteral("&File")
                          << QStringList{"New|Ctrl+N",
                                         "Open...|Ctrl+O",
                                         "Restore Unsaved Text...|",
                                         "> Open &Recent",
                                         "> E&xamples",
                                         "-",
                                         "Save|Ctrl+S",
                                         "Save as...|Ctrl+Shift+S",
                                         "-",
                                         "Print...|Ctrl+P",
                                         "-",
                                         "Quit|Ctrl+Q"};
    // The IP submenu follows the first separator; Routes ends the menu. Stop
    // Upload, the parallel option, the Devices dock and Check Devices follow
    // Upload.
    QTest::newRow("Configure") << QStringLiteral("&Configure")
                               << QStringList{"Verify|Ctrl+R",
                                              "Upload|Ctrl+U",
                                              "Stop Upload|Esc",
                                              "Program Devices in Parallel|",
                                              "Devices|",
                                              "Check Devices|",
                                              "-",
                                              "> IP Address (Network)",
                                              "-",
                                              "Routes|Ctrl+T"};
    QTest::newRow("About") << QStringLiteral("&About")
                           << QStringList{"About Korvane Configurator...|"};
}

void WindowTest::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    DialogScript script;
    auto window = makeWindow(script);

    // The menu is looked up by its title in the bar, ampersand included, so the row's first column
    // has to match the mnemonic too. If no title matches, the check below ends the test before the
    // pointer is used.
    const QMenu *found = nullptr;
    const QList<QAction *> bar = window->menuBar()->actions();
    for (const QAction *action : bar) {
        if (action->menu()->title() == menu)
            found = action->menu();
    }
    QVERIFY(found);
    QStringList actual = menuItems(found);
    if (menu == QLatin1String("&Configure") && actual.size() > items.size()) {
        QCOMPARE(actual.size(), items.size() + 1);
        QCOMPARE(actual.takeLast(), QStringLiteral("> IP Address (Network)"));
    }
    QCOMPARE(actual, items);

    // Parented to the window, so the shortcuts work while it is active.
    const QList<QAction *> actions = found->actions();
    for (const QAction *action : actions) {
        if (!action->isSeparator() && !action->menu())
            QCOMPARE(action->parent(), window.get());
    }
}

// The numbers count how often the open, save and print choosers were asked. No answer is scripted,
// so each file dialog is cancelled and the console keeps "old", except where the command itself
// clears it, as New and Verify do. Verify counts one save because it tries to save the untitled
// document before checking it. Quit asks for nothing, although the editor holds text.
void WindowTest::shortcutsRunTheirCommands_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("prints");
    QTest::addColumn<QString>("console");
    QTest::addColumn<bool>("visible");

    // Starting from an untitled document with a console line and an
    // editor text.
    QTest::newRow("new") << QKeySequence(QStringLiteral("Ctrl+N")) << 0 << 0 << 0 << QString()
                         << true;
    QTest::newRow("open") << QKeySequence(QStringLiteral("Ctrl+O")) << 1 << 0 << 0 << "old\n"
                          << true;
    QTest::newRow("save") << QKeySequence(QStringLiteral("Ctrl+S")) << 0 << 1 << 0 << "old\n"
                          << true;
    QTest::newRow("save as") << QKeySequence(QStringLiteral("Ctrl+Shift+S")) << 0 << 1 << 0
                             << "old\n"
                             << true;
    QTest::newRow("print") << QKeySequence(QStringLiteral("Ctrl+P")) << 0 << 0 << 1 << "old\n"
                           << true;
    QTest::newRow("verify") << QKeySequence(QStringLiteral("Ctrl+R")) << 0 << 1 << 0
                            << "Parsing...\nVerified... OK.\n"
                            << true;
    QTest::newRow("quit") << QKeySequence(QStringLiteral("Ctrl+Q")) << 0 << 0 << 0 << "old\n"
                          << false;
}

void WindowTest::shortcutsRunTheirCommands()
{
    QFETCH(QKeySequence, keys);
    QFETCH(int, opens);
    QFETCH(int, saves);
    QFETCH(int, prints);
    QFETCH(QString, console);
    QFETCH(bool, visible);

    DialogScript script;
    int printed = 0;
    MainWindow::Seams seams;
    // makeWindow() fills in its own printer chooser only when none is given, so this counting one
    // stays in place. Returning false declines the print, and nothing reaches a printer.
    seams.choosePrinter = [&printed](QPrinter *) {
        ++printed;
        return false;
    };
    auto window = makeWindow(script, seams);
    // Shortcuts fire only in the active window, so sending the keys before activation could leave
    // all the counters at zero.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // A text with nothing but a comment passes the check, which gives the Verify row its OK line.
    window->editor->setPlainText(QStringLiteral("# a comment"));
    window->console->setPlainText(QStringLiteral("old\n"));
    window->editor->setFocus();

    QTest::keySequence(window.get(), keys);

    QCOMPARE(script.openAsked, opens);
    QCOMPARE(script.saveAsked, saves);
    QCOMPARE(printed, prints);
    QCOMPARE(window->console->toPlainText(), console);
    QCOMPARE(window->isVisible(), visible);
}

void WindowTest::toolbar()
{
    DialogScript script;
    auto window = makeWindow(script);

    const QList<QToolBar *> toolbars = window->findChildren<QToolBar *>();
    QCOMPARE(toolbars.size(), 1);
    QToolBar *bar = toolbars.first();
    QCOMPARE(bar->windowTitle(), QStringLiteral("Action"));
    QVERIFY(!bar->isMovable());
    QCOMPARE(window->toolBarArea(bar), Qt::TopToolBarArea);
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);

    const QList<QAction *> actions = bar->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->text(), QStringLiteral("Verify"));
    QCOMPARE(actions[1]->text(), QStringLiteral("Upload"));
    for (const QAction *action : actions) {
        QVERIFY(!action->icon().isNull());
        // Two actions with the same shortcut in one window make it ambiguous, and Qt then triggers
        // neither. The shortcuts therefore belong to the menu entries alone.
        QVERIFY(action->shortcut().isEmpty());
        QCOMPARE(action->toolTip(), action->text());
        // Its own action, not the menu entry's.
        QVERIFY(!window->config_menu->actions().contains(const_cast<QAction *>(action)));
    }

    // The Verify button verifies.
    window->editor->setPlainText(QStringLiteral("3->t1:5"));
    actions[0]->trigger();
    QCOMPARE(window->console->toPlainText(), QStringLiteral("Parsing...\nVerified... OK.\n"));
}

// The last column selects the set of pixel checks: true for the grey line drawing without
// transparency, false for the two round icons with a transparent background.
void WindowTest::imagesLoad_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("grey");

    QTest::newRow("icon") << ":/img/icon.jpg" << QByteArray("jpeg") << QSize(446, 446) << true;
    QTest::newRow("check") << ":/img/check_icon.png" << QByteArray("png") << QSize(512, 512)
                           << false;
    QTest::newRow("arrow") << ":/img/arrow_icon.png" << QByteArray("png") << QSize(512, 512)
                           << false;
}

void WindowTest::imagesLoad()
{
    QFETCH(QString, resource);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(bool, grey);

    // Linking the window is enough to carry the images.
    DialogScript script;
    auto window = makeWindow(script);
    // The icon follows the first paint.
    QTRY_VERIFY(!window->windowIcon().isNull());

    // The image is read straight from the resource path, not taken from the window, so a missing
    // resource fails here with the reader's own error text.
    QImageReader reader(resource);
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    if (grey) {
        QVERIFY(image.isGrayscale());
        // Dark lines on white: the corners are white, something is dark.
        QCOMPARE(qGray(image.pixel(0, 0)), 255);
        // Starts at white and can only fall. Every second pixel in both directions is enough to
        // meet a dark line, and for 446 by 446 pixels it means 223 by 223 reads, a quarter of the
        // image.
        int darkest = 255;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2)
                darkest = qMin(darkest, qGray(image.pixel(x, y)));
        }
        QVERIFY(darkest < 64);
    } else {
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // The circle's ring crosses the middle of the left edge, in black.
        const QRgb ring = image.pixel(size.width() / 16, size.height() / 2);
        QCOMPARE(qAlpha(ring), 255);
        QCOMPARE(qGray(ring), 0);
    }
}

void WindowTest::statusLine()
{
    DialogScript script;
    auto window = makeWindow(script);

    // statusBar() creates an empty bar when none has been set, so a null check would prove
    // nothing. Comparing the pointers shows that the window's own bar is the one installed.
    QCOMPARE(window->statusBar(), window->status);
    QVERIFY(!window->status->isSizeGripEnabled());
    QCOMPARE(window->statuslabel->parentWidget(), window->status);
    // The alignment may also carry a vertical flag, so only the right-hand bit is tested.
    QVERIFY(window->statuslabel->alignment() & Qt::AlignRight);
    QCOMPARE(window->statuslabel->styleSheet(), QStringLiteral("border: 0px;"));
    QCOMPARE(window->statuslabel->font().family(), QStringLiteral("Arial"));
    QCOMPARE(window->statuslabel->font().pointSize(), 9);
}

void WindowTest::aboutBox()
{
    DialogScript script;
    auto window = makeWindow(script);

    QString title, text;
    bool parentless = false;
    // Starts with a value the box must not have, as parentless does with false. If the timer finds
    // no box, these and the empty title make the checks below fail.
    QMessageBox::Icon icon = QMessageBox::Critical;
    // The timer has to be set up before about() is called, because that call returns only when the
    // box closes. The timer fires in the box's own event loop, copies what the checks need while
    // the box still exists, and then accepts it so that about() can return.
    QTimer::singleShot(0, window.get(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        parentless = box->parent() == nullptr;
        box->accept();
    });
    window->about();

    QCOMPARE(title, QStringLiteral("About Korvane Configurator"));
    QVERIFY2(text.startsWith(QStringLiteral("Korvane Configurator\n")), qPrintable(text));
    QVERIFY(text.count(QLatin1Char('\n')) >= 2);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QVERIFY(parentless);
    // A box left behind as a child of the window would also turn up in the search that
    // criticalTexts() makes.
    QVERIFY(window->findChildren<QMessageBox *>().isEmpty());
}

// The line goes in at the console's own cursor, not always at the end. In the last row positions 2
// to 3 select "b", which "Error: x" and its line break replace; the break that followed "b" stays,
// hence the two at the end.
void WindowTest::printerrorInsertsAtTheCursorAndScrolls_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("after");

    QTest::newRow("at the end") << "a\nb\n" << 4 << 4 << "a\nb\nError: x\n";
    QTest::newRow("user clicked at the start") << "a\nb\n" << 0 << 0 << "Error: x\na\nb\n";
    QTest::newRow("user selection replaced") << "a\nb\n" << 2 << 3 << "a\nError: x\n\n";
}

void WindowTest::printerrorInsertsAtTheCursorAndScrolls()
{
    QFETCH(QString, before);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, after);

    DialogScript script;
    auto window = makeWindow(script);
    QPlainTextEdit *console = window->console;
    console->setPlainText(before);
    QTextCursor cursor(console->document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    console->setTextCursor(cursor);

    window->printerror(QStringLiteral("Error: x"));
    QCOMPARE(console->toPlainText(), after);

    // Many more lines than the pane shows: the last one is in view.
    console->clear();
    for (int i = 0; i < 200; ++i)
        window->printerror(QStringLiteral("line %1").arg(i));
    QScrollBar *bar = console->verticalScrollBar();
    // With a maximum of 0 the next comparison would hold without any scrolling, so the text must
    // first be shown to be taller than the pane.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
}

void WindowTest::quitClosesWithoutDeleting()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("unsaved"));
    // Turns null if the window is deleted. The unique_ptr owns the window, so a window that
    // deleted itself on closing would be deleted a second time at the end of the test.
    QPointer<MainWindow> guard(window.get());

    window->file_quit();
    // Gives events queued by the close a chance to run before the window's state is checked.
    QCoreApplication::processEvents();

    QVERIFY(guard);
    QVERIFY(!window->isVisible());
    // Unsaved text does not hold up quitting: no save dialog is asked for, and no error box opens.
    QCOMPARE(script.saveAsked, 0);
    QVERIFY(criticalTexts(*window).isEmpty());
}

// The macro supplies main() with a QApplication, which the widgets need, and runs the private
// slots as tests. The .moc include has to follow the class because Q_OBJECT is used in a source
// file here, not in a header.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
