/*
 * Answers a completion request within one line of the language. The cursor becomes a line and a
 * column, completeInLine finds the names with the help of the whole text's devices, and they go
 * back as protocol items that share one replace range.
 */
#include "completion.h"
#include "mapping.h"
#include "methods.h"

#include <QJsonArray>

namespace kvc::lsp {

namespace {

// These are the protocol's own numbers and are sent as they stand, so they must not be renumbered.
enum CompletionItemKind { KindFunction = 3, KindField = 5, KindValue = 12 };
enum CompletionTriggerKind { Invoked = 1 };

int itemKind(CompletionKind kind)
{
    switch (kind) {
    case CompletionKind::Sensor:
        return KindField;
    case CompletionKind::Action:
        return KindFunction;
    case CompletionKind::Device:
        return KindValue;
    }
    return KindValue;
}

} // namespace

// Splits a protocol position into a language line, the offset where that line starts, and the
// column within it. With the cursor at offset 47 in a line that starts at 40, the column is 7.
// Adding lineStart to a column leads back to an offset.
LinePlace linePlace(const OpenDocument &document, Position position)
{
    const int offset = document.index().offsetOf(position);
    const int line = document.index().languageLineAt(offset);
    const int start = document.index().languageLineStart(line);
    return {line, start, offset - start};
}

QJsonValue completion(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const LinePlace place = linePlace(document, positionParam(params));
    // Typing a trigger character asks only where it opens a place for a
    // name; an explicit request (Ctrl+Space) may be answered anywhere.
    const QJsonObject context = params.value(QStringLiteral("context")).toObject();
    // A client that sends no context gets the default, Invoked, and so counts as having asked.
    const bool asked = context.value(QStringLiteral("triggerKind")).toInt(Invoked) == Invoked;
    const Completion found = completeInLine(document.languageLine(place.line), place.column,
                                            documentDevices(document.text()), asked);
    const Position start = document.index().positionOf(place.lineStart + found.from);
    const Position end = document.index().positionOf(place.lineStart + found.to);
    QJsonArray items;
    // Clients compare sortText as strings, so the number is padded to four digits: without the
    // zeros \"10\" would sort before \"2\". The order holds for up to 10000 items.
    int order = 0;
    for (const CompletionItem &item : found.items) {
        items.append(QJsonObject{
            {QStringLiteral("label"), item.text},
            {QStringLiteral("kind"), itemKind(item.kind)},
            {QStringLiteral("detail"), item.detail},
            // The core's order (vocabulary order, devices ascending) is kept.
            {QStringLiteral("sortText"),
             QStringLiteral("%1").arg(order++, 4, 10, QLatin1Char('0'))},
            {QStringLiteral("textEdit"),
             QJsonObject{{QStringLiteral("range"), rangeJson(start, end)},
                         {QStringLiteral("newText"), item.text}}},
        });
    }
    return QJsonObject{{QStringLiteral("isIncomplete"), false}, {QStringLiteral("items"), items}};
}

} // namespace kvc::lsp
