/*
 * Writes the routing result as three arrays into a JSON object the caller has already opened. Runs
 * of neighbouring routes with equal sender, receiver and sensor are folded into one entry, so the
 * order of the incoming routes decides what is merged. Line lists go through one shared helper,
 * and the JSON writer carries the state, so each key must be followed at once by its value.
 */
#include "routes_json.h"

#include "check_command.h"
#include "codes.h"
#include "jsonwriter.h"
#include "vocabulary.h"

namespace {

void numbers(JsonWriter &json, const kvc::LineList &lines)
{
    json.beginArray();
    lines.forEach([&json](int line) { json.value(line); });
    json.endArray();
}

bool sameRoute(const kvc::Route &a, const kvc::Route &b)
{
    return a.sender == b.sender && a.receiver == b.receiver && a.sensor == b.sensor;
}

} // namespace

void writeRoutesJson(const kvc::RouteMap &map, const kvc::DeviceList &devices, JsonWriter &json)
{
    json.key("devices");
    json.beginArray();
    for (const int device : devices)
        json.value(device);
    json.endArray();

    json.key("routes");
    json.beginArray();
    // The routes of one sender, sensor and receiver come one after another,
    // one per receive line: written as one, with their receive lines.
    const std::vector<kvc::Route> &routes = map.routes;
    // With routes A, A, B the first pass has i = 0 and end = 2 and writes A once; the next starts
    // at i = 2. The step is at the bottom, so an empty list writes an empty array.
    for (std::size_t i = 0; i < routes.size();) {
        std::size_t end = i + 1;
        while (end < routes.size() && sameRoute(routes[end], routes[i]))
            ++end;
        const kvc::Route &route = routes[i];
        json.beginObject();
        json.key("sender");
        json.value(route.sender);
        json.key("sensor");
        json.value(kvc::sens().value(route.sensor));
        json.key("receiver");
        json.value(route.receiver);
        json.key("sendLines");
        numbers(json, route.sendLines);
        json.key("receiveLines");
        json.beginArray();
        unsigned findings = 0;
        for (std::size_t k = i; k < end; ++k) {
            const kvc::Route &in = routes[k];
            // Collected before the skip below, so a route without a receive line still contributes
            // its findings.
            findings |= in.findings;
            if (in.receiveLine <= 0)
                continue;
            json.beginObject();
            json.key("line");
            json.value(in.receiveLine);
            json.key("action");
            json.value(kvc::actionName(in.action));
            json.key("mapping");
            json.beginArray();
            // The first value is written only beside a second one: both present give [map1, map2],
            // a lone map2 gives [map2], and an absent map2 gives [].
            if (in.map1 != kvc::AbsentMapValue && in.map2 != kvc::AbsentMapValue)
                json.value(in.map1);
            if (in.map2 != kvc::AbsentMapValue)
                json.value(in.map2);
            json.endArray();
            json.endObject();
        }
        json.endArray();
        json.key("findings");
        json.beginArray();
        for (int k = 0; k < kvc::FindingKindCount; ++k) {
            // Bit k stands for finding kind k, so a mask of 5 writes the names of kinds 0 and 2,
            // each once for the whole group.
            if (findings & (1u << k))
                json.value(kvc::findingName(kvc::FindingKind(k)));
        }
        json.endArray();
        json.endObject();
        i = end;
    }
    json.endArray();

    json.key("findings");
    json.beginArray();
    for (const kvc::Finding &finding : map.findings) {
        json.beginObject();
        json.key("kind");
        json.value(kvc::findingName(finding.kind));
        json.key("lines");
        numbers(json, finding.lines);
        json.key("text");
        json.value(finding.text);
        writeJsonCode(json, kvc::findingCode(finding.kind));
        json.endObject();
    }
    json.endArray();
}
