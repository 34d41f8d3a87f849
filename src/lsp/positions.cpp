#include "positions.h"

#include "linesplit.h"

#include <algorithm>
#include <cstring>

namespace kvc::lsp {

LineIndex::LineIndex(const QString &text) : size(text.size())
{
    protocolStarts.push_back(0);
    languageStarts.push_back(0);
    const QChar *data = text.constData();
    protocolStarts.reserve(std::size_t(size / 24 + 1));
    protocolEnds.reserve(std::size_t(size / 24 + 1));
    languageStarts.reserve(std::size_t(size / 24 + 1));
    for (int i = 0; i < size; ++i) {
        // This runs after every change: four units at a time while they are
        // all printable ASCII, which holds no break. A unit below 0x20
        // borrows into its top bit; one from 0x80 has bits in the mask.
        while (size - i >= 4) {
            quint64 word;
            std::memcpy(&word, data + i, sizeof word);
            if ((word & 0xff80ff80ff80ff80ULL) != 0
                || ((word - 0x0020002000200020ULL) & 0x8000800080008000ULL) != 0)
                break;
            i += 4;
        }
        if (i >= size)
            break;
        const char16_t c = data[i].unicode();
        if (c >= 0x20 && c < 0x85)
            continue;
        if (!isLineBoundary(c))
            continue;
        const int end = i;
        if (c == u'\r' && i + 1 < size && data[i + 1] == QLatin1Char('\n'))
            ++i;
        if (c == u'\n' || c == u'\r') {
            protocolEnds.push_back(end);
            protocolStarts.push_back(i + 1);
        }
        // The language starts no new line after a break at the very end.
        if (i + 1 < size)
            languageStarts.push_back(i + 1);
    }
    protocolEnds.push_back(size);
    if (size == 0)
        languageStarts.clear();
}

int LineIndex::offsetOf(Position position) const
{
    if (position.line < 0)
        return 0;
    if (position.line >= int(protocolStarts.size()))
        return size;
    const int start = protocolStarts[std::size_t(position.line)];
    const int end = protocolEnds[std::size_t(position.line)];
    // In 64 bits: a client may send any character number up to 2^31 - 1.
    return int(std::clamp<qint64>(qint64(start) + std::max(position.character, 0), start, end));
}

Position LineIndex::positionOf(int offset) const
{
    offset = std::clamp(offset, 0, size);
    const auto after = std::upper_bound(protocolStarts.begin(), protocolStarts.end(), offset);
    const int line = int(after - protocolStarts.begin()) - 1;
    return {line, offset - protocolStarts[std::size_t(line)]};
}

int LineIndex::languageLineStart(int line) const
{
    if (line < 1 || line > int(languageStarts.size()))
        return line < 1 ? 0 : size;
    return languageStarts[std::size_t(line) - 1];
}

int LineIndex::languageLineAt(int offset) const
{
    if (languageStarts.empty())
        return 1;
    const auto after = std::upper_bound(languageStarts.begin(), languageStarts.end(), offset);
    return std::max(1, int(after - languageStarts.begin()));
}

} // namespace kvc::lsp
