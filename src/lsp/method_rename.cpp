/*
 * Answers three requests about the device ID under the cursor: whether it can be renamed, which
 * text edits rename it, and which places to highlight. Each request reads the document's device
 * places afresh and looks up the one at the position, so nothing is carried from one request to
 * the next. A rename first turns down an unusable or taken ID, then replaces plain numbers in
 * place and rewrites the whole target list of a send line where a range covers the device. Edits
 * are gathered as offsets into the unchanged text and become protocol positions only at the end.
 */
#include "characters.h"
#include "deviceplaces.h"
#include "mapping.h"
#include "methods.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace kvc::lsp {

namespace {

enum DocumentHighlightKind { HighlightRead = 2, HighlightWrite = 3 };

// Replaces the text from `from` up to, but not including, `to`; equal offsets insert. Both refer
// to the text as it was before any edit.
struct Edit {
    int from = 0;
    int to = 0;
    QString text;
};

// The device number under the request's position, with what was read.
struct Under {
    DeviceLines lines;
    // Looked up in `lines`, which must live as long as this pointer is used; null when there is no
    // usable ID.
    const DevicePlace *place = nullptr;
};

Under deviceUnder(OpenDocument &document, const QJsonObject &params)
{
    Under under;
    under.lines = readDevicePlaces(document.text());
    const int offset = document.index().offsetOf(positionParam(params));
    under.place = placeAt(under.lines, offset);
    // A negative value counts as no place at all, so callers need only one null test.
    if (under.place && under.place->value < 0)
        under.place = nullptr;
    return under;
}

QString rangeText(int from, int to)
{
    // 10 to 14 gives "10-14", 10 to 10 just "10".
    return from == to ? QString::number(from) : QStringLiteral("%1-%2").arg(from).arg(to);
}

// The new ID as the user typed it: digits of any script, read by value.
int newDevice(const QJsonObject &params)
{
    const QString name = stringField(params, QStringLiteral("newName")).trimmed();
    CodePoints points;
    assignCodePoints(name, points);
    const bool digits = !points.empty() && isDigits(points, 0, points.size());
    // Anything but digits becomes -1 and fails the same range test as a number out of bounds: "-5"
    // and an empty name are refused just like "255".
    const int value = digits ? digitsValue(points, 0, points.size()) : -1;
    if (value < 2 || value > 254)
        throw Refused{
            QStringLiteral("\"%1\" is no device ID: a device ID is a number from 2 to 254")
                .arg(name)};
    return value;
}

// Where the language line `line` ends (before its break), and the break
// that ends it ("\n" for the last line).
int lineEnd(const OpenDocument &document, int line)
{
    const int start = document.index().languageLineStart(line);
    return start + document.languageLine(line).size();
}

QString breakAfter(const OpenDocument &document, int end)
{
    const QString &text = document.text();
    // CR LF is tested before CR alone, which would match its first half. Any other break gives LF,
    // as does the end of the text.
    if (end < text.size() && text.at(end) == QLatin1Char('\r') && end + 1 < text.size()
        && text.at(end + 1) == QLatin1Char('\n'))
        return QStringLiteral("\r\n");
    return end < text.size() && text.at(end) == QLatin1Char('\r') ? QStringLiteral("\r")
                                                                  : QStringLiteral("\n");
}

// The edits of one send line whose target list holds `device` inside a
// range: the range is split around it and the new ID added; items beyond the
// language's three go on send lines of their own after it, from the same
// device with the same sensors.
void splitTargets(const OpenDocument &document, const DeviceLines &lines, const RouteLine &route,
                  int device, int renamed, std::vector<Edit> &edits)
{
    QStringList written;
    int first = -1;
    int last = -1;
    bool added = false;
    for (std::size_t i = 0; i < lines.items.size(); ++i) {
        const TargetItem &item = lines.items[i];
        if (item.line != route.line)
            continue;
        if (first < 0)
            first = item.start;
        // The edit below replaces everything from the first item's start to the last item's end,
        // so the items of a line must come in text order.
        last = item.end;
        const QString original = document.text().mid(item.start, item.end - item.start);
        if (!item.contains(device)) {
            written << original;
            continue;
        }
        // A piece is written only when something is left on that side: without device 15, "10-20"
        // leaves "10-14" and "16-20"; without device 10 it leaves just "11-20". An item that is
        // the device alone leaves nothing.
        if (item.from < device)
            written << rangeText(item.from, device - 1);
        if (device < item.to)
            written << rangeText(device + 1, item.to);
        added = true;
    }
    // Added once, at the end of the list, however many items held the device.
    if (added)
        written << QString::number(renamed);
    // The extra lines are written out whole, so a sender that is itself being renamed must carry
    // its new ID here already.
    const int sender = route.device == device ? renamed : route.device;
    const int colon = route.text.lastIndexOf(QLatin1Char(':'));
    const int arrowEnd = route.text.indexOf(route.sends ? QLatin1String("->") : QLatin1String("<-"))
                         + 2;
    const QString sensors = route.text.mid(arrowEnd, colon - arrowEnd);
    // With 15 renamed to 99, the list "10-20,30" becomes 10-14, 16-20, 30 and 99: the first three
    // replace the old list, and 99 goes on a line of its own.
    edits.push_back({first, last, written.mid(0, 3).join(QLatin1Char(','))});
    QString more;
    const int end = lineEnd(document, route.line);
    const QString lineBreak = breakAfter(document, end);
    for (int i = 3; i < written.size(); i += 3) {
        // The text goes in before the line's own break, so each new line begins with a break and
        // the old one ends the last of them.
        more += lineBreak
                + QStringLiteral("%1->%2:%3")
                      .arg(sender)
                      .arg(sensors, written.mid(i, 3).join(QLatin1Char(',')));
    }
    if (!more.isEmpty())
        edits.push_back({end, end, more});
}

QJsonArray textEdits(const OpenDocument &document, std::vector<Edit> edits)
{
    // The protocol reads every range against the unedited text, so the order changes nothing in
    // the result, and the current index is the right one for all positions.
    std::sort(edits.begin(), edits.end(),
              [](const Edit &a, const Edit &b) { return a.from < b.from; });
    QJsonArray out;
    for (const Edit &edit : edits) {
        out.append(
            QJsonObject{{QStringLiteral("range"), rangeJson(document.index().positionOf(edit.from),
                                                            document.index().positionOf(edit.to))},
                        {QStringLiteral("newText"), edit.text}});
    }
    return out;
}

} // namespace

QJsonValue prepareRename(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const Under under = deviceUnder(document, params);
    if (!under.place)
        return QJsonValue::Null;
    const int start = under.place->start;
    // The placeholder is written from the value, not copied from the text, so its digits may
    // differ from those in the range.
    return QJsonObject{{QStringLiteral("range"),
                        rangeJson(document.index().positionOf(start),
                                  document.index().positionOf(start + under.place->length))},
                       {QStringLiteral("placeholder"), QString::number(under.place->value)}};
}

QJsonValue rename(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const Under under = deviceUnder(document, params);
    if (!under.place)
        throw Refused{QStringLiteral("there is no device ID here to rename")};
    const int device = under.place->value;
    const int renamed = newDevice(params);
    const DeviceLines &lines = under.lines;
    std::vector<Edit> edits;
    // Renaming to the same ID answers with an empty list of edits; the search below would
    // otherwise find the device itself and refuse.
    if (renamed != device) {
        // The new ID must name no device yet, or two devices would merge.
        for (const DevicePlace &place : lines.places) {
            if (namesDevice(lines, place, renamed)) {
                throw Refused{
                    QStringLiteral("device %1 is already in this configuration (line %2): "
                                   "choose an ID that no line names")
                        .arg(renamed)
                        .arg(place.line)};
            }
        }
        std::vector<int> split; // send lines whose ranges hold the device inside
        for (const TargetItem &item : lines.items) {
            // A lone number needs no split. The test against the last entry drops repeats, and the
            // binary searches below need `split` ascending; both rely on the items coming in line
            // order.
            if (item.contains(device) && item.from != item.to
                && (split.empty() || split.back() != item.line))
                split.push_back(item.line);
        }
        for (const DevicePlace &place : lines.places) {
            // splitTargets replaces the whole target list of these lines, so an edit of one number
            // in it would overlap. Places outside a target list are still replaced here.
            if (std::binary_search(split.begin(), split.end(), place.line) && place.item >= 0)
                continue;
            if (place.value == device)
                edits.push_back(
                    {place.start, place.start + place.length, QString::number(renamed)});
        }
        for (const RouteLine &route : lines.routes) {
            if (std::binary_search(split.begin(), split.end(), route.line))
                splitTargets(document, lines, route, device, renamed, edits);
        }
    }
    return QJsonObject{{QStringLiteral("changes"),
                        QJsonObject{{documentUri(params), textEdits(document, std::move(edits))}}}};
}

QJsonValue documentHighlight(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const Under under = deviceUnder(document, params);
    if (!under.place)
        return QJsonValue::Null;
    const int device = under.place->value;
    const DeviceLines &lines = under.lines;
    QJsonArray found;
    int lastItem = -1;
    for (const DevicePlace &place : lines.places) {
        int from = place.start;
        int to = place.start + place.length;
        if (place.value != device) {
            // A range that holds the device inside: the whole range, once.
            if (place.item < 0 || place.item == lastItem
                || !lines.items[std::size_t(place.item)].contains(device))
                continue;
            from = lines.items[std::size_t(place.item)].start;
            to = lines.items[std::size_t(place.item)].end;
        }
        // For device 15 and "10-20", the first end reports the whole range, and this makes the
        // second end skip it.
        if (place.item >= 0)
            lastItem = place.item;
        found.append(
            QJsonObject{{QStringLiteral("range"), rangeJson(document.index().positionOf(from),
                                                            document.index().positionOf(to))},
                        {QStringLiteral("kind"),
                         place.role == DevicePlace::Own ? HighlightWrite : HighlightRead}});
    }
    return found;
}

} // namespace kvc::lsp
