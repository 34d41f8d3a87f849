#pragma once

#include "routes.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <memory>
#include <vector>

// Models behind the Routes dock. All three show one resolved RouteMap, shared
// between them; they are tested without any view.
namespace routemodels {

// The line of the configuration that an item points at (int, 0: none).
constexpr int LineRole = Qt::UserRole + 1;
// What a column sorts by: numbers for IDs and lines, text otherwise.
constexpr int SortRole = Qt::UserRole + 2;

} // namespace routemodels

// Every route, one per row, with its finding.
class RouteTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Sender, Sensor, Receiver, Action, Finding, SendLines, ReceiveLine, ColumnCount };

    explicit RouteTableModel(QObject *parent = nullptr);
    void setRoutes(std::shared_ptr<const kvc::RouteMap> map);
    const kvc::Route &route(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const kvc::RouteMap> map;
};

// Senders (rows) by receivers (columns); a cell names the sensors that go
// from one to the other and takes the colour of its most important finding.
class RouteMatrixModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RouteMatrixModel(QObject *parent = nullptr);
    void setRoutes(std::shared_ptr<const kvc::RouteMap> map);
    int senderAt(int row) const { return senders.at(std::size_t(row)); }
    int receiverAt(int column) const { return receivers.at(std::size_t(column)); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Cell {
        QString text;
        int worst = -1; // most important finding kind; -1: every route clean
        int line = 0;   // of the route with that finding, else of the first
        int lastSensor = -1;
        std::vector<int> routes;
    };
    const Cell *cell(const QModelIndex &index) const;

    std::shared_ptr<const kvc::RouteMap> map;
    std::vector<int> senders;
    std::vector<int> receivers;
    // Row-major, senders x receivers; empty cells hold no routes.
    std::vector<Cell> cells;
};

// The findings, one per row, as kvc routes prints them.
class FindingListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit FindingListModel(QObject *parent = nullptr);
    void setRoutes(std::shared_ptr<const kvc::RouteMap> map);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const kvc::RouteMap> map;
};

// The route table as the dock shows it: sorted by any column, filtered by a
// text found in any column, and optionally by routes with a finding.
class RouteFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit RouteFilterModel(QObject *parent = nullptr);
    void setFindingsOnly(bool only);
    bool findingsOnly() const { return onlyFindings; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool onlyFindings = false;
};
