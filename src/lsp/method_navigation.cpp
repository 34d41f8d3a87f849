#include "linetokens.h"
#include "mapping.h"
#include "methods.h"
#include "routelines.h"

#include <QJsonArray>

#include <algorithm>

namespace kvc::lsp {

namespace {

// What stands under the cursor of a route line: a device it names, or the
// sensor or sender of a receive line, which stand for what feeds it.
struct Target {
    int device = -1;
    bool feeding = false;
};

// The number of the digit run around `column` in a target range ("7-9").
int numberAt(const QString &line, int column)
{
    int from = column;
    while (from > 0 && line.at(from - 1).isDigit())
        --from;
    int to = column;
    while (to < line.size() && line.at(to).isDigit())
        ++to;
    if (to == from || to - from > 3)
        return -1;
    return line.mid(from, to - from).toInt();
}

Target targetAt(const RouteLine &route, int column)
{
    bool firstId = true;
    for (const Token &token : route.tokens) {
        const bool under = column >= token.start && column <= token.start + token.length;
        const bool id = token.kind == TokenKind::DeviceId;
        if (under) {
            if (id && firstId)
                return {route.device, false};
            if (id && !route.sends)
                return {route.sender, true};
            if (token.kind == TokenKind::Sensor && !route.sends)
                return {route.device, true};
            if (token.kind == TokenKind::Range)
                return {numberAt(route.text, column), false};
        }
        if (id)
            firstId = false;
    }
    return {};
}

const RouteLine *routeAt(const std::vector<RouteLine> &routes, int line)
{
    const auto found = std::lower_bound(routes.begin(), routes.end(), line,
                                        [](const RouteLine &route, int l) { return route.line < l; });
    return found != routes.end() && found->line == line ? &*found : nullptr;
}

QJsonArray locations(const QString &uri, OpenDocument &document, const std::vector<RouteLine> &routes,
                     std::vector<int> lines)
{
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    QJsonArray found;
    for (int line : lines) {
        const RouteLine *route = routeAt(routes, line);
        if (!route)
            continue;
        found.append(locationJson(uri, document.index().positionOf(route->start),
                                  document.index().positionOf(route->start + route->text.size())));
    }
    return found;
}

// The lines a request at params' position leads to: from a device, its own
// lines (and with `naming` the lines that name it); from a receive line's
// sensor or sender, the send lines that feed it.
QJsonValue lead(Documents &documents, const QJsonObject &params, bool references)
{
    OpenDocument &document = openDocument(documents, params);
    const QString uri = documentUri(params);
    const LinePlace place = linePlace(document, positionParam(params));
    const std::vector<RouteLine> routes = readRouteLines(document.text());
    const RouteLine *route = routeAt(routes, place.line);
    if (!route)
        return references ? QJsonValue(QJsonArray()) : QJsonValue(QJsonValue::Null);
    const Target target = targetAt(*route, place.column);
    std::vector<int> lines;
    if (target.feeding) {
        lines = linesFeeding(routes, *route);
        if (references)
            lines.push_back(route->line);
    } else if (target.device >= 0) {
        const bool declaration = params.value(QStringLiteral("context"))
                                     .toObject()
                                     .value(QStringLiteral("includeDeclaration"))
                                     .toBool(true);
        if (!references || declaration)
            lines = linesOfDevice(routes, target.device);
        if (references) {
            const std::vector<int> naming = linesNaming(routes, target.device);
            lines.insert(lines.end(), naming.begin(), naming.end());
        }
    }
    const QJsonArray found = locations(uri, document, routes, lines);
    if (!references && found.isEmpty())
        return QJsonValue::Null;
    return found;
}

} // namespace

QJsonValue definition(Documents &documents, const QJsonObject &params)
{
    return lead(documents, params, false);
}

QJsonValue references(Documents &documents, const QJsonObject &params)
{
    return lead(documents, params, true);
}

} // namespace kvc::lsp
