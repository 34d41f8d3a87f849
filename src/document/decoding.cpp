#include "decoding.h"

#include "document.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kvc {

namespace {

const QString InvalidSequence = QStringLiteral("invalid byte sequence");
const QString CutAtTheEnd = QStringLiteral("unexpected end of data");

bool isUtf8(const QString &encoding)
{
    return encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
           || encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

// The well-formed UTF-8 sequences of the Unicode standard (its table 3-7):
// the second byte's range depends on the first, which rules out overlong
// forms, surrogates and everything above U+10FFFF. Gives the length of the
// sequence at `p`, 0 when the `available` bytes are a correct but unfinished
// start, or -1 when they cannot start a character.
int sequenceAt(const unsigned char *p, qint64 available, char32_t &point)
{
    const unsigned char lead = p[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    char32_t value = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (i >= available)
            return 0;
        const unsigned char next = p[i];
        if (next < low || next > high)
            return -1;
        low = 0x80;
        high = 0xbf;
        value = (value << 6) | (next & 0x3f);
    }
    point = value;
    return length;
}

QChar *put(QChar *out, char32_t point)
{
    if (QChar::requiresSurrogates(point)) {
        *out++ = QChar(QChar::highSurrogate(point));
        *out++ = QChar(QChar::lowSurrogate(point));
    } else {
        *out++ = QChar(char16_t(point));
    }
    return out;
}

QString nulCharacter(qint64 position)
{
    return QStringLiteral("not a text document: it holds a NUL character "
                          "(byte 0x00 in position %1)")
        .arg(position);
}

QString normaliseLineBreaks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            result += QLatin1Char('\n');
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// Locales in another codeset: iconv decodes the whole text at the end.
bool decodeWithIconv(const QString &encoding, const QByteArray &bytes, QString &text,
                     QString &error)
{
    const iconv_t cd = iconv_open("WCHAR_T", encoding.toLatin1().constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = QStringLiteral("unknown encoding: '%1'").arg(encoding);
        return false;
    }
    static_assert(sizeof(wchar_t) == 4, "glibc's wchar_t holds one code point");
    std::vector<wchar_t> wide(std::size_t(bytes.size()) + 1);
    char *in = const_cast<char *>(bytes.constData());
    std::size_t inLeft = std::size_t(bytes.size());
    char *out = reinterpret_cast<char *>(wide.data());
    std::size_t outLeft = wide.size() * sizeof(wchar_t);
    const bool converted = iconv(cd, &in, &inLeft, &out, &outLeft) != std::size_t(-1);
    const int reason = errno;
    iconv_close(cd);
    if (!converted) {
        const std::size_t position = std::size_t(in - bytes.constData());
        error = QStringLiteral("'%1' codec can't decode byte 0x%2 in position %3: %4")
                    .arg(encoding)
                    .arg(uint(uchar(bytes.at(int(position)))), 2, 16, QLatin1Char('0'))
                    .arg(position)
                    .arg(reason == EINVAL ? CutAtTheEnd : InvalidSequence);
        return false;
    }
    const std::size_t count = std::size_t(reinterpret_cast<wchar_t *>(out) - wide.data());
    QString decoded;
    decoded.reserve(int(count));
    for (std::size_t i = 0; i < count; ++i) {
        QChar pair[2];
        decoded.append(pair, int(put(pair, char32_t(wide[i])) - pair));
    }
    text = normaliseLineBreaks(decoded);
    return true;
}

} // namespace

DocumentDecoder::DocumentDecoder(qint64 expectedBytes)
    : encoding(documentEncoding()), utf8(isUtf8(encoding))
{
    if (expectedBytes > 0) {
        if (utf8)
            text.reserve(int(expectedBytes + 2));
        else
            bytes.reserve(int(expectedBytes));
    }
}

void DocumentDecoder::reserveMore(qint64 size)
{
    // Every byte gives at most one UTF-16 unit, and the end of a character
    // cut by the previous piece at most two.
    const qint64 needed = used + size + 2;
    if (needed > text.size())
        text.resize(int(needed));
}

bool DocumentDecoder::fail(unsigned char byte, qint64 position, const QString &reason)
{
    failure = QStringLiteral("'%1' codec can't decode byte 0x%2 in position %3: %4")
                  .arg(encoding)
                  .arg(uint(byte), 2, 16, QLatin1Char('0'))
                  .arg(position)
                  .arg(reason);
    text = QString();
    return false;
}

bool DocumentDecoder::feed(const char *data, qint64 size)
{
    if (!failure.isEmpty())
        return false;
    // An empty piece changes nothing, and may come without any memory.
    if (size <= 0)
        return true;
    if (utf8)
        return feedUtf8(reinterpret_cast<const unsigned char *>(data), size);
    if (const void *nul = std::memchr(data, 0, std::size_t(size))) {
        failure = nulCharacter(consumed + (static_cast<const char *>(nul) - data));
        return false;
    }
    bytes.append(data, int(size));
    consumed += size;
    return true;
}

bool DocumentDecoder::feedUtf8(const unsigned char *data, qint64 size)
{
    reserveMore(size);
    QChar *const begin = text.data();
    QChar *out = begin + used;
    const unsigned char *p = data;
    const unsigned char *const end = data + size;

    if (pendingCount > 0) {
        unsigned char joined[4];
        std::memcpy(joined, pending, std::size_t(pendingCount));
        const int taken = int(std::min<qint64>(4 - pendingCount, size));
        std::memcpy(joined + pendingCount, p, std::size_t(taken));
        char32_t point = 0;
        const int length = sequenceAt(joined, pendingCount + taken, point);
        if (length < 0)
            return fail(joined[0], consumed - pendingCount, InvalidSequence);
        if (length == 0) {
            std::memcpy(pending, joined, std::size_t(pendingCount + taken));
            pendingCount += taken;
            consumed += size;
            return true;
        }
        out = put(out, point);
        p += length - pendingCount;
        pendingCount = 0;
        afterCr = false;
    }

    // Runs of plain characters (no line break, no NUL, nothing above 0x7f),
    // the bulk of any configuration, are copied many bytes at a time.
#ifdef __SSE2__
    while (p < end) {
        if (end - p >= 16) {
            // Sixteen bytes widened to sixteen units at once; those up to the
            // first one below 0x0e or above 0x7f (both below 0x0e as signed
            // bytes) are kept, that one is read below. The room reserved
            // for the piece covers the units written beyond. An LF stays as
            // it is unless it ends a CR LF, so it goes with the rest: most
            // blocks hold the end of a line.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i lf = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
            int special = _mm_movemask_epi8(
                _mm_andnot_si128(lf, _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x0e))));
            if (afterCr)
                special |= _mm_movemask_epi8(lf) & 1;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            const int plain = special == 0 ? 16 : __builtin_ctz(unsigned(special));
            if (plain > 0) {
                out += plain;
                p += plain;
                afterCr = false;
                continue;
            }
        }
#else
    constexpr quint64 HighBits = 0x8080808080808080ULL;
    constexpr quint64 Below0e = 0x0e0e0e0e0e0e0e0eULL;
    const unsigned char *slowUntil = data;
    while (p < end) {
        if (p >= slowUntil && end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // No high bit, and no byte below 0x0e (the borrow trick marks
            // every byte smaller than 0x0e that has no high bit).
            if ((word & HighBits) == 0 && ((word - Below0e) & ~word & HighBits) == 0) {
                for (int k = 0; k < 8; ++k)
                    out[k] = QChar(char16_t(p[k]));
                out += 8;
                p += 8;
                afterCr = false;
                continue;
            }
            slowUntil = p + 8;
        }
#endif
        const unsigned char c = *p;
        if (c > '\r' && c < 0x80) {
            *out++ = QChar(char16_t(c));
            afterCr = false;
            ++p;
            continue;
        }
        if (c < 0x80) {
            if (c == '\n') {
                if (!afterCr)
                    *out++ = QLatin1Char('\n');
                afterCr = false;
            } else if (c == '\r') {
                *out++ = QLatin1Char('\n');
                // The LF of a CR LF in the same piece goes with it here; one
                // in the next piece is left out there.
                if (p + 1 < end && p[1] == '\n') {
                    ++p;
                    afterCr = false;
                } else {
                    afterCr = true;
                }
            } else if (c == 0) {
                failure = nulCharacter(consumed + (p - data));
                text = QString();
                return false;
            } else {
                *out++ = QChar(char16_t(c));
                afterCr = false;
            }
            ++p;
            continue;
        }
        char32_t point = 0;
        const int length = sequenceAt(p, end - p, point);
        if (length < 0)
            return fail(c, consumed + (p - data), InvalidSequence);
        if (length == 0) {
            pendingCount = int(end - p);
            std::memcpy(pending, p, std::size_t(pendingCount));
            break;
        }
        out = put(out, point);
        afterCr = false;
        p += length;
    }
    used = out - begin;
    consumed += size;
    return true;
}

bool DocumentDecoder::finish()
{
    if (!failure.isEmpty())
        return false;
    if (!utf8) {
        QString decoded;
        if (!decodeWithIconv(encoding, bytes, decoded, failure))
            return false;
        bytes = QByteArray();
        text = decoded;
        used = text.size();
        return true;
    }
    if (pendingCount > 0)
        return fail(pending[0], consumed - pendingCount, CutAtTheEnd);
    return true;
}

QString DocumentDecoder::takeText()
{
    text.resize(int(used));
    // A text much shorter than the room made for it (many multi-byte
    // characters) gives the rest back.
    if (text.capacity() - used > used / 4 + 4096)
        text.squeeze();
    used = 0;
    return std::move(text);
}

ReadResult decodeDocument(const QByteArray &bytes)
{
    ReadResult result;
    DocumentDecoder decoder(bytes.size());
    if (decoder.feed(bytes.constData(), bytes.size()) && decoder.finish()) {
        result.ok = true;
        result.text = decoder.takeText();
    } else {
        result.error = decoder.error();
    }
    return result;
}

} // namespace kvc
