#pragma once

#include "routes.h"
#include "verifier.h"

#include <QDockWidget>

#include <memory>
#include <optional>

class FindingListModel;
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

    // Takes the outcome of one Verify. A successful one replaces what the
    // dock shows; while the dock is hidden the routes are only resolved when
    // it is next shown. A failed one leaves the last routes and says so.
    void showVerification(const kvc::Verification &verification);

    RouteTableModel *tableModel = nullptr;
    RouteFilterModel *tableFilter = nullptr;
    RouteMatrixModel *matrixModel = nullptr;
    FindingListModel *findingModel = nullptr;

    QStackedWidget *pages = nullptr; // the hint, or the views
    QLabel *hint = nullptr;
    QLabel *summary = nullptr;
    QTabWidget *tabs = nullptr;
    QLineEdit *filter = nullptr;
    QCheckBox *findingsOnly = nullptr;
    QTableView *tableView = nullptr;
    QTableView *matrixView = nullptr;
    QListView *findingView = nullptr;

signals:
    void lineActivated(int line);

private:
    void resolvePending();
    void updateSummary();

    // Tables of a Verify not yet resolved, because the dock was hidden.
    std::optional<kvc::Verification> pending;
    std::shared_ptr<const kvc::RouteMap> routes;
    bool stale = false;
};
