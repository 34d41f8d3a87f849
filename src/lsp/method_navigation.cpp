#include "deviceplaces.h"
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

Target targetAt(const DeviceLines &lines, const RouteLine &route, int offset)
{
    // A number: the device it names, read as Verify reads digits.
    if (const DevicePlace *place = placeAt(lines, offset); place && place->line == route.line)
        return {place->value, place->role == DevicePlace::Sender};
    const int column = offset - route.start;
    for (const Token &token : route.tokens) {
        const bool under = column >= token.start && column <= token.start + token.length;
        if (under && token.kind == TokenKind::Sensor && !route.sends)
            return {route.device, true};
    }
    return {};
}

const RouteLine *routeAt(const std::vector<RouteLine> &routes, int line)
{
    const auto found = std::lower_bound(routes.begin(), routes.end(), line,
                                        [](const RouteLine &route, int l) {
                                            return route.line < l;
                                        });
    return found != routes.end() && found->line == line ? &*found : nullptr;
}

QJsonArray locations(const QString &uri, OpenDocument &document,
                     const std::vector<RouteLine> &routes, std::vector<int> lines)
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
    const DeviceLines devices = readDevicePlaces(document.text());
    const std::vector<RouteLine> &routes = devices.routes;
    const RouteLine *route = routeAt(routes, place.line);
    if (!route)
        return references ? QJsonValue(QJsonArray()) : QJsonValue(QJsonValue::Null);
    const Target target = targetAt(devices, *route, place.lineStart + place.column);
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
