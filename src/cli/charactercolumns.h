#pragma once

#include <QStringView>

#include <unordered_map>
#include <vector>

// Columns as characters (code points), as GCC and the other GNU tools count
// them, for positions that the core gives in UTF-16 units. Fed the same
// pieces as the verifier, it remembers only where lines hold characters
// outside the Basic Multilingual Plane, which are two units but one column.
class CharacterColumns
{
public:
    void add(QStringView piece);
    // Both count from 0, on the line counted from 1.
    int column(int line, int unitColumn) const;
    int length(int line, int unitColumn, int unitLength) const;

private:
    int pairsBefore(int line, int unitColumn) const;

    int line = 1;
    int offset = 0; // in the current line, in UTF-16 units
    bool afterCr = false;
    std::vector<int> pairs; // the current line's pairs, by their first unit
    std::unordered_map<int, std::vector<int>> linesWithPairs;
};
