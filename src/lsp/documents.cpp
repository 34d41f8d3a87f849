#include "documents.h"

#include "document.h"
#include "linesplit.h"

#include <algorithm>

namespace kvc::lsp {

namespace {

// Between two pieces a check looks whether it is still wanted: a piece this
// size takes a fraction of a millisecond.
constexpr int PieceUnits = 16 * 1024;

// Generations are numbered across documents, so that a document opened
// again never takes up a number its earlier self had.
quint64 nextGeneration()
{
    static quint64 last = 0;
    return ++last;
}

} // namespace

std::vector<Problem> documentProblems(const QString &text, const std::atomic<bool> *giveUp)
{
    // Separators and no-break spaces as the editor hands them over, one for
    // one, so that offsets stay.
    const QString plain = editorPlainText(text);
    ProblemOptions options;
    options.consoleLines = false;
    ProblemFinder finder(options);
    const int size = plain.size();
    for (int from = 0; from < size; from += PieceUnits) {
        if (giveUp && *giveUp)
            return {};
        finder.add(QStringView(plain).mid(from, std::min(PieceUnits, size - from)));
    }
    if (giveUp && *giveUp)
        return {};
    return finder.finish();
}

OpenDocument::OpenDocument(QString text, int version)
{
    replace(std::move(text), version);
}

void OpenDocument::replace(QString text, int version)
{
    content = std::move(text);
    number = version;
    changes = nextGeneration();
    lines = LineIndex(content);
    fixesValid = false;
}

bool OpenDocument::edit(int from, int to, const QString &text)
{
    if (qint64(content.size()) - (to - from) + text.size() > MaxDocumentUnits)
        return false;
    content.replace(from, to - from, text);
    changes = nextGeneration();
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
    return documentProblems(content);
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
