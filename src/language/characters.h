#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <string>

namespace kvc {

// A line as Unicode code points, so that characters outside the Basic
// Multilingual Plane (mathematical digits, for one) are classified whole.
using CodePoints = std::u32string;

// A text's code points, into a buffer that keeps its room from line to line.
void assignCodePoints(QStringView text, CodePoints &points);

// The classes of characters beyond ASCII, looked up in Unicode's tables.
bool isWordCharacterBeyondAscii(char32_t c);
int decimalDigitValueBeyondAscii(char32_t c);
bool isBlankBeyondAscii(char32_t c);

// A letter or number of any script, or the underscore.
inline bool isWordCharacter(char32_t c)
{
    if (c < 0x80) {
        return c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z')
               || (c >= U'A' && c <= U'Z');
    }
    return isWordCharacterBeyondAscii(c);
}

// The value of a decimal digit of any script (category Nd), or -1: a
// superscript or circled digit is no digit.
inline int decimalDigitValue(char32_t c)
{
    if (c < 0x80)
        return c >= U'0' && c <= U'9' ? int(c - U'0') : -1;
    return decimalDigitValueBeyondAscii(c);
}

// A Unicode white-space character.
inline bool isBlank(char32_t c)
{
    if (c < 0x80)
        return c == 0x20 || (c >= 0x09 && c <= 0x0d);
    return isBlankBeyondAscii(c);
}

// Whether text[from, to) is one or more decimal digits. `Text` is any
// sequence of code points indexed from 0.
template <typename Text>
bool isDigits(const Text &text, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i) {
        if (decimalDigitValue(text[i]) < 0)
            return false;
    }
    return true;
}

// The value of a digit run. A run too long to fit is read as NumberTooLarge,
// which is above every range the language knows.
constexpr int NumberTooLarge = 1000000000;
template <typename Text>
int digitsValue(const Text &text, std::size_t from, std::size_t to)
{
    long long value = 0;
    for (std::size_t i = from; i < to; ++i) {
        value = value * 10 + decimalDigitValue(text[i]);
        if (value >= NumberTooLarge)
            return NumberTooLarge;
    }
    return int(value);
}

// A number's decimal digits in place, for a message that is written in one
// piece and would otherwise make a string of them first.
class DecimalDigits
{
public:
    explicit DecimalDigits(unsigned number)
    {
        do {
            digits[--from] = char('0' + number % 10);
            number /= 10;
        } while (number != 0);
    }
    QLatin1String text() const { return QLatin1String(digits + from, int(sizeof(digits)) - from); }

private:
    char digits[10];
    int from = int(sizeof(digits));
};

} // namespace kvc
