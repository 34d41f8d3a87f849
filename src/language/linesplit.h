#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kvc {

inline bool isLineBoundary(char16_t c)
{
    // LF, VT, FF, CR, FS, GS, RS, NEL, LS, PS
    if (c > 0x1e)
        return c == 0x0085 || c == 0x2028 || c == 0x2029;
    return (c >= 0x000a && c <= 0x000d) || c >= 0x001c;
}

// Splits a configuration text into lines at LF, CR, CR LF (one boundary),
// VT, FF, FS, GS, RS, NEL, LS and PS. A boundary at the very end starts no
// new line; the empty text has no lines.
QStringList splitLines(const QString &text);

// Where line `line` (counted from 1, as splitLines counts) begins in text;
// -1 when the text has fewer lines.
int lineStart(const QString &text, int line);

} // namespace kvc
