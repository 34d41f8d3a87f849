/*
 * Turns the route lines of a text into a flat list of device-number places and answers lookups on
 * it. readDevicePlaces walks each route's tokens and hands a send line's range tokens to
 * readTargets, which adds the places and the item they share. placeAt and namesDevice read that
 * result, so a place must be used with the DeviceLines it came from.
 */
#include "deviceplaces.h"

#include "characters.h"

namespace kvc::lsp {

namespace {

// The number that text[from, to) writes, or -1 when it is not one to three
// digits; the core's reading of digits, so that a full-width or a
// mathematical five is device 5 here as it is for Verify.
int numberIn(const QString &text, int from, int to)
{
    CodePoints points;
    assignCodePoints(QStringView(text).mid(from, to - from), points);
    // Counted in code points, not UTF-16 units: three mathematical digits fill six units and still
    // pass. An empty slice, as after the dash in "5-", gives -1.
    if (points.empty() || points.size() > 3 || !isDigits(points, 0, points.size()))
        return -1;
    return digitsValue(points, 0, points.size());
}

void readTargets(DeviceLines &lines, const RouteLine &route, const Token &token)
{
    const int base = route.start;
    const int begin = token.start;
    const int end = token.start + token.length;
    const int dash = route.text.indexOf(QLatin1Char('-'), begin);
    // The index the item will have once it is pushed at the end.
    const int item = int(lines.items.size());
    TargetItem target{route.line, base + begin, base + end, -1, -1};
    // The search runs on past the token, so a dash at or after its end belongs to later text.
    if (dash < 0 || dash >= end) {
        const int value = numberIn(route.text, begin, end);
        lines.places.push_back(
            {route.line, base + begin, end - begin, value, DevicePlace::Target, item});
        target.from = target.to = value;
    } else {
        // What follows a second dash Verify does not read.
        int second = route.text.indexOf(QLatin1Char('-'), dash + 1);
        if (second < 0 || second > end)
            second = end;
        // For "3-7-9" at offset 0, dash is 1 and second is 3: the range is 3 to 7, while the item
        // still ends at 5.
        const int from = numberIn(route.text, begin, dash);
        const int to = numberIn(route.text, dash + 1, second);
        lines.places.push_back(
            {route.line, base + begin, dash - begin, from, DevicePlace::RangeFrom, item});
        lines.places.push_back(
            {route.line, base + dash + 1, second - dash - 1, to, DevicePlace::RangeTo, item});
        target.from = from;
        target.to = to;
    }
    lines.items.push_back(target);
}

} // namespace

DeviceLines readDevicePlaces(const QString &text)
{
    DeviceLines lines;
    lines.routes = readRouteLines(text);
    for (const RouteLine &route : lines.routes) {
        bool first = true;
        for (const Token &token : route.tokens) {
            if (token.kind == TokenKind::DeviceId) {
                const int value = numberIn(route.text, token.start, token.start + token.length);
                lines.places.push_back({route.line, route.start + token.start, token.length, value,
                                        first ? DevicePlace::Own : DevicePlace::Sender, -1});
                first = false;
            } else if (token.kind == TokenKind::Range && route.sends) {
                readTargets(lines, route, token);
            }
        }
    }
    return lines;
}

const DevicePlace *placeAt(const DeviceLines &lines, int offset)
{
    const DevicePlace *found = nullptr;
    for (const DevicePlace &place : lines.places) {
        if (place.start > offset)
            break;
        // The end counts too: a two-digit number at offset 4 is still found at 6. An empty place
        // is never found.
        if (offset <= place.start + place.length && place.length > 0)
            found = &place;
    }
    return found;
}

bool namesDevice(const DeviceLines &lines, const DevicePlace &place, int device)
{
    if (place.value == device)
        return true;
    // With the place on the 3 of "3-7", device 5 matches through the item.
    return place.item >= 0 && lines.items[std::size_t(place.item)].contains(device);
}

} // namespace kvc::lsp
