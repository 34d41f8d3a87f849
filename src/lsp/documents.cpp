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
    problemsValid = false;
}

bool OpenDocument::edit(int from, int to, const QString &text)
{
    if (qint64(content.size()) - (to - from) + text.size() > MaxDocumentUnits)
        return false;
    content.replace(from, to - from, text);
    lines = LineIndex(content);
    problemsValid = false;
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

const std::vector<Problem> &OpenDocument::problems()
{
    if (!problemsValid) {
        // Checked as the window checks its editor's text and kvc check a
        // file: separators and no-break spaces as the editor hands them
        // over, one for one, so that offsets stay.
        found = findProblems(editorPlainText(content));
        problemsValid = true;
    }
    return found;
}

} // namespace kvc::lsp
