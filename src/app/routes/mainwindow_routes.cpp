#include "mainwindow.h"

#include "editor/codeeditor.h"
#include "editor/livecheck.h"
#include "routes/dockplacement.h"
#include "routes/routesdock.h"

#include "linesplit.h"
#include "verifier.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const QString DockWidthKey = QStringLiteral("routes/dockWidth");
const QString DockHeightKey = QStringLiteral("routes/dockHeight");
const char *const PlacingProperty = "kvcPlacing";

// The program's settings file, whatever the application object is called.
QSettings settingsFile()
{
    return QSettings(QStringLiteral("korvane"), QStringLiteral("korvane-configurator"));
}

// Remembers the size the user gives the dock by dragging its edge, beside
// or below the editor, for this run and the next.
class DockSizeKeeper : public QObject
{
public:
    DockSizeKeeper(QMainWindow *window, QDockWidget *dock)
        : QObject(dock), window(window), dock(dock)
    {
        dock->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The window's own placing of the dock is no choice of the user's.
        const bool placing = dock->property(PlacingProperty).toBool();
        if (event->type() == QEvent::Resize && !placing && dock->isVisible()
            && !dock->isFloating()) {
            const bool beside = window->dockWidgetArea(dock) == Qt::RightDockWidgetArea;
            settingsFile().setValue(beside ? DockWidthKey : DockHeightKey,
                                    beside ? dock->width() : dock->height());
        }
        return false;
    }

private:
    QMainWindow *window;
    QDockWidget *dock;
};

} // namespace

void MainWindow::createRoutesDock()
{
    config_menu->addSeparator();
    connect(addMenuEntry(config_menu, QStringLiteral("Routes"),
                         QKeySequence(QStringLiteral("Ctrl+T"))),
            &QAction::triggered, this, &MainWindow::show_routes);
}

// The dock itself is built when first needed, by Routes or by a Verify, so
// that it costs the start-up nothing; it stays hidden until asked for and
// resolves routes only while it is shown.
RoutesDock *MainWindow::routesDock()
{
    if (routes_dock)
        return routes_dock;
    routes_dock = new RoutesDock(this);
    routes_dock->setAllowedAreas(Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, routes_dock);
    routes_dock->hide();
    new DockSizeKeeper(this, routes_dock);
    connect(routes_dock, &RoutesDock::lineActivated, this, &MainWindow::moveEditorToLine);

    // An edit leaves the routes behind the text until a check brings them up
    // to date; the live check resolves them while the dock is shown.
    QTextDocument *document = editor->document();
    connect(document, &QTextDocument::contentsChange, routes_dock, [this, document] {
        // Re-applied formats come through here too, without a new revision.
        if (routes_dock->hasRoutes() && document->revision() != routes_dock->revision())
            routes_dock->markOutOfDate(tr("The text has changed since these routes were found."));
    });
    if (livecheck) {
        // Also called while the window's children go, after its members.
        connect(routes_dock, &QDockWidget::visibilityChanged, livecheck,
                [check = livecheck, dock = routes_dock](bool visible) {
                    check->setResolveRoutes(visible);
                    if (visible && dock->isOutOfDate() && !check->isChecking())
                        check->checkNow();
                });
        connect(
            livecheck, &LiveCheck::checked, routes_dock, [this](const LiveCheck::Outcome &outcome) {
                if (!routes_dock->isVisible())
                    return;
                if (outcome.routes) {
                    routes_dock->showRoutes(outcome.routes, editor->document()->revision());
                } else if (outcome.position >= 0) {
                    routes_dock->markOutOfDate(
                        tr("Line %1 has an error (%2): these are the routes of the text before it.")
                            .arg(outcome.line)
                            .arg(outcome.reason));
                } else if (editor->document()->isEmpty()) {
                    routes_dock->clearRoutes();
                } else {
                    livecheck->checkNow(); // checked before the dock asked for routes
                }
            });
    }
    return routes_dock;
}

// Beside the editor where that leaves it half the window and 60 columns,
// else below it; at the size the user last gave it where that fits.
void MainWindow::placeRoutesDock()
{
    DockRoom room;
    room.window = size();
    room.columnWidth = editor->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    room.gutterWidth = codeEditor()->lineNumberAreaWidth() + 2 * editor->frameWidth()
                       + int(editor->document()->documentMargin() * 2);
    // Frames, margins and the dock's separator, measured while the dock is
    // hidden: what the window has besides the editor.
    room.overhead = width() - editor->width()
                    + style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    const QSettings settings(QStringLiteral("korvane"), QStringLiteral("korvane-configurator"));
    room.wanted = settings.value(DockWidthKey, 0).toInt();
    room.wantedBelow = settings.value(DockHeightKey, 0).toInt();
    const DockPlacement placement = ::placeRoutesDock(room);

    routes_dock->setProperty(PlacingProperty, true);
    const Qt::DockWidgetArea area = placement.beside ? Qt::RightDockWidgetArea
                                                     : Qt::BottomDockWidgetArea;
    if (dockWidgetArea(routes_dock) != area || routes_dock->isFloating()) {
        removeDockWidget(routes_dock);
        routes_dock->setFloating(false);
        addDockWidget(area, routes_dock);
    }
    routes_dock->show();
    resizeDocks({routes_dock}, {placement.size}, placement.beside ? Qt::Horizontal : Qt::Vertical);
    routes_dock->setProperty(PlacingProperty, false);
}

void MainWindow::show_routes()
{
    routesDock();
    if (!routes_dock->isVisible())
        placeRoutesDock();
    routes_dock->raise();
}

void MainWindow::showRoutes(const kvc::Verification &verification)
{
    routesDock()->showVerification(verification, editor->document()->revision());
}

// Line numbers are the verifier's, which also breaks lines at characters
// that the editor keeps inside one block (form feed, NEL and the like), so
// the position is found in the text, not by block number.
void MainWindow::moveEditorToLine(int line)
{
    const int position = kvc::lineStart(editor->toPlainText(), line);
    if (position < 0)
        return;
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    editor->setTextCursor(cursor);
    editor->centerCursor();
    editor->setFocus();
}
