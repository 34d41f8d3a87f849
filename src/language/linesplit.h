#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kvc {

inline bool isLineBoundary(char16_t c)
{
    // LF, VT, FF, CR, FS, GS, RS, NEL, LS, PS
    if (c > 0x1e)
        return c == 0x0085 || c == 0x2028 || c == 0x2029;
    return (c >= 0x000a && c <= 0x000d) || c >= 0x001c;
}

// The first unit in [from, end) that is not printable ASCII (0x1f-0x84):
// only those can end a line or begin a surrogate pair, so a reader looking
// for either passes over the rest, the bulk of any configuration, eight at
// a time.
inline const char16_t *skipPlainUnits(const char16_t *from, const char16_t *end)
{
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(0x1f);
    const __m128i span = _mm_set1_epi16(0x84 - 0x1f);
    const __m128i zero = _mm_setzero_si128();
    while (end - from >= 8) {
        // Below 0x1f wraps around to far above the span.
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i beyond = _mm_subs_epu16(_mm_sub_epi16(units, low), span);
        const int plain = _mm_movemask_epi8(_mm_cmpeq_epi16(beyond, zero));
        if (plain != 0xffff)
            return from + __builtin_ctz(unsigned(~plain)) / 2;
        from += 8;
    }
#endif
    while (from < end && *from >= 0x1f && *from < 0x85)
        ++from;
    return from;
}

// Splits a configuration text into lines at LF, CR, CR LF (one boundary),
// VT, FF, FS, GS, RS, NEL, LS and PS. A boundary at the very end starts no
// new line; the empty text has no lines.
QStringList splitLines(const QString &text);

// Where line `line` (counted from 1, as splitLines counts) begins in text;
// -1 when the text has fewer lines.
int lineStart(const QString &text, int line);

} // namespace kvc
