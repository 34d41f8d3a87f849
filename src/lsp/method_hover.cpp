/*
 * Answers a hover with plain text: first what the line under the cursor means, then, if the cursor
 * is on a sensor or action name, what that name is. Either part may be absent, and with neither
 * the answer is null.
 */
#include "explain.h"
#include "linetokens.h"
#include "mapping.h"
#include "methods.h"

#include <QStringList>

namespace kvc::lsp {

QJsonValue hover(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const LinePlace place = linePlace(document, positionParam(params));
    const QString line = document.languageLine(place.line);
    QStringList parts;
    const QString meaning = explainLine(line);
    if (!meaning.isEmpty())
        parts << meaning;
    // The name under the cursor (or just before it): its place in the
    // vocabulary.
    int from = place.column;
    // Equal ends mean that no name was found; the range is then left out of the answer.
    int to = place.column;
    for (const Token &token : lineTokens(line)) {
        // Both ends count as inside, so where two tokens touch, both match. A token of another
        // kind is passed over rather than ending the search, which lets the name beside it still
        // be found.
        if (place.column < token.start || place.column > token.start + token.length)
            continue;
        if (token.kind != TokenKind::Sensor && token.kind != TokenKind::Action)
            continue;
        const QString name = explainName(line.mid(token.start, token.length));
        if (!name.isEmpty()) {
            parts << name;
            from = token.start;
            to = token.start + token.length;
        }
        break;
    }
    if (parts.isEmpty())
        return QJsonValue::Null;
    QJsonObject result{{QStringLiteral("contents"),
                        QJsonObject{{QStringLiteral("kind"), QStringLiteral("plaintext")},
                                    {QStringLiteral("value"), parts.join(QLatin1Char('\n'))}}}};
    if (to > from) {
        result.insert(QStringLiteral("range"),
                      rangeJson(document.index().positionOf(place.lineStart + from),
                                document.index().positionOf(place.lineStart + to)));
    }
    return result;
}

} // namespace kvc::lsp
