/*
 * Turns a document's problems into protocol diagnostics in two forms: a QJsonObject, which a code
 * action embeds, and ready bytes for the diagnostics messages. problemRange gives both forms their
 * range, so they mark the same text. The bytes are made in two steps: diagnosticsArray writes the
 * list, then publishDiagnosticsBody or documentDiagnosticBody wraps it without parsing it again.
 */
#include "codes.h"
#include "mapping.h"
#include "methods.h"

#include <QJsonArray>

#include <algorithm>

namespace kvc::lsp {

namespace {

enum DiagnosticSeverity { SeverityError = 1, SeverityWarning = 2 };

} // namespace

std::pair<Position, Position> problemRange(const Problem &problem, OpenDocument &document)
{
    // A problem without a piece marks its whole line; one of the text as a
    // whole (an empty text) its start.
    const LineIndex &index = document.index();
    const int lineStart = index.languageLineStart(std::max(problem.line, 1));
    int from = lineStart + problem.column;
    int to = from + problem.length;
    if (problem.length == 0 && problem.line > 0) {
        from = lineStart;
        to = document.languageLineEnd(problem.line);
    }
    return {index.positionOf(from), index.positionOf(to)};
}

// Carries the same members as the entries diagnosticsArray writes by hand, so a member added or
// changed here belongs there too. The code and the suggestion are left out when the problem has
// none.
QJsonObject diagnosticJson(const Problem &problem, OpenDocument &document)
{
    const auto [start, end] = problemRange(problem, document);
    QJsonObject diagnostic{
        {QStringLiteral("range"), rangeJson(start, end)},
        {QStringLiteral("severity"),
         problem.severity == Severity::Error ? SeverityError : SeverityWarning},
        {QStringLiteral("source"), QStringLiteral("kvc")},
        {QStringLiteral("message"), problem.message},
    };
    if (problem.code > 0)
        diagnostic.insert(QStringLiteral("code"), codeText(problem.code));
    if (!problem.suggestion.isEmpty()) {
        diagnostic.insert(QStringLiteral("data"),
                          QJsonObject{{QStringLiteral("suggestion"), problem.suggestion}});
    }
    return diagnostic;
}

} // namespace kvc::lsp

namespace kvc::lsp {

namespace {

// A JSON string, written by hand: every character beyond ASCII as a \u
// escape, which keeps the bytes plain ASCII and a lone surrogate valid.
void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            const char escape[] = {'\\',
                                   'u',
                                   hex[(u >> 12) & 0xf],
                                   hex[(u >> 8) & 0xf],
                                   hex[(u >> 4) & 0xf],
                                   hex[u & 0xf]};
            // The array has no closing zero, so its size of six bytes has to be passed along.
            out.append(escape, sizeof escape);
        }
    }
    out += '"';
}

void appendPosition(QByteArray &out, Position position)
{
    out += "{\"line\":";
    out += QByteArray::number(position.line);
    out += ",\"character\":";
    out += QByteArray::number(position.character);
    out += '}';
}

} // namespace

QByteArray diagnosticsArray(const std::vector<Problem> &problems, OpenDocument &document, int limit)
{
    return diagnosticsArray(problems, problems.size(), document, limit);
}

// Writes the first `count` problems, of which at most `limit` get an entry of their own. `count`
// must not exceed the size of the vector, because both the loop and the closing entry index it
// unchecked.
QByteArray diagnosticsArray(const std::vector<Problem> &problems, std::size_t count,
                            OpenDocument &document, int limit)
{
    // Written directly rather than through QJsonObject: this array is made
    // after every change.
    QByteArray out = "[";
    // A negative limit is raised to 0 before the cast; as a size_t it would turn into a huge
    // number and lift the limit altogether.
    const std::size_t shown = std::min(count, std::size_t(std::max(limit, 0)));
    // A rough guess of 200 bytes an entry, with one entry to spare for the closing one. It only
    // saves reallocations; longer messages still fit, as the array grows.
    out.reserve(int(shown + 1) * 200);
    for (std::size_t i = 0; i < shown; ++i) {
        const Problem &problem = problems[i];
        const auto [start, end] = problemRange(problem, document);
        if (i > 0)
            out += ',';
        out += "{\"range\":{\"start\":";
        appendPosition(out, start);
        out += ",\"end\":";
        appendPosition(out, end);
        // The first brace closes the range object, not the entry, which stays open for the
        // optional members below.
        out += problem.severity == Severity::Error ? "},\"severity\":1" : "},\"severity\":2";
        out += ",\"source\":\"kvc\",\"message\":";
        appendString(out, problem.message);
        if (problem.code > 0) {
            out += ",\"code\":\"KVC";
            out += QByteArray::number(problem.code);
            out += '"';
        }
        if (!problem.suggestion.isEmpty()) {
            out += ",\"data\":{\"suggestion\":";
            appendString(out, problem.suggestion);
            out += '}';
        }
        out += '}';
    }
    // With 250 problems and a limit of 100, entries 0 to 99 are written and one more stands at
    // problems[100] with the text \"150 more problems\". With a limit of 0 this entry is the only
    // one.
    if (shown < count) {
        // As compilers stop after so many errors: the rest is counted, at the
        // first one left out, and the command that lists them all named.
        const auto [start, end] = problemRange(problems[shown], document);
        if (shown > 0)
            out += ',';
        out += "{\"range\":{\"start\":";
        appendPosition(out, start);
        out += ",\"end\":";
        appendPosition(out, end);
        // Severity 3 is the protocol's Information, so the count does not show up as a further
        // error or warning.
        out += "},\"severity\":3,\"source\":\"kvc\",\"message\":";
        const std::size_t rest = count - shown;
        appendString(out,
                     QStringLiteral(
                         "%1 more %2 not shown here: kvc check --all --warnings lists every one")
                         .arg(rest)
                         .arg(rest == 1 ? QStringLiteral("problem") : QStringLiteral("problems")));
        out += '}';
    }
    out += ']';
    return out;
}

// `items` goes in as it is and must already be a complete JSON array, such as diagnosticsArray
// returns. A negative version means there is none to report, and the member is left out.
QByteArray publishDiagnosticsBody(const QString &uri, int version, const QByteArray &items)
{
    QByteArray out =
        "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":";
    appendString(out, uri);
    if (version >= 0) {
        out += ",\"version\":";
        out += QByteArray::number(version);
    }
    out += ",\"diagnostics\":";
    out += items;
    out += "}}";
    return out;
}

// `id` is raw JSON, so a string id must come with its quotes. A null `items` answers
// \"unchanged\", which tells the client to keep the list it has under this resultId; a document
// without problems instead needs a pointer to \"[]\".
QByteArray documentDiagnosticBody(const QByteArray &id, const QString &resultId,
                                  const QByteArray *items)
{
    QByteArray out = "{\"jsonrpc\":\"2.0\",\"id\":";
    out += id;
    out += items ? ",\"result\":{\"kind\":\"full\",\"resultId\":"
                 : ",\"result\":{\"kind\":\"unchanged\",\"resultId\":";
    appendString(out, resultId);
    if (items) {
        out += ",\"items\":";
        out += *items;
    }
    out += "}}";
    return out;
}

} // namespace kvc::lsp
