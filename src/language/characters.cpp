#include "characters.h"

#include <QChar>

namespace kvc {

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
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace kvc
