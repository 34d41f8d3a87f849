#pragma once

#include <QString>
#include <QStringView>

#include <string>

namespace kvc {

// A line as Unicode code points, so that characters outside the Basic
// Multilingual Plane (mathematical digits, for one) are classified whole.
using CodePoints = std::u32string;

CodePoints toCodePoints(const QString &text);
// The same into a buffer that keeps its room from line to line.
void assignCodePoints(QStringView text, CodePoints &points);
QString fromCodePoints(const CodePoints &text, std::size_t from, std::size_t to);

// A letter or number of any script, or the underscore.
bool isWordCharacter(char32_t c);
// The value of a decimal digit of any script (category Nd), or -1: a
// superscript or circled digit is no digit.
int decimalDigitValue(char32_t c);
// A Unicode white-space character.
bool isBlank(char32_t c);

// Whether text[from, to) is one or more decimal digits.
bool isDigits(const CodePoints &text, std::size_t from, std::size_t to);
// The value of a digit run. A run too long to fit is read as NumberTooLarge,
// which is above every range the language knows.
constexpr int NumberTooLarge = 1000000000;
int digitsValue(const CodePoints &text, std::size_t from, std::size_t to);

} // namespace kvc
