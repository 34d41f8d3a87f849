#pragma once

#include "positions.h"
#include "problems.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <vector>

namespace kvc::lsp {

// The largest document the server keeps, the bound kvc keeps for any file.
constexpr int MaxDocumentUnits = 64 * 1024 * 1024;

// Every problem of a text as the language finds it, checked as the window
// checks its editor's text. With `giveUp`, the check looks at it all along
// (between pieces of the text, through the routes' findings) and ends early,
// with no problems, once it is set.
std::vector<Problem> documentProblems(const QString &text,
                                      const std::atomic<bool> *giveUp = nullptr);

// What the server keeps of one check of a text: the problems it shows in
// full, how many there are in all, and those that carry a fix. The same
// problems as documentProblems, but those past the shown ones are only
// counted: their messages are never written.
struct CheckedProblems {
    // The first `limit` problems, and the first one past them when there is
    // one (the count of the rest stands at its place).
    std::vector<Problem> shown;
    std::size_t count = 0;      // every problem
    std::vector<Problem> fixes; // every problem with a "did you mean" fix
    bool stopped = false;       // `stop` gave the check up: nothing above holds
};
// The check as documentProblems makes it; `stop` is asked all along, as
// `giveUp` is there.
CheckedProblems checkProblems(const QString &text, std::size_t limit, const StopAsked &stop = {});

// What the server last made of a document's problems.
struct DiagnosticsState {
    quint64 checked = 0;    // the generation they belong to; 0 while none
    QByteArray items;       // the diagnostics as a JSON array
    quint64 resultId = 0;   // changes whenever `items` does: the generation that made them
    bool published = false; // pushed to the client at least once
};

// A document the client has opened, as the client holds it.
class OpenDocument
{
public:
    OpenDocument() = default;
    OpenDocument(QString text, int version);

    const QString &text() const { return content; }
    int version() const { return number; }
    // Changes with every change of the text, whatever version the client
    // gives it.
    quint64 generation() const { return changes; }
    const LineIndex &index() const { return lines; }
    void replace(QString text, int version);
    // Puts `text` between two offsets; false (and nothing changed) when the
    // document would grow past MaxDocumentUnits.
    bool edit(int from, int to, const QString &text);
    void setVersion(int version) { number = version; }

    // The language's line `line` (counted from 1), without its break.
    QString languageLine(int line) const;
    // Where that line ends, before its break: its start and its size,
    // without copying it.
    int languageLineEnd(int line) const;
    // Every problem of the text as it is now. Computed afresh: a document
    // with a finding on every line has as many problems as lines, and the
    // server keeps only the few that carry a fix (below).
    std::vector<Problem> problems() const;
    // The problems that carry a "did you mean" fix, kept from the last
    // check of this text (checked again when the text has changed since).
    const std::vector<Problem> &fixes();
    // Keeps the fixes among `problems`, found for the text as it is now.
    void keepFixes(const std::vector<Problem> &problems);
    // Keeps `fixes`, every fix found for the text as it is now.
    void setFixes(std::vector<Problem> fixes);

    DiagnosticsState diagnostics;

private:
    QString content;
    int number = 0;
    quint64 changes = 0;
    LineIndex lines;
    std::vector<Problem> fixable;
    bool fixesValid = false;
};

using Documents = std::map<QString, OpenDocument>;

} // namespace kvc::lsp
