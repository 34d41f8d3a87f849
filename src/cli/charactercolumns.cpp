#include "charactercolumns.h"

#include "linesplit.h"

#include <algorithm>

void CharacterColumns::add(QStringView piece)
{
    for (const QChar c : piece) {
        // Lines end where the language ends them (VT, FF, NEL, LS, PS as
        // well as LF and CR), CR LF being one break, even across pieces.
        const bool crLf = afterCr && c == QLatin1Char('\n');
        afterCr = c == QLatin1Char('\r');
        if (crLf)
            continue;
        if (kvc::isLineBoundary(c.unicode())) {
            if (!pairs.empty())
                linesWithPairs[line] = std::move(pairs);
            pairs.clear();
            ++line;
            offset = 0;
            continue;
        }
        if (c.isHighSurrogate())
            pairs.push_back(offset);
        ++offset;
    }
    // The last line has no line break after it; keep what it has so far.
    if (!pairs.empty())
        linesWithPairs[line] = pairs;
}

int CharacterColumns::pairsBefore(int line, int unitColumn) const
{
    const auto found = linesWithPairs.find(line);
    if (found == linesWithPairs.end())
        return 0;
    const std::vector<int> &starts = found->second;
    // A pair that starts before the column ends before it too: columns never
    // fall between the two units of a pair.
    return int(std::lower_bound(starts.begin(), starts.end(), unitColumn) - starts.begin());
}

int CharacterColumns::column(int line, int unitColumn) const
{
    return unitColumn - pairsBefore(line, unitColumn);
}

int CharacterColumns::length(int line, int unitColumn, int unitLength) const
{
    return column(line, unitColumn + unitLength) - column(line, unitColumn);
}
