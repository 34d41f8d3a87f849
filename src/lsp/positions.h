#pragma once

#include <QString>

#include <vector>

namespace kvc::lsp {

// A place as the protocol names it: a line counted from 0, broken at LF,
// CR LF and CR only, and a column in UTF-16 units.
struct Position {
    int line = 0;
    int character = 0;
};

// Offsets of a text against two ways of counting its lines: the protocol's,
// and the configuration language's, which also breaks lines at VT, FF, the
// separators FS, GS and RS, NEL, LS and PS. Both agree on most texts; where
// they differ, every place is translated through its offset in the text.
class LineIndex
{
public:
    LineIndex() = default;
    explicit LineIndex(const QString &text);

    // The offset of a protocol position, clamped into the text and the line.
    int offsetOf(Position position) const;
    Position positionOf(int offset) const;

    // Where line `line` of the language (counted from 1) begins; the text's
    // end for a line past the last.
    int languageLineStart(int line) const;
    int languageLineCount() const { return int(languageStarts.size()); }
    // The language's line (counted from 1) that holds `offset`.
    int languageLineAt(int offset) const;

private:
    std::vector<int> protocolStarts;
    std::vector<int> protocolEnds; // where each line's break begins
    std::vector<int> languageStarts;
    int size = 0;
};

} // namespace kvc::lsp
