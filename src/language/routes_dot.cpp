/*
 * Turns a resolved RouteMap into the text of a Graphviz digraph. Routes are first grouped by
 * sender, receiver and main finding, and the number of distinct sender and receiver pairs then
 * picks one of two forms. The small form writes one labelled edge per group; the large one folds
 * the groups of a pair into a single edge with a route count. Nodes are written the same way in
 * both. The grouping map's sort order matters: the large form relies on it to find a pair's groups
 * side by side, clean first.
 */
#include "routes.h"

#include "vocabulary.h"

#include <QStringList>

#include <map>
#include <set>
#include <tuple>

namespace kvc {

namespace {

// Edge colours: the dark tones of the finding colours, readable as lines.
QString edgeColour(const Route &route)
{
    // Tested before the switch because mainFinding means nothing for a clean route.
    if (route.clean())
        return QStringLiteral("#2e7d32");
    switch (route.mainFinding()) {
    case FindingKind::SenderOutOfRange:
        return QStringLiteral("#7b1fa2");
    case FindingKind::NeverProgrammed:
        return QStringLiteral("#757575");
    case FindingKind::NeverFires:
        return QStringLiteral("#c62828");
    case FindingKind::NotHandled:
        return QStringLiteral("#ef6c00");
    case FindingKind::DuplicateReceive:
        return QStringLiteral("#9e8600");
    case FindingKind::EmptyRange:
        return QStringLiteral("#1565c0");
    }
    return QStringLiteral("black");
}

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes must be doubled first. Done after the quotes, this step would also double the
    // backslash that escapes a quote, and the quote would then end the DOT string early.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// "t1: Play[0,127]", or "ax: not handled" for a route without receive line.
QString routeLabel(const Route &route)
{
    const QString sensor = sens().value(route.sensor);
    // Relies on a route without a receive record carrying at least one finding, since mainFinding
    // is asked without a check.
    if (route.action < 0)
        return sensor + QLatin1String(": ") + findingName(route.mainFinding());
    QString label = sensor + QLatin1String(": ") + actionName(route.action)
                    + mappingText(route.map1, route.map2);
    if (!route.clean())
        label += QLatin1String(" (") + findingName(route.mainFinding()) + QLatin1Char(')');
    return label;
}

} // namespace

QString routesDot(const RouteMap &map, const DeviceList &keylist)
{
    // Starts from the device list so that a device without routes still gets a node; the loop
    // below adds senders and receivers that the list lacks.
    std::set<int> devices(keylist.begin(), keylist.end());
    std::set<int> programmed(keylist.begin(), keylist.end());
    // The routes of one sender and receiver, by kind of finding (none counts
    // as one). The routes come ordered by sender and receiver.
    std::map<std::tuple<int, int, int>, std::vector<const Route *>> edges;
    // Counts pairs, not edges: a pair with three kinds of finding counts once towards
    // LargeGraphEdges.
    std::set<std::pair<int, int>> pairs;
    for (const Route &route : map.routes) {
        devices.insert(route.sender);
        devices.insert(route.receiver);
        // Clean routes take -1 so that they sort before kind 0, the most important finding.
        const int kind = route.clean() ? -1 : int(route.mainFinding());
        // The pointers point into map.routes, which must stay unchanged while edges is in use.
        edges[{route.sender, route.receiver, kind}].push_back(&route);
        pairs.insert({route.sender, route.receiver});
    }
    // A graph of many devices and edges is drawn by sfdp (the layout
    // attribute makes dot -Tsvg use it), with one unlabelled edge per sender
    // and receiver; dot's own layout of thousands of labelled edges takes
    // hours.
    const bool large = pairs.size() > LargeGraphEdges;

    QStringList out;
    out << QStringLiteral("digraph routes {");
    if (large) {
        out << QStringLiteral(
            "    layout=sfdp; overlap=prism; outputorder=edgesfirst; splines=false;");
        out << QStringLiteral("    node [shape=circle, fontname=\"DejaVu Sans\", fontsize=10];");
        out << QStringLiteral("    edge [arrowsize=0.4, penwidth=0.5];");
    } else {
        out << QStringLiteral("    rankdir=LR;");
        out << QStringLiteral("    node [shape=circle, fontname=\"DejaVu Sans\"];");
        out << QStringLiteral("    edge [fontname=\"DejaVu Sans\", fontsize=10];");
    }
    for (int device : devices) {
        QStringList attributes;
        attributes << QStringLiteral("label=") + quoted(QString::number(device));
        // The range is tested first, so device 300 missing from the device list is coloured as out
        // of range and not dashed.
        if (device < 2 || device > 254) {
            attributes << QStringLiteral("color=\"#7b1fa2\"")
                       << QStringLiteral("tooltip=\"device IDs are 2-254\"");
        } else if (!programmed.count(device)) {
            attributes << QStringLiteral("style=dashed")
                       << QStringLiteral("tooltip=\"never programmed\"");
        }
        out << QStringLiteral("    d%1 [%2];")
                   .arg(device)
                   .arg(attributes.join(QLatin1String(", ")));
    }
    if (large) {
        // One edge per sender and receiver, in the colour of its most
        // important finding, with its routes counted in the tooltip.
        auto edge = edges.begin();
        // No step here: the inner loop always advances at least once, as the edge it starts from
        // matches its own sender and receiver.
        while (edge != edges.end()) {
            const int sender = std::get<0>(edge->first);
            const int receiver = std::get<1>(edge->first);
            // Replaced at most once. With kinds -1, 2 and 3, it starts clean, becomes the route of
            // kind 2 and stays there at 3.
            const Route *worst = edge->second.front();
            std::size_t count = 0;
            for (; edge != edges.end() && std::get<0>(edge->first) == sender
                   && std::get<1>(edge->first) == receiver;
                 ++edge) {
                count += edge->second.size();
                const Route *first = edge->second.front();
                // Kinds come in order of importance, clean (-1) first.
                if (worst->clean() && !first->clean())
                    worst = first;
            }
            out << QStringLiteral("    d%1 -> d%2 [color=\"%3\", tooltip=\"%4\"];")
                       .arg(sender)
                       .arg(receiver)
                       .arg(edgeColour(*worst))
                       .arg(count == 1 ? QStringLiteral("1 route")
                                       : QStringLiteral("%1 routes").arg(count));
        }
        out << QStringLiteral("}");
        return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    for (const auto &[key, routes] : edges) {
        const auto &[sender, receiver, kind] = key;
        QStringList labels;
        for (const Route *route : routes) {
            // Reached only when a further route exists: 8 routes give 8 labels, 9 give 8 and "and
            // 1 more".
            if (labels.size() == EdgeLabelLines) {
                labels << QStringLiteral("and %1 more").arg(routes.size() - EdgeLabelLines);
                break;
            }
            labels << routeLabel(*route);
        }
        // Routes of a group share their main finding, so the first one's colour holds for the
        // whole edge.
        const Route &first = *routes.front();
        QString attributes = QStringLiteral("label=") + quoted(labels.join(QLatin1Char('\n')))
                             + QStringLiteral(", color=\"") + edgeColour(first)
                             + QStringLiteral("\", fontcolor=\"") + edgeColour(first)
                             + QLatin1Char('"');
        if (kind == int(FindingKind::NeverFires) || kind == int(FindingKind::NotHandled)
            || kind == int(FindingKind::NeverProgrammed))
            attributes += QStringLiteral(", style=dashed");
        // The attributes go in last, so a percent sign and digit in a label can't be taken for a
        // placeholder by a later arg.
        out << QStringLiteral("    d%1 -> d%2 [%3];").arg(sender).arg(receiver).arg(attributes);
    }
    out << QStringLiteral("}");
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace kvc
