#include "linetokens.h"

#include "characters.h"
#include "records.h"
#include "vocabulary.h"

#include <QStringList>

#include <algorithm>

namespace kvc {

namespace {

// The decimal digit at `at` (any script's, one beyond the Basic
// Multilingual Plane as its surrogate pair) and the units it takes; -1 and 1
// for anything else.
int digitAt(const QString &line, int at, int &units)
{
    units = 1;
    const QChar c = line.at(at);
    if (c.isHighSurrogate() && at + 1 < line.size() && line.at(at + 1).isLowSurrogate()) {
        const int value = decimalDigitValue(QChar::surrogateToUcs4(c, line.at(at + 1)));
        if (value >= 0)
            units = 2;
        return value;
    }
    return decimalDigitValue(c.unicode());
}

// The end of the run of digits from `from`, and in `count` how many digits
// (not units) it holds.
int digitRunEnd(const QString &line, int from, int *count = nullptr)
{
    int to = from;
    int digits = 0;
    int units = 1;
    while (to < line.size() && digitAt(line, to, units) >= 0) {
        to += units;
        ++digits;
    }
    if (count)
        *count = digits;
    return to;
}

// The value of a run of digits, any script's, held at 1000 once it is
// larger: every limit of the language lies below that.
int runValue(const QString &line, int from, int to)
{
    int value = 0;
    int units = 1;
    for (int i = from; i < to; i += units) {
        value = value * 10 + std::max(digitAt(line, i, units), 0);
        if (value >= 1000)
            return 1000;
    }
    return value;
}

bool allDigits(const QString &text)
{
    return !text.isEmpty() && digitRunEnd(text, 0) == text.size();
}

// A target list's item as Verify reads it: an ID, or two joined by a dash
// (what follows a second dash is not looked at), each 2-254.
bool validTarget(const QString &item)
{
    const QStringList pieces = item.split(QLatin1Char('-'));
    const int used = pieces.size() == 1 ? 1 : 2;
    for (int i = 0; i < used; ++i) {
        const QString &piece = pieces.at(i);
        if (!allDigits(piece) || !isDeviceId(runValue(piece, 0, piece.size())))
            return false;
    }
    return true;
}

Token deviceToken(const QString &line, int from, int to, bool mustBeDevice)
{
    const bool device = isDeviceId(runValue(line, from, to));
    return {from, to - from, TokenKind::DeviceId, device || !mustBeDevice,
            !device && !mustBeDevice};
}

void addName(QVector<Token> &tokens, const QString &line, int from, int to, TokenKind kind)
{
    if (to <= from)
        return;
    const QString name = line.mid(from, to - from);
    const bool known = kind == TokenKind::Sensor ? sensorNumber(name).has_value()
                                                 : actionNumber(name).has_value();
    tokens.append({from, to - from, kind, known});
}

void addComment(QVector<Token> &tokens, const QString &line, int hash)
{
    if (hash >= 0)
        tokens.append({hash, int(line.size()) - hash, TokenKind::Comment, true});
}

void sendTokens(QVector<Token> &tokens, const QString &line, int from)
{
    // As Verify reads it: the sensor list runs to the line's last colon,
    // even one inside a comment (which makes that sensor invalid).
    const int colon = line.lastIndexOf(QLatin1Char(':'));
    const int sensorsEnd = colon >= from ? colon : [&] {
        const int hash = line.indexOf(QLatin1Char('#'), from);
        return hash >= 0 ? hash : int(line.size());
    }();
    int start = from;
    for (int i = from; i <= sensorsEnd; ++i) {
        if (i == sensorsEnd || line.at(i) == QLatin1Char(',')) {
            addName(tokens, line, start, i, TokenKind::Sensor);
            start = i + 1;
        }
    }
    if (colon < from) {
        addComment(tokens, line, line.indexOf(QLatin1Char('#'), from));
        return;
    }
    const int hash = line.indexOf(QLatin1Char('#'), colon + 1);
    const int targetsEnd = hash >= 0 ? hash : int(line.size());
    start = colon + 1;
    for (int i = colon + 1; i <= targetsEnd; ++i) {
        if (i < targetsEnd && line.at(i) != QLatin1Char(','))
            continue;
        int a = start;
        int b = i;
        while (a < b && line.at(a).isSpace())
            ++a;
        while (b > a && line.at(b - 1).isSpace())
            --b;
        if (b > a)
            tokens.append({a, b - a, TokenKind::Range, validTarget(line.mid(a, b - a))});
        start = i + 1;
    }
    addComment(tokens, line, hash);
}

void receiveTokens(QVector<Token> &tokens, const QString &line, int from)
{
    const int size = line.size();
    // The sensor runs to the last colon followed by one to three digits and "@".
    int colon = -1;
    int at = -1;
    for (int i = size - 1; i >= from; --i) {
        if (line.at(i) != QLatin1Char(':'))
            continue;
        int digits = 0;
        const int j = digitRunEnd(line, i + 1, &digits);
        if (digits >= 1 && digits <= 3 && j < size && line.at(j) == QLatin1Char('@')) {
            colon = i;
            at = j;
            break;
        }
    }
    if (colon < 0) {
        // Still being written: whatever stands before a colon or a comment is the sensor.
        int end = from;
        while (end < size && line.at(end) != QLatin1Char(':') && line.at(end) != QLatin1Char('#'))
            ++end;
        addName(tokens, line, from, end, TokenKind::Sensor);
        addComment(tokens, line, line.indexOf(QLatin1Char('#'), from));
        return;
    }
    addName(tokens, line, from, colon, TokenKind::Sensor);
    tokens.append(deviceToken(line, colon + 1, at, false));

    // The action ends at the first "#", less the blanks before it, and less
    // a well-formed mapping "[n]" or "[n,n]" standing right before that.
    const int actionFrom = at + 1;
    const int hash = line.indexOf(QLatin1Char('#'), actionFrom);
    int end = size;
    if (hash >= 0) {
        end = hash;
        while (end > actionFrom && line.at(end - 1).isSpace())
            --end;
    }
    int actionEnd = end;
    QVector<Token> mapping;
    if (end > actionFrom && line.at(end - 1) == QLatin1Char(']')) {
        const int open = line.lastIndexOf(QLatin1Char('['), end - 1);
        if (open >= actionFrom) {
            auto value = [&line](int from, int to) {
                return Token{from, to - from, TokenKind::MappingValue,
                             runValue(line, from, to) <= 127};
            };
            const int firstEnd = digitRunEnd(line, open + 1);
            if (firstEnd > open + 1 && firstEnd == end - 1) {
                mapping.append(value(open + 1, firstEnd));
            } else if (firstEnd > open + 1 && line.at(firstEnd) == QLatin1Char(',')) {
                const int lastEnd = digitRunEnd(line, firstEnd + 1);
                if (lastEnd > firstEnd + 1 && lastEnd == end - 1) {
                    mapping.append(value(open + 1, firstEnd));
                    mapping.append(value(firstEnd + 1, lastEnd));
                }
            }
            if (!mapping.isEmpty())
                actionEnd = open;
        }
    }
    addName(tokens, line, actionFrom, actionEnd, TokenKind::Action);
    tokens += mapping;
    addComment(tokens, line, hash);
}

} // namespace

QVector<Token> lineTokens(const QString &line)
{
    QVector<Token> tokens;
    const int size = line.size();
    int first = 0;
    while (first < size && line.at(first).isSpace())
        ++first;
    if (first < size && line.at(first) == QLatin1Char('#')) {
        tokens.append({first, size - first, TokenKind::Comment, true});
        return tokens;
    }
    int idDigits = 0;
    const int idEnd = digitRunEnd(line, 0, &idDigits);
    if (idDigits < 1 || idDigits > 3 || idEnd + 2 > size)
        return tokens;
    const QStringRef arrow = line.midRef(idEnd, 2);
    const bool send = arrow == QLatin1String("->");
    if (!send && arrow != QLatin1String("<-"))
        return tokens;
    // A receiving device must be one; a sending device Verify takes as it is.
    tokens.append(deviceToken(line, 0, idEnd, !send));
    tokens.append({idEnd, 2, TokenKind::Arrow, true});
    if (send)
        sendTokens(tokens, line, idEnd + 2);
    else
        receiveTokens(tokens, line, idEnd + 2);
    return tokens;
}

} // namespace kvc
