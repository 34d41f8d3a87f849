/*
 * Works out what may be typed at a cursor and which devices a text names. completeInText cuts out
 * the line and gathers the devices of the whole text; completeInLine finds the word before the
 * cursor and hands only the text ahead of it to fitsAfter. The Fits bits that come back choose the
 * lists, which are filtered by the word and added in the order sensors, actions, devices. No
 * result is kept between calls, so a caller that asks often can hold the device list and use
 * completeInLine directly.
 */
#include "completion.h"

#include "explain.h"
#include "linesplit.h"
#include "linetokens.h"
#include "vocabulary.h"

#include <QStringList>

#include <algorithm>

namespace kvc {

namespace {

enum Fits { FitsSensor = 1, FitsAction = 2, FitsDevice = 4, FitsEverything = 7 };

bool isWordUnit(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Adds the numbers of a target item ("7", "7-9", " 12 ") by its ends.
void addRangeEnds(const QStringRef &item, std::vector<int> &devices)
{
    // "7-9" adds 7 and 9 but not 8. A half-typed "7-" adds just 7, since the empty second piece
    // fails to convert. Values above 999 are dropped, in line with the three digits that fitsAfter
    // accepts for an ID.
    const QVector<QStringRef> pieces = item.split(QLatin1Char('-'));
    for (int k = 0; k < pieces.size() && k < 2; ++k) {
        bool ok = false;
        const int value = pieces.at(k).trimmed().toInt(&ok);
        if (ok && value >= 0 && value <= 999)
            devices.push_back(value);
    }
}

// What the text before the word at the cursor asks for.
int fitsAfter(const QString &head, bool asked)
{
    // Used where the text fits no known place. The plain returns of 0 further down ignore `asked`,
    // so a comment or a mapping stays without items even on request.
    const int fallback = asked ? FitsEverything : 0;
    int first = 0;
    while (first < head.size() && head.at(first).isSpace())
        ++first;
    if (first == head.size())
        return FitsDevice; // a line begins with its device
    if (head.indexOf(QLatin1Char('#')) >= 0)
        return 0; // a comment
    int idEnd = 0;
    while (idEnd < head.size() && head.at(idEnd).isDigit())
        ++idEnd;
    const QStringRef arrow = head.midRef(idEnd, 2);
    if (idEnd == 0 || idEnd > 3 || arrow.size() < 2)
        return fallback;
    const QStringRef rest = head.midRef(idEnd + 2);
    if (arrow == QLatin1String("->")) {
        // The word being typed is already cut off, so the last character decides: "3->t1," asks
        // for a sensor and "3->t1:7-" for a device, while "3->t1" gives the fallback.
        const int colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return rest.isEmpty() || rest.endsWith(QLatin1Char(',')) ? FitsSensor : fallback;
        // The target list: IDs and ranges, blanks at its two ends.
        const QStringRef targets = rest.mid(colon + 1).trimmed();
        if (targets.isEmpty() || targets.endsWith(QLatin1Char(','))
            || targets.endsWith(QLatin1Char('-')))
            return FitsDevice;
        return fallback;
    }
    if (arrow == QLatin1String("<-")) {
        // The @ is looked for before the colon because it comes later in the line: "3<-t1:5@" must
        // ask for an action, although it holds a colon too.
        const int at = rest.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            if (rest.indexOf(QLatin1Char('['), at) >= 0)
                return 0; // a mapping holds numbers only
            return at == rest.size() - 1 ? FitsAction : fallback;
        }
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return rest.isEmpty() ? FitsSensor : fallback;
        return colon == rest.size() - 1 ? FitsDevice : fallback;
    }
    return fallback;
}

void addNames(const QStringList &names, CompletionKind kind, const QString &word,
              std::vector<CompletionItem> &items)
{
    for (const QString &name : names) {
        if (!name.startsWith(word, Qt::CaseInsensitive))
            continue;
        // A name that stands in both action rows is offered once, at its place in the row that was
        // added first.
        const bool again = std::any_of(items.begin(), items.end(),
                                       [&name](const CompletionItem &item) {
                                           return item.text == name;
                                       });
        if (!again)
            items.push_back({name, kind, explainName(name)});
    }
}

} // namespace

std::vector<int> documentDevices(const QString &text)
{
    std::vector<int> devices;
    // Line by line as splitLines cuts them, each let go of before the next:
    // a list of every line of a large text would be held all at once.
    const int size = text.size();
    int start = 0;
    int i = 0;
    while (start < size) {
        while (i < size && !isLineBoundary(text.at(i).unicode()))
            ++i;
        const QString line = text.mid(start, i - start);
        for (const Token &token : lineTokens(line)) {
            if (token.kind == TokenKind::DeviceId || token.kind == TokenKind::Range)
                addRangeEnds(line.midRef(token.start, token.length), devices);
        }
        // A carriage return with its line feed is stepped over as one boundary; any other boundary
        // is a single unit.
        if (i < size)
            i += (text.at(i) == QLatin1Char('\r') && i + 1 < size
                  && text.at(i + 1) == QLatin1Char('\n'))
                     ? 2
                     : 1;
        start = i;
    }
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    return devices;
}

Completion completeInLine(const QString &line, int column, const std::vector<int> &devices,
                          bool asked)
{
    Completion completion;
    column = std::clamp(column, 0, int(line.size()));
    // In "3->t1,b" with the cursor at 7, `from` moves back to 6, the word is "b" and fitsAfter
    // sees "3->t1,". Letters to the right of the cursor are neither matched nor replaced.
    int from = column;
    while (from > 0 && isWordUnit(line.at(from - 1)))
        --from;
    completion.from = from;
    completion.to = column;
    const QString word = line.mid(from, column - from);
    const int fits = fitsAfter(line.left(from), asked);
    if (fits & FitsSensor)
        addNames(sens(), CompletionKind::Sensor, word, completion.items);
    if (fits & FitsAction) {
        addNames(actsEnglish(), CompletionKind::Action, word, completion.items);
        addNames(actsSpanish(), CompletionKind::Action, word, completion.items);
    }
    if (fits & FitsDevice) {
        for (int device : devices) {
            const QString id = QString::number(device);
            if (id.startsWith(word))
                completion.items.push_back(
                    {id, CompletionKind::Device, QStringLiteral("device %1").arg(id)});
        }
    }
    return completion;
}

Completion completeInText(const QString &text, int line, int column, bool asked)
{
    const int start = lineStart(text, line);
    QString lineText;
    // With a negative start the line stays empty and completes like the start of a line, with the
    // text's devices.
    if (start >= 0) {
        int end = start;
        while (end < text.size() && !isLineBoundary(text.at(end).unicode()))
            ++end;
        lineText = text.mid(start, end - start);
    }
    return completeInLine(lineText, column, documentDevices(text), asked);
}

} // namespace kvc
