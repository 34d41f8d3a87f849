/*
 * Offers a quick fix for the problems that carry a suggestion and whose lines meet the requested
 * range. An action holds both its edit, keyed by the document's uri, and the diagnostic it
 * answers, so the client can apply it without a second request. With nothing to offer the answer
 * is an empty array.
 */
#include "mapping.h"
#include "methods.h"

#include <QJsonArray>

namespace kvc::lsp {

QJsonValue codeActions(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const QString uri = documentUri(params);
    const QJsonObject range = objectField(params, QStringLiteral("range"));
    const Position start = positionFrom(range.value(QStringLiteral("start")));
    const Position end = positionFrom(range.value(QStringLiteral("end")));
    QJsonArray actions;
    for (const Problem &problem : document.fixes()) {
        if (problem.suggestion.isEmpty())
            continue;
        const auto [from, to] = problemRange(problem, document);
        // Clients ask at the cursor, which need not stand on the piece
        // itself: every fix of the lines the range touches is offered.
        if (to.line < start.line || from.line > end.line)
            continue;
        // The text to be replaced, quoted in the title. The second argument of mid is a length,
        // hence the difference of the two offsets.
        const QString written = document.text().mid(document.index().offsetOf(from),
                                                    document.index().offsetOf(to)
                                                        - document.index().offsetOf(from));
        const QJsonObject edit{{QStringLiteral("range"), rangeJson(from, to)},
                               {QStringLiteral("newText"), problem.suggestion}};
        // The two-argument form of arg fills both places in one pass, so a percent sign in the
        // suggestion is not taken for a place marker.
        actions.append(QJsonObject{
            {QStringLiteral("title"),
             QStringLiteral("Did you mean %1? Replace '%2'").arg(problem.suggestion, written)},
            {QStringLiteral("kind"), QStringLiteral("quickfix")},
            {QStringLiteral("isPreferred"), true},
            {QStringLiteral("diagnostics"), QJsonArray{diagnosticJson(problem, document)}},
            {QStringLiteral("edit"),
             QJsonObject{{QStringLiteral("changes"), QJsonObject{{uri, QJsonArray{edit}}}}}},
        });
    }
    return actions;
}

} // namespace kvc::lsp
