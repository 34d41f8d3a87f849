/*
 * Builds the outline of a document: one symbol for each device that has route lines, with those
 * lines as its children. The routes are read from the text on every request, grouped by device,
 * and then turned into nested JSON, with offsets translated through the document's line index.
 */
#include "explain.h"
#include "mapping.h"
#include "methods.h"
#include "routelines.h"

#include <QJsonArray>

#include <map>

namespace kvc::lsp {

namespace {

enum SymbolKind { KindFunction = 12, KindObject = 19, KindEvent = 24 };

} // namespace

QJsonValue documentSymbols(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const LineIndex &index = document.index();
    const std::vector<RouteLine> routes = readRouteLines(document.text());
    // Each device with its own send and receive lines, devices ascending.
    std::map<int, std::vector<const RouteLine *>> byDevice;
    // The groups hold pointers into `routes`, which must not change from here on. Lines keep the
    // order they were read in, which makes front and back the first and last below.
    for (const RouteLine &route : routes)
        byDevice[route.device].push_back(&route);

    QJsonArray symbols;
    for (const auto &[device, lines] : byDevice) {
        QJsonArray children;
        for (const RouteLine *route : lines) {
            const Position start = index.positionOf(route->start);
            const Position end = index.positionOf(route->start + route->text.size());
            const QString meaning = explainLine(route->text);
            QJsonObject child{
                {QStringLiteral("name"), route->text.trimmed()},
                {QStringLiteral("kind"), route->sends ? KindEvent : KindFunction},
                {QStringLiteral("range"), rangeJson(start, end)},
                {QStringLiteral("selectionRange"), rangeJson(start, end)},
            };
            // When the line has no explanation, the detail still tells its direction.
            child.insert(QStringLiteral("detail"),
                         meaning.isEmpty()
                             ? (route->sends ? QStringLiteral("sends") : QStringLiteral("receives"))
                             : meaning);
            children.append(child);
        }
        const RouteLine *first = lines.front();
        const RouteLine *last = lines.back();
        const Position idStart = index.positionOf(first->start);
        // The selection covers only the first token of the device's first line. This needs a token
        // in every route, and that token to begin at the route's start.
        const Position idEnd = index.positionOf(first->start + first->tokens.at(0).length);
        symbols.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("device %1").arg(device)},
            {QStringLiteral("kind"), KindObject},
            {QStringLiteral("detail"),
             QStringLiteral("%1 line%2").arg(lines.size()).arg(lines.size() == 1 ? "" : "s")},
            {QStringLiteral("range"),
             rangeJson(idStart, index.positionOf(last->start + last->text.size()))},
            {QStringLiteral("selectionRange"), rangeJson(idStart, idEnd)},
            {QStringLiteral("children"), children},
        });
    }
    return symbols;
}

} // namespace kvc::lsp
