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
    // Every problem, computed once per text.
    const std::vector<Problem> &problems();
    bool checked() const { return problemsValid; }

private:
    QString content;
    int number = 0;
    LineIndex lines;
    std::vector<Problem> found;
    bool problemsValid = false;
};

using Documents = std::map<QString, OpenDocument>;

} // namespace kvc::lsp
