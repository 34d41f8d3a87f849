#include "characters.h"

#include <QChar>

namespace kvc {

CodePoints toCodePoints(const QString &text)
{
    CodePoints points;
    assignCodePoints(text, points);
    return points;
}

void assignCodePoints(QStringView text, CodePoints &points)
{
    const QChar *const data = text.data();
    const int size = int(text.size());
    points.resize(std::size_t(size));
    char32_t *out = &points[0];
    for (int i = 0; i < size; ++i) {
        const QChar c = data[i];
        if (c.isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            *out++ = QChar::surrogateToUcs4(c, data[i + 1]);
            ++i;
        } else {
            // A lone surrogate stays as it is: it is no word character,
            // digit or blank, so it can only make a line invalid.
            *out++ = c.unicode();
        }
    }
    points.resize(std::size_t(out - points.data()));
}

QString fromCodePoints(const CodePoints &text, std::size_t from, std::size_t to)
{
    QString result;
    result.reserve(int(to - from));
    for (std::size_t i = from; i < to; ++i) {
        const char32_t c = text[i];
        if (QChar::requiresSurrogates(c)) {
            result += QChar(QChar::highSurrogate(c));
            result += QChar(QChar::lowSurrogate(c));
        } else {
            result += QChar(char16_t(c));
        }
    }
    return result;
}

bool isWordCharacterBeyondAscii(char32_t c)
{
    switch (QChar::category(uint(c))) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

int decimalDigitValueBeyondAscii(char32_t c)
{
    if (QChar::category(uint(c)) != QChar::Number_DecimalDigit)
        return -1;
    return QChar::digitValue(uint(c));
}

bool isBlankBeyondAscii(char32_t c)
{
    // The White_Space property of Unicode beyond ASCII.
    switch (c) {
    case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace kvc
