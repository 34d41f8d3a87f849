#include "routes.h"

#include "verifier.h"
#include "vocabulary.h"

#include <QStringBuilder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>

namespace kvc {

namespace {

constexpr int SensorCount = 16;

bool isDeviceId(int value)
{
    return value >= 2 && value <= 254;
}

// A sender (0-999), a receiver (2-254) and a sensor (0-15) in one number
// whose order is that of the routes: sender, receiver, sensor.
std::uint32_t routeKey(int sender, int receiver, int sensor)
{
    return (std::uint32_t(sender) << 12) | (std::uint32_t(receiver) << 4) | std::uint32_t(sensor);
}
int keySender(std::uint32_t key) { return int(key >> 12); }
int keyReceiver(std::uint32_t key) { return int((key >> 4) & 0xff); }
int keySensor(std::uint32_t key) { return int(key & 0xf); }

// A key and the index of a record in one 64-bit number, so that sorting the
// numbers sorts by key and keeps the records of one key in line order.
std::uint64_t hit(std::uint32_t key, std::size_t record)
{
    return (std::uint64_t(key) << 32) | std::uint64_t(record);
}
std::uint32_t hitKey(std::uint64_t h) { return std::uint32_t(h >> 32); }
std::size_t hitRecord(std::uint64_t h) { return std::size_t(h & 0xffffffffu); }

struct SendLine {
    int device;
    const SendRecord *record;
    int line;
};

struct ReceiveLine {
    int device;
    const ReceiveRecord *record;
    int line;
};

int lineOf(const LineTable &lines, int device, std::size_t index)
{
    const auto found = lines.find(device);
    if (found == lines.end() || index >= found->second.size())
        return 0;
    return found->second[index];
}

QString sensorName(int sensor)
{
    return sens().value(sensor);
}

QString devicesText(const std::vector<int> &devices)
{
    return (devices.size() == 1 ? QStringLiteral("device ") : QStringLiteral("devices "))
           + numberRuns(devices);
}

// "t1 and ax" or "t1, t2 and ax".
QString sensorsText(const std::vector<int> &sensors)
{
    QStringList names;
    for (int sensor : sensors)
        names << sensorName(sensor);
    if (names.size() <= 1)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QLatin1String(", ")) + QLatin1String(" and ") + last;
}

// The text of a "not handled" finding of one send line: which sensors reach
// which devices without a receive line there. Sensors that miss the same
// devices are named together.
QString notHandledText(int sender, const std::vector<std::pair<int, int>> &sensorDevice)
{
    std::array<std::vector<int>, SensorCount> devices;
    for (const auto &[sensor, device] : sensorDevice)
        devices[std::size_t(sensor)].push_back(device);
    std::array<bool, SensorCount> done{};
    QStringList groups;
    for (int s = 0; s < SensorCount; ++s) {
        if (devices[std::size_t(s)].empty() || done[std::size_t(s)])
            continue;
        std::vector<int> sensors;
        for (int t = s; t < SensorCount; ++t) {
            if (devices[std::size_t(t)] == devices[std::size_t(s)]) {
                sensors.push_back(t);
                done[std::size_t(t)] = true;
            }
        }
        groups << sensorsText(sensors) + QLatin1String(" to ") + devicesText(devices[std::size_t(s)]);
    }
    const bool plural = sensorDevice.size() > 1;
    return QLatin1String("device ") % QString::number(sender) % QLatin1String(" sends ")
           % groups.join(QLatin1String("; "))
           % (plural ? QLatin1String(", which have no receive line for them")
                     : QLatin1String(", which has no receive line for it"));
}

} // namespace

QString findingName(FindingKind kind)
{
    switch (kind) {
    case FindingKind::SenderOutOfRange:
        return QStringLiteral("sender outside 2-254");
    case FindingKind::NeverProgrammed:
        return QStringLiteral("never programmed");
    case FindingKind::NeverFires:
        return QStringLiteral("never fires");
    case FindingKind::NotHandled:
        return QStringLiteral("not handled");
    case FindingKind::DuplicateReceive:
        return QStringLiteral("duplicate");
    case FindingKind::EmptyRange:
        return QStringLiteral("empty range");
    }
    return QString();
}

QString findingColour(FindingKind kind)
{
    switch (kind) {
    case FindingKind::SenderOutOfRange:
        return QStringLiteral("#d7c4f0"); // violet
    case FindingKind::NeverProgrammed:
        return QStringLiteral("#cfcfcf"); // grey
    case FindingKind::NeverFires:
        return QStringLiteral("#f4b6b6"); // red
    case FindingKind::NotHandled:
        return QStringLiteral("#f8d3a0"); // orange
    case FindingKind::DuplicateReceive:
        return QStringLiteral("#f5ec9c"); // yellow
    case FindingKind::EmptyRange:
        return QStringLiteral("#b9d8f0"); // blue
    }
    return QString();
}

QString routeOkColour()
{
    return QStringLiteral("#c3e8c3");
}

FindingKind Route::mainFinding() const
{
    for (int k = 0; k < FindingKindCount; ++k) {
        if (has(FindingKind(k)))
            return FindingKind(k);
    }
    return FindingKind::NotHandled;
}

int Route::firstLine() const
{
    if (receiveLine > 0)
        return receiveLine;
    return sendLines.empty() ? 0 : sendLines.front();
}

QString numberRuns(const std::vector<int> &numbers)
{
    QStringList parts;
    std::size_t i = 0;
    while (i < numbers.size()) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        parts << (j == i ? QString::number(numbers[i])
                         : QString::number(numbers[i]) + QLatin1Char('-') + QString::number(numbers[j]));
        i = j + 1;
    }
    return parts.join(QLatin1String(", "));
}

QString actionName(int action)
{
    if (action < 0)
        return QString();
    if (action < actsEnglish().size())
        return actsEnglish().at(action);
    return actsSpanish().value(action);
}

QString mappingText(int map1, int map2)
{
    if (map2 == AbsentMapValue)
        return QString();
    if (map1 == AbsentMapValue)
        return QLatin1Char('[') + QString::number(map2) + QLatin1Char(']');
    return QLatin1Char('[') + QString::number(map1) + QLatin1Char(',') + QString::number(map2)
           + QLatin1Char(']');
}

QString findingLine(const Finding &finding)
{
    QStringList lines;
    for (int line : finding.lines)
        lines << QString::number(line);
    return (finding.lines.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines "))
           + lines.join(QLatin1String(", ")) + QLatin1String(": ") + findingName(finding.kind)
           + QLatin1String(": ") + finding.text;
}

RouteMap resolveRoutes(const Verification &verification)
{
    return resolveRoutes(verification.send, verification.receive, verification.keylist,
                         verification.sendLines, verification.receiveLines);
}

RouteMap resolveRoutes(const SendTable &send, const ReceiveTable &receive,
                       const DeviceList &keylist, const LineTable &sendLines,
                       const LineTable &receiveLines)
{
    RouteMap map;

    // Flatten both tables; a device's records keep their line order, so the
    // records of one sender (or one receiver) stay ascending by line.
    std::vector<SendLine> sends;
    for (const auto &[device, records] : send) {
        for (std::size_t i = 0; i < records.size(); ++i)
            sends.push_back({device, &records[i], lineOf(sendLines, device, i)});
    }
    std::vector<ReceiveLine> receives;
    for (const auto &[device, records] : receive) {
        for (std::size_t i = 0; i < records.size(); ++i)
            receives.push_back({device, &records[i], lineOf(receiveLines, device, i)});
    }

    std::array<bool, 256> programmed{};
    for (int device : keylist) {
        if (device >= 0 && device < 256)
            programmed[std::size_t(device)] = true;
    }

    // Every (sender, receiver, sensor) that a send line reaches.
    std::vector<std::uint64_t> sent;
    for (std::size_t r = 0; r < sends.size(); ++r) {
        const SendRecord &record = *sends[r].record;
        const int mask = (record[0] << 8) | record[1];
        if (!isDeviceId(sends[r].device)) {
            map.findings.push_back(
                {FindingKind::SenderOutOfRange, {sends[r].line},
                 QLatin1String("device ") % QString::number(sends[r].device)
                     % QLatin1String(" sends, but device IDs are 2-254, so Upload passes over it")});
        }
        for (int field = 2; field < 8; field += 2) {
            const int from = record[std::size_t(field)];
            const int to = record[std::size_t(field) + 1];
            if (from == 0 && to == 0)
                continue;
            if (from > to) {
                map.findings.push_back(
                    {FindingKind::EmptyRange, {sends[r].line},
                     QLatin1String("device ") % QString::number(sends[r].device)
                         % QLatin1String(" sends to ") % QString::number(from) % QLatin1Char('-')
                         % QString::number(to)
                         % QLatin1String(", a range that runs backwards and names no device")});
                continue;
            }
            for (int receiver = from; receiver <= to; ++receiver) {
                for (int s = 0; s < SensorCount; ++s) {
                    if (mask & (1 << s))
                        sent.push_back(hit(routeKey(sends[r].device, receiver, s), r));
                }
            }
        }
    }
    std::sort(sent.begin(), sent.end());
    // Overlapping ranges of one line reach a device once.
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());

    std::vector<std::uint64_t> received;
    received.reserve(receives.size());
    for (std::size_t r = 0; r < receives.size(); ++r) {
        const ReceiveRecord &record = *receives[r].record;
        received.push_back(hit(routeKey(record[1], receives[r].device, record[0]), r));
    }
    std::sort(received.begin(), received.end());

    // Per send line: the (sensor, receiver) pairs it sends that nobody
    // handles, and the receivers it names that are never programmed.
    std::vector<std::vector<std::pair<int, int>>> unhandled(sends.size());
    std::vector<std::vector<int>> unprogrammed(sends.size());

    std::size_t i = 0;
    std::size_t j = 0;
    map.routes.reserve(received.size() + sent.size()); // at most one route per hit
    while (i < sent.size() || j < received.size()) {
        std::uint32_t key;
        if (j == received.size() || (i < sent.size() && hitKey(sent[i]) <= hitKey(received[j])))
            key = hitKey(sent[i]);
        else
            key = hitKey(received[j]);
        const std::size_t sentFrom = i;
        while (i < sent.size() && hitKey(sent[i]) == key)
            ++i;
        const std::size_t receivedFrom = j;
        while (j < received.size() && hitKey(received[j]) == key)
            ++j;

        const int sender = keySender(key);
        const int receiver = keyReceiver(key);
        const int sensor = keySensor(key);
        std::vector<int> lines;
        lines.reserve(i - sentFrom);
        for (std::size_t k = sentFrom; k < i; ++k)
            lines.push_back(sends[hitRecord(sent[k])].line);
        unsigned common = 0;
        if (!lines.empty() && !isDeviceId(sender))
            common |= 1u << int(FindingKind::SenderOutOfRange);

        if (receivedFrom == j) {
            Route route;
            route.sender = sender;
            route.sensor = sensor;
            route.receiver = receiver;
            route.findings = common | (1u << int(FindingKind::NotHandled));
            if (!programmed[std::size_t(receiver)])
                route.findings |= 1u << int(FindingKind::NeverProgrammed);
            for (std::size_t k = sentFrom; k < i; ++k) {
                const std::size_t r = hitRecord(sent[k]);
                unhandled[r].emplace_back(sensor, receiver);
                if (!programmed[std::size_t(receiver)]
                    && (unprogrammed[r].empty() || unprogrammed[r].back() != receiver))
                    unprogrammed[r].push_back(receiver);
            }
            route.sendLines = std::move(lines);
            map.routes.push_back(std::move(route));
            continue;
        }

        const bool duplicate = j - receivedFrom > 1;
        std::vector<int> duplicateLines;
        for (std::size_t k = receivedFrom; k < j; ++k) {
            const ReceiveLine &in = receives[hitRecord(received[k])];
            Route route;
            route.sender = sender;
            route.sensor = sensor;
            route.receiver = receiver;
            route.action = (*in.record)[2];
            route.map1 = (*in.record)[3];
            route.map2 = (*in.record)[4];
            route.receiveLine = in.line;
            route.sendLines = lines;
            route.findings = common;
            if (lines.empty()) {
                route.findings |= 1u << int(FindingKind::NeverFires);
                map.findings.push_back(
                    {FindingKind::NeverFires, {in.line},
                     QLatin1String("device ") % QString::number(receiver)
                         % QLatin1String(" waits for ") % sensorName(sensor)
                         % QLatin1String(" from device ") % QString::number(sender)
                         % QLatin1String(", which never sends ") % sensorName(sensor)
                         % QLatin1String(" to device ") % QString::number(receiver)});
            }
            if (duplicate) {
                route.findings |= 1u << int(FindingKind::DuplicateReceive);
                duplicateLines.push_back(in.line);
            }
            map.routes.push_back(std::move(route));
        }
        if (duplicate) {
            map.findings.push_back(
                {FindingKind::DuplicateReceive, duplicateLines,
                 QLatin1String("device ") % QString::number(receiver) % QLatin1String(" has ")
                     % QString::number(duplicateLines.size())
                     % QLatin1String(" receive lines for ") % sensorName(sensor)
                     % QLatin1String(" from device ") % QString::number(sender)});
        }
    }

    for (std::size_t r = 0; r < sends.size(); ++r) {
        if (!unhandled[r].empty()) {
            map.findings.push_back({FindingKind::NotHandled, {sends[r].line},
                                    notHandledText(sends[r].device, unhandled[r])});
        }
        if (!unprogrammed[r].empty()) {
            std::vector<int> &devices = unprogrammed[r];
            std::sort(devices.begin(), devices.end());
            devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
            map.findings.push_back(
                {FindingKind::NeverProgrammed, {sends[r].line},
                 QLatin1String("device ") % QString::number(sends[r].device)
                     % QLatin1String(" sends to ") % devicesText(devices)
                     % QLatin1String(", which no line of the configuration programs")});
        }
    }

    std::stable_sort(map.findings.begin(), map.findings.end(),
                     [](const Finding &a, const Finding &b) {
                         return std::make_tuple(a.lines.front(), int(a.kind))
                                < std::make_tuple(b.lines.front(), int(b.kind));
                     });
    return map;
}

} // namespace kvc
