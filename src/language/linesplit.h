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

// The same lines handed one by one to `visit`, as views into `text`, until
// it returns false.
template <typename Visit>
void forEachLine(const QString &text, Visit &&visit)
{
    const QChar *const data = text.constData();
    const int size = text.size();
    int start = 0;
    int i = 0;
    while (i < size) {
        const char16_t c = data[i].unicode();
        if (!isLineBoundary(c)) {
            ++i;
            continue;
        }
        if (!visit(QStringView(data + start, i - start)))
            return;
        i += (c == u'\r' && i + 1 < size && data[i + 1] == QLatin1Char('\n')) ? 2 : 1;
        start = i;
    }
    // A boundary at the very end closes the last line without opening another.
    if (start < size)
        visit(QStringView(data + start, size - start));
}

// Where line `line` (counted from 1, as splitLines counts) begins in text;
// -1 when the text has fewer lines.
int lineStart(const QString &text, int line);

} // namespace kvc
