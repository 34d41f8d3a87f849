#pragma once

#include "positions.h"
#include "problems.h"

#include <QString>

#include <map>
#include <vector>

namespace kvc::lsp {

// The largest document the server keeps, the bound kvc keeps for any file.
constexpr int MaxDocumentUnits = 64 * 1024 * 1024;

// A document the client has opened, as the client holds it.
class OpenDocument
{
public:
    OpenDocument() = default;
    OpenDocument(QString text, int version);

    const QString &text() const { return content; }
    int version() const { return number; }
    const LineIndex &index() const { return lines; }
    void replace(QString text, int version);
    // Puts `text` between two offsets; false (and nothing changed) when the
    // document would grow past MaxDocumentUnits.
    bool edit(int from, int to, const QString &text);
    void setVersion(int version) { number = version; }

    // The language's line `line` (counted from 1), without its break.
    QString languageLine(int line) const;
    // Every problem of the text as it is now. Computed afresh: a document
    // with a finding on every line has as many problems as lines, and the
    // server keeps only the few that carry a fix (below).
    std::vector<Problem> problems() const;
    // The problems that carry a "did you mean" fix, kept from the last
    // check of this text (checked again when the text has changed since).
    const std::vector<Problem> &fixes();
    // Keeps the fixes among `problems`, found for the text as it is now.
    void keepFixes(const std::vector<Problem> &problems);

private:
    QString content;
    int number = 0;
    LineIndex lines;
    std::vector<Problem> fixable;
    bool fixesValid = false;
};

using Documents = std::map<QString, OpenDocument>;

} // namespace kvc::lsp
