/*
 * Finds the route lines of a text that may be half written and answers which of them belong to,
 * name or feed a device. readRouteLines cuts the text at line boundaries and has each line split
 * into tokens, which readTokens turns into the fields of a RouteLine. A piece that cannot be read
 * is dropped or leaves -1 instead of stopping the reading. The queries then scan the finished list
 * alone and give line numbers in its order.
 */
#include "routelines.h"

#include "characters.h"
#include "linesplit.h"
#include "vocabulary.h"

#include <algorithm>

namespace kvc {

namespace {

// A number written in decimal digits of any script, one beyond the Basic
// Multilingual Plane included, as Verify reads it; -1 for anything else or a
// number of more than three digits, which names no device.
int deviceNumber(QStringRef text)
{
    CodePoints points;
    assignCodePoints(text.trimmed(), points);
    if (points.empty() || points.size() > 3 || !isDigits(points, 0, points.size()))
        return -1;
    return digitsValue(points, 0, points.size());
}

void readTokens(RouteLine &route)
{
    bool firstId = true;
    for (const Token &token : route.tokens) {
        const QStringRef piece = route.text.midRef(token.start, token.length);
        switch (token.kind) {
        // The first ID opens the line, a later one is the sender; an unreadable sender gives -1,
        // just like an unwritten one.
        case TokenKind::DeviceId:
            if (firstId)
                route.device = deviceNumber(piece);
            else
                route.sender = deviceNumber(piece);
            firstId = false;
            break;
        case TokenKind::Arrow:
            route.sends = piece == QLatin1String("->");
            break;
        case TokenKind::Sensor:
            if (const auto number = sensorNumber(piece.toString()))
                route.sensors.push_back(*number);
            break;
        case TokenKind::Range: {
            // "3-5" gives (3, 5) and a lone "7" gives (7, 7). Of "3-5-9" only the first two
            // numbers count, (3, 5). In "3-" the second number is empty and reads as -1, so no
            // range is kept.
            const int dash = piece.indexOf(QLatin1Char('-'));
            const int from = deviceNumber(dash < 0 ? piece : piece.left(dash));
            int to = from;
            if (dash >= 0) {
                const QStringRef rest = piece.mid(dash + 1);
                const int second = rest.indexOf(QLatin1Char('-'));
                to = deviceNumber(second < 0 ? rest : rest.left(second));
            }
            if (from >= 0 && to >= 0)
                route.ranges.emplace_back(from, to);
            break;
        }
        default:
            break;
        }
    }
}

// Both ends count as reached; a backward range such as (9, 5) reaches no device.
bool reaches(const RouteLine &send, int device)
{
    return std::any_of(send.ranges.begin(), send.ranges.end(), [device](const auto &range) {
        return range.first <= device && device <= range.second;
    });
}

} // namespace

std::vector<RouteLine> readRouteLines(const QString &text)
{
    std::vector<RouteLine> routes;
    const int size = text.size();
    int start = 0;
    int number = 0;
    while (start < size) {
        int end = start;
        while (end < size && !isLineBoundary(text.at(end).unicode()))
            ++end;
        // Counted before the line is judged, so blank and other skipped lines still move the
        // numbers on.
        ++number;
        RouteLine route;
        route.line = number;
        route.start = start;
        route.text = text.mid(start, end - start);
        route.tokens = lineTokens(route.text);
        if (route.tokens.size() >= 2 && route.tokens.at(1).kind == TokenKind::Arrow) {
            readTokens(route);
            if (route.device >= 0)
                routes.push_back(std::move(route));
        }
        if (end >= size)
            break;
        start = end + 1;
        // "\r\n" is one break: without this step the "\n" would count as an empty line and shift
        // every later number.
        if (text.at(end) == QLatin1Char('\r') && start < size
            && text.at(start) == QLatin1Char('\n'))
            ++start;
    }
    return routes;
}

std::vector<int> linesOfDevice(const std::vector<RouteLine> &lines, int device)
{
    std::vector<int> found;
    for (const RouteLine &route : lines) {
        if (route.device == device)
            found.push_back(route.line);
    }
    return found;
}

std::vector<int> linesNaming(const std::vector<RouteLine> &lines, int device)
{
    std::vector<int> found;
    for (const RouteLine &route : lines) {
        // The device that opens a line does not count as named by it.
        if (route.sends ? reaches(route, device) : route.sender == device)
            found.push_back(route.line);
    }
    return found;
}

std::vector<int> linesFeeding(const std::vector<RouteLine> &lines, const RouteLine &receive)
{
    std::vector<int> found;
    if (receive.sends || receive.sensors.empty() || receive.sender < 0)
        return found;
    // Only the first sensor of the receive line is looked for.
    const int sensor = receive.sensors.front();
    for (const RouteLine &route : lines) {
        if (!route.sends || route.device != receive.sender || !reaches(route, receive.device))
            continue;
        if (std::find(route.sensors.begin(), route.sensors.end(), sensor) != route.sensors.end())
            found.push_back(route.line);
    }
    return found;
}

} // namespace kvc
