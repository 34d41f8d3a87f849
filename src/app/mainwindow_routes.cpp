#include "mainwindow.h"

#include "linesplit.h"
#include "routesdock.h"
#include "verifier.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

void MainWindow::createRoutesDock()
{
    config_menu->addSeparator();
    connect(addMenuEntry(config_menu, QStringLiteral("Routes"), QKeySequence(QStringLiteral("Ctrl+T"))),
            &QAction::triggered, this, &MainWindow::show_routes);
}

// The dock itself is built when first needed, by Routes or by a Verify, so
// that it costs the start-up nothing; it stays hidden until asked for and
// resolves routes only while it is shown.
RoutesDock *MainWindow::routesDock()
{
    if (!routes_dock) {
        routes_dock = new RoutesDock(this);
        addDockWidget(Qt::RightDockWidgetArea, routes_dock);
        routes_dock->hide();
        connect(routes_dock, &RoutesDock::lineActivated, this, &MainWindow::moveEditorToLine);
    }
    return routes_dock;
}

void MainWindow::show_routes()
{
    routesDock()->show();
    routes_dock->raise();
}

void MainWindow::showRoutes(const kvc::Verification &verification)
{
    routesDock()->showVerification(verification);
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
