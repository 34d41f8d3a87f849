/*
 * Answers the requests about how a document looks: semantic tokens for colouring and ranges for
 * folding. Both walk the language's lines, counted from 1, and convert to the protocol's lines,
 * counted from 0, before anything is sent. The token numbers mean something to the client only
 * through the legend, so the enums, the legend and the encoding in tokens() have to change
 * together.
 */
#include "linetokens.h"
#include "mapping.h"
#include "methods.h"
#include "routelines.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace kvc::lsp {

namespace {

// The window's colour classes, in the order of the legend below.
enum TokenType {
    // The value is sent as an index into the legend's tokenTypes: TypeComment is 0 and stands for
    // \"comment\", TypeArrow is 6 and stands for \"operator\".
    TypeComment,
    TypeSensor,
    TypeAction,
    TypeDevice,
    TypeRange,
    TypeMapping,
    TypeArrow
};
// Bit flags, where bit n stands for entry n of the legend's tokenModifiers. An unknown device that
// comes first in its line is sent as 1 | 2 = 3.
enum TokenModifier { ModifierDeclaration = 1, ModifierError = 2, ModifierDoubtful = 4 };

// The switch has no default, so a compiler can warn when a new TokenKind is not handled here.
int tokenType(TokenKind kind)
{
    switch (kind) {
    case TokenKind::Comment:
        return TypeComment;
    case TokenKind::Sensor:
        return TypeSensor;
    case TokenKind::Action:
        return TypeAction;
    case TokenKind::DeviceId:
        return TypeDevice;
    case TokenKind::Range:
        return TypeRange;
    case TokenKind::MappingValue:
        return TypeMapping;
    case TokenKind::Arrow:
        break;
    }
    return TypeArrow;
}

// The language lines that hold protocol lines from `first` to `last`.
std::pair<int, int> languageLines(const OpenDocument &document, int first, int last)
{
    const LineIndex &index = document.index();
    const int from = index.languageLineAt(index.offsetOf({first, 0}));
    // The largest int as the character stands for the end of the line, so that the whole of the
    // last protocol line is taken in.
    const int to = index.languageLineAt(index.offsetOf({last, std::numeric_limits<int>::max()}));
    return {from, std::min(to, index.languageLineCount())};
}

// `firstLine` and `lastLine` are protocol lines, both included. The result is the protocol's flat
// array, with five numbers for a token.
QJsonValue tokens(OpenDocument &document, int firstLine, int lastLine)
{
    const LineIndex &index = document.index();
    const auto [from, to] = languageLines(document, firstLine, lastLine);
    QJsonArray data;
    Position previous;
    for (int line = from; line <= to && line >= 1; ++line) {
        const int start = index.languageLineStart(line);
        // Only the first device token of a language line is marked as a declaration; devices later
        // in the same line are mentions.
        bool first = true;
        for (const Token &token : lineTokens(document.languageLine(line))) {
            if (token.length <= 0)
                continue;
            // A language line lies within one protocol line, so a token
            // never crosses a protocol line.
            const Position at = index.positionOf(start + token.start);
            if (at.line < firstLine || at.line > lastLine)
                continue;
            int modifiers = token.known ? 0 : ModifierError;
            if (token.doubtful)
                modifiers |= ModifierDoubtful;
            if (token.kind == TokenKind::DeviceId && first)
                modifiers |= ModifierDeclaration;
            if (token.kind == TokenKind::DeviceId)
                first = false;
            const int deltaLine = at.line - previous.line;
            data.append(deltaLine);
            data.append(deltaLine == 0 ? at.character - previous.character : at.character);
            data.append(token.length);
            data.append(tokenType(token.kind));
            data.append(modifiers);
            // Moved on only for tokens that were sent; a skipped one must not count, or the client
            // would place the rest wrongly.
            previous = at;
        }
    }
    return QJsonObject{{QStringLiteral("data"), data}};
}

// Takes language lines and gives protocol lines. The object is empty when there is nothing to
// fold, because both ends fall on one line or `toLine` lies before `fromLine`, and the callers
// test for that.
QJsonObject foldingRange(const OpenDocument &document, int fromLine, int toLine,
                         const QString &kind)
{
    const LineIndex &index = document.index();
    const int start = index.positionOf(index.languageLineStart(fromLine)).line;
    const int end = index.positionOf(index.languageLineStart(toLine)).line;
    if (end <= start)
        return {};
    QJsonObject range{{QStringLiteral("startLine"), start}, {QStringLiteral("endLine"), end}};
    if (!kind.isEmpty())
        range.insert(QStringLiteral("kind"), kind);
    return range;
}

// True only if the comment is the line's sole token with nothing but whitespace before it; a
// comment after a route does not count.
bool isCommentLine(const QString &line)
{
    const QVector<Token> found = lineTokens(line);
    return found.size() == 1 && found.front().kind == TokenKind::Comment
           && found.front().start < line.size()
           && line.left(found.front().start).trimmed().isEmpty();
}

} // namespace

QJsonObject semanticTokensLegend()
{
    return {{QStringLiteral("tokenTypes"),
             QJsonArray{QStringLiteral("comment"), QStringLiteral("property"),
                        QStringLiteral("function"), QStringLiteral("variable"),
                        QStringLiteral("number"), QStringLiteral("parameter"),
                        QStringLiteral("operator")}},
            {QStringLiteral("tokenModifiers"),
             QJsonArray{QStringLiteral("declaration"), QStringLiteral("error"),
                        QStringLiteral("doubtful")}}};
}

QJsonValue semanticTokensFull(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    return tokens(document, 0, std::numeric_limits<int>::max());
}

// Works by whole lines: the characters of the range are checked for shape but not used, so tokens
// beside the range on its first and last line are sent too.
QJsonValue semanticTokensRange(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const QJsonObject range = objectField(params, QStringLiteral("range"));
    const Position start = positionFrom(range.value(QStringLiteral("start")));
    const Position end = positionFrom(range.value(QStringLiteral("end")));
    return tokens(document, start.line, end.line);
}

QJsonValue foldingRanges(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const int count = document.index().languageLineCount();
    QJsonArray found;
    // Blocks of comment lines.
    for (int line = 1; line <= count;) {
        int end = line;
        while (end <= count && isCommentLine(document.languageLine(end)))
            ++end;
        const QJsonObject range = foldingRange(document, line, end - 1, QStringLiteral("comment"));
        if (!range.isEmpty())
            found.append(range);
        // Goes on after the block, or by one line where there was none; without the max the loop
        // would stand still on a line that is no comment.
        line = std::max(end, line + 1);
    }
    // Each device's lines: a run of route lines that one device opens.
    const std::vector<RouteLine> routes = readRouteLines(document.text());
    for (std::size_t i = 0; i < routes.size();) {
        std::size_t j = i + 1;
        while (j < routes.size() && routes[j].device == routes[i].device
               && routes[j].line == routes[j - 1].line + 1)
            ++j;
        const QJsonObject range = foldingRange(document, routes[i].line, routes[j - 1].line,
                                               QString());
        if (!range.isEmpty())
            found.append(range);
        i = j;
    }
    return found;
}

} // namespace kvc::lsp
