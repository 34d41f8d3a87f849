#include "documents.h"

#include "document.h"
#include "linesplit.h"

namespace kvc::lsp {

OpenDocument::OpenDocument(QString text, int version)
{
    replace(std::move(text), version);
}

void OpenDocument::replace(QString text, int version)
{
    content = std::move(text);
    number = version;
    lines = LineIndex(content);
    fixesValid = false;
}

bool OpenDocument::edit(int from, int to, const QString &text)
{
    if (qint64(content.size()) - (to - from) + text.size() > MaxDocumentUnits)
        return false;
    content.replace(from, to - from, text);
    lines = LineIndex(content);
    fixesValid = false;
    return true;
}

QString OpenDocument::languageLine(int line) const
{
    const int start = lines.languageLineStart(line);
    int end = start;
    while (end < content.size() && !isLineBoundary(content.at(end).unicode()))
        ++end;
    return content.mid(start, end - start);
}

std::vector<Problem> OpenDocument::problems() const
{
    // Checked as the window checks its editor's text and kvc check a file:
    // separators and no-break spaces as the editor hands them over, one for
    // one, so that offsets stay.
    ProblemOptions options;
    options.consoleLines = false;
    return findProblems(editorPlainText(content), options);
}

void OpenDocument::keepFixes(const std::vector<Problem> &problems)
{
    fixable.clear();
    for (const Problem &problem : problems) {
        if (!problem.suggestion.isEmpty())
            fixable.push_back(problem);
    }
    fixesValid = true;
}

const std::vector<Problem> &OpenDocument::fixes()
{
    if (!fixesValid)
        keepFixes(problems());
    return fixable;
}

} // namespace kvc::lsp
