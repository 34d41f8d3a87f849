#include "linesplit.h"

namespace kvc {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    const int size = text.size();
    int start = 0;
    int i = 0;
    while (i < size) {
        const char16_t c = text.at(i).unicode();
        if (!isLineBoundary(c)) {
            ++i;
            continue;
        }
        lines << text.mid(start, i - start);
        i += (c == u'\r' && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
        start = i;
    }
    // A boundary at the very end closes the last line without opening another.
    if (start < size)
        lines << text.mid(start);
    return lines;
}

int lineStart(const QString &text, int line)
{
    if (line < 1)
        return -1;
    const int size = text.size();
    int current = 1;
    int i = 0;
    while (current < line && i < size) {
        const char16_t c = text.at(i).unicode();
        if (isLineBoundary(c)) {
            i += (c == u'\r' && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
            ++current;
        } else {
            ++i;
        }
    }
    // As in splitLines, a boundary at the very end opens no line.
    if (current < line || (line > 1 && i >= size))
        return -1;
    return line == 1 && size == 0 ? -1 : i;
}

} // namespace kvc
