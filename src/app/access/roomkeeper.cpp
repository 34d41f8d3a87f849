#include "roomkeeper.h"

#include "panecycle.h"

#include <KMessageWidget>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace kvc {

DockPlace dockRoomBeside(const EditorRoom &room)
{
    const int editorLeast = EditorLeastColumns * room.columnWidth + room.besideOverhead;
    const int left = room.window.width() - editorLeast;
    if (left >= room.dockLeastWidth)
        return {true, left};
    return {false, 0};
}

} // namespace kvc

namespace {

constexpr int ConsoleLeast = 100;
constexpr int DockUsefulLines = 4;

// The docks' tabs on a short window: the application's own style with a
// thinner padding above and below each tab's name.
class SlimTabs : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        if (metric == PM_TabBarTabVSpace)
            return 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QList<QDockWidget *> openDocks(QMainWindow *window)
{
    QList<QDockWidget *> open;
    const QList<QDockWidget *> docks =
        window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QDockWidget *dock : docks) {
        if (dock->toggleViewAction()->isChecked() && !dock->isFloating())
            open << dock;
    }
    return open;
}

} // namespace

RoomKeeper::RoomKeeper(QMainWindow *window, QPlainTextEdit *editor, QSplitter *splitter,
                       QWidget *bars, QToolBar *toolbar)
    : QObject(window),
      window(window),
      editor(editor),
      splitter(splitter),
      bars(bars),
      toolbar(toolbar)
{
    usualIcons = toolbar ? toolbar->iconSize() : QSize();
    // Without a base of its own it follows the application's style.
    slimTabs = new SlimTabs;
    slimTabs->setParent(this);
    window->installEventFilter(this);
    if (bars)
        bars->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { keyboardMoved(now); });
}

// Half the window's height and one of its lines more: a pixel lost to
// rounding, or a layout step that comes late, still leaves it half.
int RoomKeeper::editorLeastHeight() const
{
    return (window->height() + 1) / 2 + editor->fontMetrics().lineSpacing();
}

bool RoomKeeper::editorHasItsDue() const
{
    const int column = editor->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    return editor->height() >= editorLeastHeight()
           && editor->viewport()->width() >= kvc::EditorLeastColumns * column;
}

bool RoomKeeper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildPolished:
        if (watched == window) {
            auto *dock = qobject_cast<QDockWidget *>(static_cast<QChildEvent *>(event)->child());
            if (dock && !dock->property("kvcRoomKept").toBool()) {
                dock->setProperty("kvcRoomKept", true);
                connect(dock, &QDockWidget::visibilityChanged, this, &RoomKeeper::schedule);
                connect(dock->toggleViewAction(), &QAction::toggled, this, &RoomKeeper::schedule);
            }
        }
        break;
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        if (watched == window || watched == bars)
            schedule();
        break;
    default:
        break;
    }
    return false;
}

void RoomKeeper::schedule()
{
    if (scheduled || arranging)
        return;
    scheduled = true;
    // Once the layout has settled on what changed.
    QTimer::singleShot(0, this, [this] {
        scheduled = false;
        arrange();
    });
}

void RoomKeeper::arrange()
{
    if (!window->isVisible())
        return;
    arranging = true;
    const bool small = window->height() < ShortWindow || window->width() < NarrowWindow;
    const bool crowded = !openDocks(window).isEmpty() || (bars && bars->isVisible());
    compact(crowded && window->height() < ShortWindow);
    if (!placeMenuRowTools())
        toolbarBesideMenus(false);
    if (!(small && crowded)) {
        foldConsole(false);
        titleBars(false);
        slimTabRows(false);
    }
    if (editorHasItsDue())
        dockRequestTries = 0;
    if (small && crowded && !editorHasItsDue()) {
        // Moving a dock takes the keyboard from it; it goes back after.
        const QPointer<QWidget> focus = QApplication::focusWidget();
        const QList<QDockWidget *> docks = openDocks(window);
        const int column = editor->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        kvc::EditorRoom room;
        room.window = window->size();
        room.columnWidth = column;
        // Besides its text: the editor's gutter, frame and scroll bar, the
        // margins around the panes and the docks' separator.
        room.besideOverhead = editor->width() - editor->viewport()->width()
                              + window->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent,
                                                             nullptr, window);
        if (QLayout *layout = window->centralWidget() ? window->centralWidget()->layout() : nullptr)
            room.besideOverhead += layout->contentsMargins().left()
                                   + layout->contentsMargins().right();
        const kvc::DockPlace place = kvc::dockRoomBeside(room);
        const Qt::DockWidgetArea area = place.beside ? Qt::RightDockWidgetArea
                                                     : Qt::BottomDockWidgetArea;
        // One place for them all, as tabs, the first one in front. Below
        // the editor they may shrink to their title: what they hold would
        // otherwise push the window past a small screen.
        QDockWidget *front = nullptr;
        for (QDockWidget *dock : docks) {
            if (dock->widget() && !place.beside)
                dock->widget()->setMinimumHeight(1);
            if (!(dock->allowedAreas() & area))
                continue;
            if (!front) {
                front = dock;
                if (window->dockWidgetArea(dock) != area) {
                    window->removeDockWidget(dock);
                    window->addDockWidget(area, dock);
                    dock->show();
                }
            } else if (!window->tabifiedDockWidgets(front).contains(dock)) {
                window->tabifyDockWidget(front, dock);
                dock->show();
            }
        }
        // Below the editor the tabs name each dock: a title bar above them
        // would say the same again, in room the editor needs.
        titleBars(!place.beside && window->height() < ShortWindow);
        slimTabRows(window->height() < ShortWindow);
        // The editor's half: the console goes down to its least height
        // first, then folds to a strip, then the docks below take what is
        // left.
        QList<int> sizes = splitter->sizes();
        const int editorLeast = editorLeastHeight();
        if (sizes.size() == 2 && sizes.at(0) < editorLeast
            && sizes.at(0) + sizes.at(1) - ConsoleLeast < editorLeast && !openForKeyboard) {
            foldConsole(true);
            sizes = splitter->sizes();
        }
        // A folded strip that the splitter has since grown (it shares out
        // any new room in proportion) gives what it gained to the editor.
        if (sizes.size() == 2 && sizes.at(0) < editorLeast && folded) {
            auto *console = qobject_cast<QPlainTextEdit *>(splitter->widget(1));
            const int strip = console ? console->minimumHeight() : sizes.at(1);
            if (sizes.at(1) > strip) {
                splitter->setSizes({sizes.at(0) + sizes.at(1) - strip, strip});
                console->verticalScrollBar()->setValue(console->verticalScrollBar()->maximum());
            }
        }
        if (sizes.size() == 2 && sizes.at(0) < editorLeast && !folded) {
            const int total = sizes.at(0) + sizes.at(1);
            splitter->setSizes(
                {std::max(total - sizes.at(1), std::min(editorLeast, total - ConsoleLeast)),
                 std::max(ConsoleLeast, total - editorLeast)});
        }
        // Sized once the moves above are laid out.
        if (front) {
            QTimer::singleShot(0, front, [this, front, beside = place.beside, width = place.width] {
                int wanted = width;
                QList<QDockWidget *> group = window->tabifiedDockWidgets(front);
                group << front;
                if (!beside && keyboardDock && group.contains(keyboardDock)) {
                    // The keyboard is in one of them: it shows a few lines.
                    wanted = ConsoleLeast;
                } else if (!beside) {
                    // The tab in front: the window keeps the others visible
                    // but off its area, at the height they last had.
                    int below = 0;
                    for (QDockWidget *dock : qAsConst(group)) {
                        if (dock->isVisible() && dock->geometry().intersects(window->rect()))
                            below = std::max(below, dock->height());
                    }
                    wanted = editor->height() + below - editorLeastHeight();
                    // A sliver of a dock shows nothing of use (a table's
                    // header at most): below a few lines of room the dock
                    // keeps only its tab, and the editor the lines.
                    if (wanted < DockUsefulLines * front->fontMetrics().lineSpacing())
                        wanted = 1;
                }
                // Asked a few times at most per window size and dock,
                // whatever height each time: a dock already at its least
                // stays there, and asking again and again would only lay
                // the window out again and again. A request made while the
                // dock is still being placed can come to nothing, so it is
                // tried again then; the count starts anew once the editor
                // has had its due.
                const QString request = QStringLiteral("%1x%2 %3 %4 %5")
                                            .arg(window->width())
                                            .arg(window->height())
                                            .arg(beside)
                                            .arg(front->objectName())
                                            .arg(keyboardDock ? keyboardDock->objectName()
                                                              : QString());
                if (request != lastDockRequest)
                    dockRequestTries = 0;
                if (dockRequestTries < 4) {
                    ++dockRequestTries;
                    lastDockRequest = request;
                    window->resizeDocks({front}, {wanted}, beside ? Qt::Horizontal : Qt::Vertical);
                }
                backOnScreen();
                // The editor lost height: its cursor's line stays in view.
                QTimer::singleShot(0, editor, [editor = editor] { editor->ensureCursorVisible(); });
            });
        } else {
            backOnScreen();
        }
        if (focus && focus != QApplication::focusWidget()) {
            for (QWidget *up = focus; up; up = up->parentWidget()) {
                if (auto *dock = qobject_cast<QDockWidget *>(up)) {
                    dock->raise();
                    break;
                }
            }
            focus->setFocus(Qt::OtherFocusReason);
        }
    }
    arranging = false;
}

void RoomKeeper::foldConsole(bool fold)
{
    auto *console = qobject_cast<QPlainTextEdit *>(splitter->widget(1));
    if (!console || fold == folded)
        return;
    folded = fold;
    if (fold) {
        consoleDescription = console->accessibleDescription();
        // Two lines inside the pane's frame, without the document's margin:
        // scrolled to its end, the console shows its newest line above the
        // empty line that its last line break begins.
        consoleMargin = console->document()->documentMargin();
        console->document()->setDocumentMargin(0);
        // A few pixels more than two lines: the last line exactly at the
        // bottom would count as not shown, and be scrolled past.
        const int strip = 2 * console->fontMetrics().lineSpacing() + 2 * console->frameWidth() + 4;
        console->setMinimumHeight(strip);
        console->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const QList<int> sizes = splitter->sizes();
        if (sizes.size() == 2)
            splitter->setSizes({sizes.at(0) + sizes.at(1) - strip, strip});
        // Said to a screen reader as the description changes, and shown to
        // the mouse: where the rest of the console is.
        console->setToolTip(QStringLiteral("The console, folded to its newest line for want of "
                                           "room: Alt+2 or a click opens it"));
        console->setAccessibleDescription(console->toolTip());
        console->verticalScrollBar()->setValue(console->verticalScrollBar()->maximum());
    } else {
        openForKeyboard = false;
        console->setMinimumHeight(ConsoleLeast);
        console->document()->setDocumentMargin(consoleMargin);
        console->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const QList<int> sizes = splitter->sizes();
        if (sizes.size() == 2 && sizes.at(1) < ConsoleLeast)
            splitter->setSizes({sizes.at(0) + sizes.at(1) - ConsoleLeast, ConsoleLeast});
        console->setToolTip(QString());
        console->setAccessibleDescription(consoleDescription);
        console->verticalScrollBar()->setValue(console->verticalScrollBar()->maximum());
    }
}

// The keyboard in a folded console opens it to its least height, taken from
// the editor for as long as the keyboard stays there; so does the keyboard
// in a dock kept to its tab below the editor.
void RoomKeeper::keyboardMoved(QWidget *now)
{
    QDockWidget *dock = nullptr;
    for (QWidget *up = now; up && !dock; up = up->parentWidget())
        dock = qobject_cast<QDockWidget *>(up);
    if (dock && dock->parentWidget() != window)
        dock = nullptr;
    if (dock != keyboardDock) {
        const bool wasOpen = keyboardDock;
        keyboardDock = dock;
        const QWidget *title = dock ? dock->titleBarWidget() : nullptr;
        if (dock && window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea && title
            && title->objectName() == QLatin1String("kvcNoTitle")) {
            window->resizeDocks({dock}, {ConsoleLeast}, Qt::Vertical);
        } else if (wasOpen) {
            schedule();
        }
    }

    QWidget *console = splitter->widget(1);
    const bool inConsole = now && (now == console || console->isAncestorOf(now));
    if (inConsole && folded && !openForKeyboard) {
        foldConsole(false);
        openForKeyboard = true;
    } else if (!inConsole && openForKeyboard) {
        openForKeyboard = false;
        foldConsole(true);
    }
}

// Applied to every dock each time: the Routes and Devices docks are built
// when first asked for, after the room may already have been kept.
void RoomKeeper::titleBars(bool bare)
{
    const QList<QDockWidget *> docks =
        window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QDockWidget *dock : docks) {
        QWidget *title = dock->titleBarWidget();
        if (bare && !title) {
            // An empty widget in place of the title bar takes no room.
            auto *none = new QWidget(dock);
            none->setObjectName(QStringLiteral("kvcNoTitle"));
            dock->setTitleBarWidget(none);
        } else if (!bare && title && title->objectName() == QLatin1String("kvcNoTitle")) {
            dock->setTitleBarWidget(nullptr);
            title->deleteLater();
        }
    }
}

// Applied to every tab row each time: the window makes a row when docks
// are first tabbed together, and may make another later.
void RoomKeeper::slimTabRows(bool slim)
{
    const QList<QTabBar *> rows = window->findChildren<QTabBar *>(QString(),
                                                                  Qt::FindDirectChildrenOnly);
    for (QTabBar *row : rows) {
        if (!row->property("kvcRoomKept").toBool()) {
            row->setProperty("kvcRoomKept", true);
            // A click on the tab of a dock kept to its tab takes the
            // keyboard there, which opens it as the keyboard's keys do.
            connect(row, &QTabBar::tabBarClicked, this, [this, row](int index) {
                const QString title = row->tabText(index);
                QTimer::singleShot(0, this, [this, title] {
                    const QList<QDockWidget *> docks = openDocks(window);
                    for (QDockWidget *dock : docks) {
                        const QWidget *bar = dock->titleBarWidget();
                        if (dock->windowTitle() == title && dock->widget() && bar
                            && bar->objectName() == QLatin1String("kvcNoTitle"))
                            kvc::focusTarget(dock->widget())->setFocus(Qt::MouseFocusReason);
                    }
                });
            });
        }
        if (slim && row->style() != slimTabs)
            row->setStyle(slimTabs);
        else if (!slim && row->style() == slimTabs)
            row->setStyle(nullptr);
    }
}

// On a short window the toolbar's two buttons go to the free end of the menu
// row rather than taking a row of their own; they come back to the toolbar
// area when the window has room again. They stay the window's children
// there (in a holder laid over the row's empty end, not in the menu bar,
// whose accessible children are its menus alone), so a screen reader still
// meets them. A menu bar that the desktop shows outside the window has no
// such row, and a toolbar the user hid stays hidden where it is.
void RoomKeeper::toolbarBesideMenus(bool beside)
{
    auto *menus = qobject_cast<QMenuBar *>(window->menuWidget());
    if (!toolbar || !menus)
        return;
    const bool there = menuRowTools && toolbar->parentWidget() == menuRowTools;
    if (beside && !there && !menus->isNativeMenuBar() && !toolbar->isHidden()
        && toolbar->parentWidget() == window) {
        if (!menuRowTools) {
            menuRowTools = new QWidget(window);
            menuRowTools->setObjectName(QStringLiteral("kvcMenuRowTools"));
            auto *row = new QHBoxLayout(menuRowTools);
            row->setContentsMargins(0, 0, 0, 0);
        }
        window->removeToolBar(toolbar);
        menuRowTools->layout()->addWidget(toolbar);
        toolbar->show();
        menuRowTools->show();
        if (!placeMenuRowTools())
            toolbarBesideMenus(false);
    } else if (!beside && there) {
        menuRowTools->layout()->removeWidget(toolbar);
        menuRowTools->hide();
        window->addToolBar(Qt::TopToolBarArea, toolbar);
        toolbar->show();
    }
}

// Over the menu row's empty end, as high as the row; false when the menus
// leave too little room there.
bool RoomKeeper::placeMenuRowTools()
{
    auto *menus = qobject_cast<QMenuBar *>(window->menuWidget());
    if (!menus || !menuRowTools || menuRowTools->isHidden())
        return true;
    const bool rightToLeft = menus->layoutDirection() == Qt::RightToLeft;
    int itemsEnd = 0;
    for (QAction *action : menus->actions()) {
        const QRect item = menus->actionGeometry(action);
        if (!action->isVisible() || item.isEmpty())
            continue;
        itemsEnd = std::max(itemsEnd,
                            rightToLeft ? menus->width() - item.left() : item.right() + 1);
    }
    const int width = menuRowTools->sizeHint().width();
    if (menus->width() - itemsEnd < width)
        return false;
    const int left = rightToLeft ? menus->x() : menus->x() + menus->width() - width;
    menuRowTools->setGeometry(left, menus->y(), width, menus->height());
    menuRowTools->raise();
    return true;
}

void RoomKeeper::compact(bool small)
{
    if (small != compacted && !small)
        toolbarBesideMenus(false);
    if (small != compacted && toolbar && usualIcons.isValid()) {
        toolbar->setIconSize(small ? QSize(16, 16) : usualIcons);
        if (QLayout *layout = toolbar->layout()) {
            if (small)
                usualToolbarMargins = layout->contentsMargins();
            layout->setContentsMargins(small ? QMargins(1, 0, 1, 0) : usualToolbarMargins);
        }
    }
    // Moved once it has its small icons and thin margins, so that the menu
    // row makes room for it at that size.
    if (small != compacted && small)
        toolbarBesideMenus(true);
    if (small != compacted) {
        if (QLayout *layout = window->centralWidget() ? window->centralWidget()->layout()
                                                      : nullptr) {
            if (!small)
                layout->setContentsMargins(usualMargins);
            else if (!compacted)
                usualMargins = layout->contentsMargins();
            if (small)
                layout->setContentsMargins(2, 2, 2, 2);
        }
    }
    compacted = small;
    if (!bars)
        return;
    const QList<KMessageWidget *> shown =
        bars->findChildren<KMessageWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (KMessageWidget *bar : shown) {
        if (bar->wordWrap() == small)
            bar->setWordWrap(!small);
        // One line: the text and its named buttons inside a thin margin.
        // The bar lays itself out again, with its roomy margins, whenever
        // its wrapping or buttons change, so the margins are set each time.
        // Its icons (its kind, its close button) shrink to that line.
        if (small) {
            int line = 0;
            for (QWidget *child :
                 bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                auto *button = qobject_cast<QToolButton *>(child);
                auto *label = qobject_cast<QLabel *>(child);
                if (!child->isHidden()
                    && ((button && !button->text().isEmpty())
                        || (label && label->text() == bar->text())))
                    line = std::max(line, child->sizeHint().height());
            }
            if (QLayout *layout = bar->layout()) {
                const QMargins margins = layout->contentsMargins();
                if (margins.top() != 2 || margins.bottom() != 2)
                    layout->setContentsMargins(margins.left(), 2, margins.right(), 2);
            }
            if (line > 0 && bar->maximumHeight() != line + 4)
                bar->setFixedHeight(line + 4);
        } else if (bar->maximumHeight() != QWIDGETSIZE_MAX) {
            bar->setMinimumHeight(0);
            bar->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        // One line, cut at the bar's width, never widening the window; the
        // whole text is in the tooltip and read to a screen reader.
        for (QLabel *label : bar->findChildren<QLabel *>()) {
            if (label->text() != bar->text())
                continue;
            label->setSizePolicy(small ? QSizePolicy::Ignored : QSizePolicy::Preferred,
                                 label->sizePolicy().verticalPolicy());
            label->setToolTip(small ? bar->text() : QString());
        }
    }
}

// The docks and bars grew the window while they still asked for more room
// than they now take; the window never shrinks by itself, so it is brought
// back inside the screen's available area.
void RoomKeeper::backOnScreen()
{
    const QScreen *screen = window->screen();
    if (!screen || window->isMaximized() || window->isFullScreen())
        return;
    const QRect available = screen->availableGeometry();
    if (available.contains(window->geometry()))
        return;
    window->resize(
        window->size().boundedTo(available.size()).expandedTo(window->minimumSizeHint()));
    QRect frame = window->frameGeometry();
    frame.moveLeft(
        std::max(available.left(), std::min(frame.left(), available.right() - frame.width() + 1)));
    frame.moveTop(
        std::max(available.top(), std::min(frame.top(), available.bottom() - frame.height() + 1)));
    window->move(frame.topLeft());
}
