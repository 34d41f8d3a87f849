#pragma once

#include "routes.h"
#include "verifier.h"

#include <QDockWidget>

#include <memory>
#include <optional>

class FindingListModel;
class MatrixView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTabWidget;
class QTableView;
class RouteFilterModel;
class RouteMatrixModel;
class RouteTableModel;

// The "Routes" dock: the routes of the last successful Verify as a table, as
// a matrix of senders by receivers, and as a list of findings. A double click
// on any of them asks for the line it comes from.
class RoutesDock : public QDockWidget
{
    Q_OBJECT

public:
    explicit RoutesDock(QWidget *parent = nullptr);

    // Takes the outcome of one Verify of the text at `revision` (the
    // document's revision). A successful one replaces what the dock shows;
    // while the dock is hidden the routes are only resolved when it is next
    // shown. A failed one leaves the last routes, marked out of date.
    void showVerification(const kvc::Verification &verification, int revision = -1);
    // Routes resolved elsewhere (by the live check) from the text at `revision`.
    void showRoutes(std::shared_ptr<const kvc::RouteMap> map, int revision);
    // Back to the hint, as for a new or another document.
    void clearRoutes();
    // The text no longer matches the routes: the views are greyed, a line
    // says why, and a double click moves nothing until they are refreshed.
    void markOutOfDate(const QString &why);
    bool isOutOfDate() const { return stale; }
    bool hasRoutes() const { return routes || pending; }
    // The document revision the routes were found in; -1: none.
    int revision() const { return routesRevision; }

    RouteTableModel *tableModel = nullptr;
    RouteFilterModel *tableFilter = nullptr;
    RouteMatrixModel *matrixModel = nullptr;
    FindingListModel *findingModel = nullptr;

    QStackedWidget *pages = nullptr; // the hint, or the views
    QLabel *hint = nullptr;
    QLabel *summary = nullptr;
    QLabel *outOfDate = nullptr;
    QTabWidget *tabs = nullptr;
    QLineEdit *filter = nullptr;
    QCheckBox *findingsOnly = nullptr;
    QTableView *tableView = nullptr;
    MatrixView *matrixView = nullptr;
    QListView *findingView = nullptr;

signals:
    void lineActivated(int line);

private:
    void resolvePending();
    void setRoutes(std::shared_ptr<const kvc::RouteMap> map);
    void updateSummary();
    void setViewsCurrent(bool current);

    // Tables of a Verify not yet resolved, because the dock was hidden.
    std::optional<kvc::Verification> pending;
    std::shared_ptr<const kvc::RouteMap> routes;
    bool stale = false;
    QString staleReason;
    int routesRevision = -1;
    int pendingRevision = -1;
};
