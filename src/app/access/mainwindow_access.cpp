// The window for every user: names that a screen reader reads, F6 between
// the panes and an entry with a key for each, a focus frame around the
// pane that has the keyboard, the unsaved mark in the status bar, and the
// cursor's line kept in view when a dock takes room from the editor.
#include "mainwindow.h"

#include "access/panecycle.h"
#include "access/roomkeeper.h"
#include "devices/devicesdock.h"
#include "editor/codeeditor.h"
#include "editor/gutteraccessible.h"
#include "problemsdock.h"
#include "messagebar.h"
#include "routes/routesdock.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QFocusFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// A dock that opens or closes changes the editor's height: once the layout
// has settled, the line with the cursor is brought back into view.
class DockWatcher : public QObject
{
public:
    DockWatcher(QMainWindow *window, QPlainTextEdit *editor) : QObject(window), editor(editor)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ChildPolished)
            return false;
        auto *dock = qobject_cast<QDockWidget *>(static_cast<QChildEvent *>(event)->child());
        if (dock && !dock->property("kvcWatched").toBool()) {
            dock->setProperty("kvcWatched", true);
            connect(dock, &QDockWidget::visibilityChanged, editor, [editor = editor] {
                QTimer::singleShot(0, editor, [editor] { editor->ensureCursorVisible(); });
            });
        }
        return false;
    }

private:
    QPlainTextEdit *editor;
};

} // namespace

void MainWindow::createAccessAids()
{
    installGutterAccessible();

    editor->setAccessibleName(QStringLiteral("Configuration"));
    editor->setAccessibleDescription(QStringLiteral("The configuration text"));
    console->setAccessibleName(QStringLiteral("Console"));
    console->setAccessibleDescription(QStringLiteral("What Verify and Upload report"));
    // The status bar's labels are read by their text; the description says
    // what the text is.
    statuslabel->setAccessibleDescription(QStringLiteral("Network and address"));
    positionlabel->setAccessibleDescription(QStringLiteral("Cursor position"));
    checklabel->setAccessibleDescription(QStringLiteral("The problem at the cursor"));
    progresslabel->setAccessibleDescription(QStringLiteral("Upload progress"));
    problemcount->setAccessibleDescription(problemcount->toolTip());
    verifyprogress->setAccessibleName(QStringLiteral("Verify progress"));
    messagebars->setAccessibleName(QStringLiteral("Messages"));
    status->setAccessibleName(QStringLiteral("Status"));

    // Whether the text differs from its file: the title keeps its one form,
    // so the mark stands in the status bar.
    unsavedmark = new QLabel(QStringLiteral("Modified"));
    unsavedmark->setObjectName(QStringLiteral("unsavedmark"));
    unsavedmark->setToolTip(
        QStringLiteral("The text differs from the file: Save (Ctrl+S) writes it"));
    unsavedmark->setAccessibleDescription(unsavedmark->toolTip());
    unsavedmark->setFont(statuslabel->font());
    status->addPermanentWidget(unsavedmark);
    unsavedmark->setVisible(editor->document()->isModified());
    // Read once the command that changed it has ended: replacing the whole
    // text passes through "modified" on its way to "not modified".
    connect(
        editor->document(), &QTextDocument::modificationChanged, unsavedmark,
        [this] { unsavedmark->setVisible(editor->document()->isModified()); },
        Qt::QueuedConnection);

    // The style draws it, in the palette's own colours, around whichever
    // pane has the keyboard.
    paneframe = new QFocusFrame(this);
    paneframe->setObjectName(QStringLiteral("paneframe"));
    connect(qApp, &QApplication::focusChanged, paneframe, [this](QWidget *, QWidget *now) {
        if (!now || now->window() != this)
            return;
        for (QWidget *pane : panes()) {
            if (pane == now || pane->isAncestorOf(now)) {
                paneframe->setWidget(pane);
                return;
            }
        }
    });

    new DockWatcher(this, editor);
    new RoomKeeper(this, editor, splitter, messagebars, findChild<QToolBar *>());
    createPaneEntries();
}

void MainWindow::createPaneEntries()
{
    edit_menu->addSeparator();
    panes_menu = new QMenu(QStringLiteral("Pa&nes"), this);
    panes_menu->menuAction()->setObjectName(QStringLiteral("panes_menu"));
    edit_menu->addMenu(panes_menu);
    auto add = [this](const QString &text, const QString &shortcut, const QString &name) {
        QAction *action = addMenuEntry(panes_menu, text, QKeySequence(shortcut));
        action->setObjectName(name);
        return action;
    };
    connect(add(QStringLiteral("&Editor"), QStringLiteral("Alt+1"),
                QStringLiteral("focus_editor_action")),
            &QAction::triggered, this, &MainWindow::focus_editor);
    connect(add(QStringLiteral("&Console"), QStringLiteral("Alt+2"),
                QStringLiteral("focus_console_action")),
            &QAction::triggered, this, &MainWindow::focus_console);
    connect(add(QStringLiteral("&Problems"), QStringLiteral("Alt+3"),
                QStringLiteral("focus_problems_action")),
            &QAction::triggered, this, &MainWindow::focus_problems);
    connect(add(QStringLiteral("&Devices"), QStringLiteral("Alt+4"),
                QStringLiteral("focus_devices_action")),
            &QAction::triggered, this, &MainWindow::focus_devices);
    connect(add(QStringLiteral("&Routes"), QStringLiteral("Alt+5"),
                QStringLiteral("focus_routes_action")),
            &QAction::triggered, this, &MainWindow::focus_routes);
    panes_menu->addSeparator();
    connect(add(QStringLiteral("&Next Pane"), QStringLiteral("F6"),
                QStringLiteral("next_pane_action")),
            &QAction::triggered, this, &MainWindow::next_pane);
    connect(add(QStringLiteral("Pre&vious Pane"), QStringLiteral("Shift+F6"),
                QStringLiteral("previous_pane_action")),
            &QAction::triggered, this, &MainWindow::previous_pane);
}

QList<QWidget *> MainWindow::panes() const
{
    QList<QWidget *> list{editor, console};
    // A dock behind another's tab still counts: stepping to it brings it up.
    for (QDockWidget *dock :
         {static_cast<QDockWidget *>(problems_dock), static_cast<QDockWidget *>(devices_dock),
          static_cast<QDockWidget *>(routes_dock)}) {
        if (dock && dock->toggleViewAction()->isChecked() && dock->widget())
            list << dock->widget();
    }
    if (messagebars && messagebars->isVisible())
        list << messagebars;
    return list;
}

void MainWindow::focusPane(QWidget *pane)
{
    if (!pane)
        return;
    for (QWidget *up = pane; up; up = up->parentWidget()) {
        if (auto *dock = qobject_cast<QDockWidget *>(up)) {
            dock->show();
            dock->raise();
            break;
        }
    }
    QWidget *target = kvc::focusTarget(pane);
    target->setFocus(Qt::ShortcutFocusReason);
    paneframe->setWidget(pane);
}

void MainWindow::next_pane()
{
    focusPane(kvc::paneAfter(panes(), QApplication::focusWidget()));
}

void MainWindow::previous_pane()
{
    focusPane(kvc::paneAfter(panes(), QApplication::focusWidget(), true));
}

void MainWindow::focus_editor()
{
    focusPane(editor);
}

void MainWindow::focus_console()
{
    focusPane(console);
}

void MainWindow::focus_problems()
{
    problems_dock->show();
    focusPane(problems_dock->widget());
}

void MainWindow::focus_devices()
{
    show_devices();
    focusPane(devices_dock->widget());
}

void MainWindow::focus_routes()
{
    show_routes();
    focusPane(routes_dock->widget());
}
