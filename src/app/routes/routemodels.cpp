/*
 * Presents one shared, read-only route map in three ways: a table with a row per route, a matrix
 * of senders by receivers, and a list of findings. Each model takes the map through setRoutes()
 * inside a model reset and answers data() from it; the matrix also builds its cells there.
 * LineRole gives a view the text line to go to from an index. RouteFilterModel sorts and filters
 * the table through SortRole, whose value for the finding column also tells it which routes are
 * clean.
 */
#include "routemodels.h"

#include "vocabulary.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

using routemodels::LineRole;
using routemodels::SortRole;

namespace {

// Names come in the numeric order of the finding kinds, not in the order in which the findings
// were made. A clean route gives an empty list.
QStringList findingNames(const kvc::Route &route)
{
    QStringList names;
    for (int k = 0; k < kvc::FindingKindCount; ++k) {
        if (route.has(kvc::FindingKind(k)))
            names << kvc::findingName(kvc::FindingKind(k));
    }
    return names;
}

// A cell names a few lines and counts the rest; its tooltip names more.
QString linesText(const kvc::LineList &lines)
{
    return kvc::shortList(lines, 3);
}

QBrush routeBrush(const kvc::Route &route)
{
    return QBrush(
        QColor(route.clean() ? kvc::routeOkColour() : kvc::findingColour(route.mainFinding())));
}

// Light backgrounds need dark text whatever the palette says.
const QBrush DarkText{QColor(Qt::black)};

} // namespace

// ---- RouteTableModel ---------------------------------------------------------

RouteTableModel::RouteTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// The map is shared, not copied, and a null one empties the table. The swap has to stay between
// the two reset calls, because views drop their old indexes there.
void RouteTableModel::setRoutes(std::shared_ptr<const kvc::RouteMap> routes)
{
    beginResetModel();
    map = std::move(routes);
    endResetModel();
}

// Needs a map to be set. The row is one of this model, so a row taken from a sorting or filtering
// proxy must be mapped to its source first.
const kvc::Route &RouteTableModel::route(int row) const
{
    return map->routes.at(std::size_t(row));
}

int RouteTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !map ? 0 : int(map->routes.size());
}

int RouteTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RouteTableModel::data(const QModelIndex &index, int role) const
{
    if (!map || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    const kvc::Route &r = route(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Sender:
            return r.sender;
        case Sensor:
            return kvc::sens().value(r.sensor);
        case Receiver:
            return r.receiver;
        case Action:
            return kvc::actionName(r.action) + kvc::mappingText(r.map1, r.map2);
        case SendLines:
            return linesText(r.sendLines);
        case ReceiveLine:
            // A route without a receive line shows a blank cell instead of 0; SortRole still
            // returns the plain number.
            return r.receiveLine > 0 ? QVariant(r.receiveLine) : QVariant(QString());
        case Finding:
            return r.clean() ? tr("ok") : findingNames(r).join(QLatin1String(", "));
        }
        break;
    case Qt::ToolTipRole:
        // The cell already names up to three lines in full, so a tooltip appears only from the
        // fourth line on.
        if (column == SendLines && r.sendLines.size() > 3)
            return kvc::shortList(r.sendLines, 40);
        break;
    case SortRole:
        switch (column) {
        case Sender:
            return r.sender;
        case Sensor:
            return r.sensor;
        case Receiver:
            return r.receiver;
        case Action:
            return r.action;
        case SendLines:
            return r.sendLines.empty() ? 0 : r.sendLines.front();
        case ReceiveLine:
            return r.receiveLine;
        case Finding:
            // Clean routes last, the most important findings first.
            return r.clean() ? kvc::FindingKindCount : int(r.mainFinding());
        }
        break;
    case LineRole:
        // The send lines column leads to the first send line; the other columns, and this one when
        // it has no lines, use the route's own first line.
        if (column == SendLines && !r.sendLines.empty())
            return r.sendLines.front();
        return r.firstLine();
    case Qt::BackgroundRole:
        if (column == Finding)
            return routeBrush(r);
        break;
    case Qt::ForegroundRole:
        if (column == Finding)
            return DarkText;
        break;
    case Qt::TextAlignmentRole:
        if (column == Sender || column == Receiver || column == ReceiveLine)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    return QVariant();
}

QVariant RouteTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Sender:
        return tr("Sender");
    case Sensor:
        return tr("Sensor");
    case Receiver:
        return tr("Receiver");
    case Action:
        return tr("Action");
    case SendLines:
        return tr("Send lines");
    case ReceiveLine:
        return tr("Receive line");
    case Finding:
        return tr("Finding");
    }
    return QVariant();
}

// ---- RouteMatrixModel --------------------------------------------------------

RouteMatrixModel::RouteMatrixModel(QObject *parent) : QAbstractTableModel(parent) {}

// Builds the axes first, then sorts each route into its cell. With routes 2 to 9, 5 to 7 and 5 to
// 9, the senders become 2, 5 and the receivers 7, 9. That makes four cells, stored row by row: 5
// to 7 lands in cell 1 * 2 + 0 = 2, and cell 0 (2 to 7) stays empty. A null map leaves no rows and
// no columns.
void RouteMatrixModel::setRoutes(std::shared_ptr<const kvc::RouteMap> routes)
{
    beginResetModel();
    map = std::move(routes);
    senders.clear();
    receivers.clear();
    cells.clear();
    if (map) {
        for (const kvc::Route &route : map->routes) {
            senders.push_back(route.sender);
            receivers.push_back(route.receiver);
        }
        // The binary searches below need sorted ids, and removing repeats gives each device
        // exactly one row or column.
        for (auto *ids : {&senders, &receivers}) {
            std::sort(ids->begin(), ids->end());
            ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
        }
        cells.resize(senders.size() * receivers.size());
        // The routes come ordered by sender, receiver and sensor, so each
        // cell's sensors come in order too.
        for (std::size_t i = 0; i < map->routes.size(); ++i) {
            const kvc::Route &route = map->routes[i];
            const auto row = std::lower_bound(senders.begin(), senders.end(), route.sender)
                             - senders.begin();
            const auto column = std::lower_bound(receivers.begin(), receivers.end(), route.receiver)
                                - receivers.begin();
            Cell &c = cells[std::size_t(row) * receivers.size() + std::size_t(column)];
            const QString name = kvc::sens().value(route.sensor);
            // The first route supplies the cell's line, which holds only until a route with a
            // finding replaces it.
            if (c.routes.empty()) {
                c.text = name;
                // A sensor is compared only with the one just before it, which is enough because
                // equal sensors of a cell follow each other.
                c.line = route.firstLine();
            } else if (c.lastSensor != route.sensor) { // else two receive lines of one sensor
                c.text += QLatin1Char(' ') + name;
            }
            c.lastSensor = route.sensor;
            // A lower kind is more important, and a negative worst means no finding so far. The
            // comparison is strict, so among routes of equal kind the first keeps the line. Colour
            // and line therefore belong to the same route.
            if (!route.clean() && (c.worst < 0 || int(route.mainFinding()) < c.worst)) {
                c.worst = int(route.mainFinding());
                c.line = route.firstLine();
            }
            // Positions in map->routes, which the tooltip looks up later. They fit only this map,
            // so cells and map have to be replaced together.
            c.routes.push_back(int(i));
        }
    }
    endResetModel();
}

// Null both for an index outside the matrix and for a pair without routes, so callers that must
// tell the two apart check the range themselves.
const RouteMatrixModel::Cell *RouteMatrixModel::cell(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return nullptr;
    const Cell &c =
        cells[std::size_t(index.row()) * receivers.size() + std::size_t(index.column())];
    return c.routes.empty() ? nullptr : &c;
}

int RouteMatrixModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(senders.size());
}

int RouteMatrixModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(receivers.size());
}

QVariant RouteMatrixModel::data(const QModelIndex &index, int role) const
{
    const Cell *c = cell(index);
    if (!c) {
        // A missing cell may also mean a bad index, so the range is checked again before the
        // device ids are looked up.
        if (role == Qt::ToolTipRole && index.isValid() && index.row() < rowCount()
            && index.column() < columnCount())
            return tr("Device %1 sends nothing to device %2")
                .arg(senderAt(index.row()))
                .arg(receiverAt(index.column()));
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        return c->text;
    case Qt::BackgroundRole:
        return QBrush(QColor(c->worst < 0 ? kvc::routeOkColour()
                                          : kvc::findingColour(kvc::FindingKind(c->worst))));
    case Qt::ForegroundRole:
        return DarkText;
    case LineRole:
        return c->line;
    case Qt::ToolTipRole: {
        QStringList lines;
        lines << tr("From device %1 to device %2")
                     .arg(senderAt(index.row()))
                     .arg(receiverAt(index.column()));
        // Lists each route of the cell, also a sensor's second receive line, which the cell text
        // leaves out.
        for (int i : c->routes) {
            const kvc::Route &route = map->routes[std::size_t(i)];
            QString line = kvc::sens().value(route.sensor) + QLatin1String(": ");
            // A negative action marks a route that no receive line takes up, so there is no action
            // or mapping to name.
            line += route.action < 0
                        ? tr("no receive line")
                        : kvc::actionName(route.action) + kvc::mappingText(route.map1, route.map2);
            if (!route.clean())
                line += QLatin1String(" (") + findingNames(route).join(QLatin1String(", "))
                        + QLatin1Char(')');
            lines << line;
        }
        return lines.join(QLatin1Char('\n'));
    }
    }
    return QVariant();
}

// Headers show the device ids taken from the routes, not running section numbers. The tooltip adds
// whether the id is a sender or a receiver.
QVariant RouteMatrixModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    if (orientation == Qt::Vertical && section < rowCount()) {
        return role == Qt::DisplayRole ? QVariant(senderAt(section))
                                       : QVariant(tr("Sender %1").arg(senderAt(section)));
    }
    if (orientation == Qt::Horizontal && section < columnCount()) {
        return role == Qt::DisplayRole ? QVariant(receiverAt(section))
                                       : QVariant(tr("Receiver %1").arg(receiverAt(section)));
    }
    return QVariant();
}

// ---- FindingListModel --------------------------------------------------------

FindingListModel::FindingListModel(QObject *parent) : QAbstractListModel(parent) {}

void FindingListModel::setRoutes(std::shared_ptr<const kvc::RouteMap> routes)
{
    beginResetModel();
    map = std::move(routes);
    endResetModel();
}

int FindingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !map ? 0 : int(map->findings.size());
}

// Rows keep the order of map->findings. The tooltip repeats the full line for views too narrow to
// show it.
QVariant FindingListModel::data(const QModelIndex &index, int role) const
{
    if (!map || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    const kvc::Finding &finding = map->findings[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return kvc::findingLine(finding);
    case Qt::BackgroundRole:
        return QBrush(QColor(kvc::findingColour(finding.kind)));
    case Qt::ForegroundRole:
        return DarkText;
    case LineRole:
        return finding.lines.front();
    }
    return QVariant();
}

// ---- RouteFilterModel --------------------------------------------------------

RouteFilterModel::RouteFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Sorting uses the raw values, while the text filter keeps the default role and so matches
    // what the cells show.
    setSortRole(SortRole);
    // With -1 a row passes if the text matches in one or more of its columns.
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void RouteFilterModel::setFindingsOnly(bool only)
{
    // Filtering again walks the source rows, so an unchanged setting returns early.
    if (only == onlyFindings)
        return;
    onlyFindings = only;
    invalidateFilter();
}

// A row has to pass both tests: the findings switch first, then the text filter of the base class.
// Rows and parent are those of the source model, so the finding is read from there.
bool RouteFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (onlyFindings) {
        const QModelIndex finding = sourceModel()->index(sourceRow, RouteTableModel::Finding,
                                                         sourceParent);
        if (finding.data(SortRole).toInt() == kvc::FindingKindCount) // clean
            return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
