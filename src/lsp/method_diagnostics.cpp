#include "mapping.h"
#include "methods.h"

#include <QJsonArray>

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
        to = lineStart + document.languageLine(problem.line).size();
    }
    return {index.positionOf(from), index.positionOf(to)};
}

QJsonObject diagnosticJson(const Problem &problem, OpenDocument &document)
{
    const auto [start, end] = problemRange(problem, document);
    QJsonObject diagnostic{
        {QStringLiteral("range"), rangeJson(start, end)},
        {QStringLiteral("severity"), problem.severity == Severity::Error ? SeverityError : SeverityWarning},
        {QStringLiteral("source"), QStringLiteral("kvc")},
        {QStringLiteral("message"), problem.message},
    };
    if (!problem.suggestion.isEmpty()) {
        diagnostic.insert(QStringLiteral("data"),
                          QJsonObject{{QStringLiteral("suggestion"), problem.suggestion}});
    }
    return diagnostic;
}

QJsonObject diagnosticsParams(const QString &uri, OpenDocument *document)
{
    QJsonArray diagnostics;
    if (document) {
        for (const Problem &problem : document->problems())
            diagnostics.append(diagnosticJson(problem, *document));
    }
    QJsonObject params{{QStringLiteral("uri"), uri}, {QStringLiteral("diagnostics"), diagnostics}};
    if (document)
        params.insert(QStringLiteral("version"), document->version());
    return params;
}

} // namespace kvc::lsp
