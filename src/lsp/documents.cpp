#include "documents.h"

#include "codes.h"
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

namespace {

// The text read by `finder` as the window reads its editor's text, asking
// `stop` between pieces; false when it answered true.
bool readText(ProblemFinder &finder, const QString &text, const StopAsked &stop)
{
    // Separators and no-break spaces as the editor hands them over, one for
    // one, so that offsets stay.
    const QString plain = editorPlainText(text);
    const int size = plain.size();
    for (int from = 0; from < size; from += PieceUnits) {
        if (stop && stop())
            return false;
        finder.add(QStringView(plain).mid(from, std::min(PieceUnits, size - from)));
    }
    return !(stop && stop());
}

} // namespace

std::vector<Problem> documentProblems(const QString &text, const std::atomic<bool> *giveUp)
{
    ProblemOptions options;
    options.consoleLines = false;
    if (giveUp)
        options.stop = [giveUp] { return giveUp->load(std::memory_order_relaxed); };
    ProblemFinder finder(options);
    if (!readText(finder, text, options.stop))
        return {};
    std::vector<Problem> problems = finder.finish();
    if (giveUp && *giveUp)
        return {};
    return problems;
}

CheckedProblems checkProblems(const QString &text, std::size_t limit, const StopAsked &stop)
{
    // Once `stop` has said true it is asked no more: the check ends there.
    bool stopped = false;
    ProblemOptions options;
    options.consoleLines = false;
    if (stop)
        options.stop = [&stop, &stopped] { return stopped = stopped || stop(); };
    ProblemFinder finder(options);
    CheckedProblems checked;
    if (!readText(finder, text, options.stop)) {
        checked.stopped = true;
        return checked;
    }
    // As ProblemFinder::finish makes each problem, for those shown; the
    // others are counted, and kept only when they carry a fix (which only
    // an error does).
    const std::size_t kept = limit + 1;
    checked.shown.reserve(std::min<std::size_t>(kept, 4096));
    finder.finish(
        [&](const Problem &error) {
            if (checked.count++ < kept)
                checked.shown.push_back(error);
            if (!error.suggestion.isEmpty())
                checked.fixes.push_back(error);
        },
        [&](int line, FindingKind kind, const QString &text) {
            if (checked.count++ >= kept)
                return;
            Problem warning;
            warning.line = line;
            warning.severity = Severity::Warning;
            warning.code = std::uint16_t(findingCode(kind));
            warning.withConsoleLine = false;
            warning.message = findingName(kind) + QLatin1String(": ") + text;
            checked.shown.push_back(std::move(warning));
        });
    if (stopped) {
        checked = CheckedProblems();
        checked.stopped = true;
    }
    return checked;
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
    return content.mid(start, languageLineEnd(line) - start);
}

int OpenDocument::languageLineEnd(int line) const
{
    int end = lines.languageLineStart(line);
    while (end < content.size() && !isLineBoundary(content.at(end).unicode()))
        ++end;
    return end;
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

void OpenDocument::setFixes(std::vector<Problem> fixes)
{
    fixable = std::move(fixes);
    fixesValid = true;
}

const std::vector<Problem> &OpenDocument::fixes()
{
    if (!fixesValid)
        setFixes(checkProblems(content, 0).fixes);
    return fixable;
}

} // namespace kvc::lsp
