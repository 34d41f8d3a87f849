#include "routes.h"

#include "verifier.h"
#include "vocabulary.h"

#include <QStringBuilder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>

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
    // "which" stands for the devices, "it" or "them" for the sensors.
    std::array<bool, 256> named{};
    int deviceCount = 0;
    int sensorCount = 0;
    for (const auto &[sensor, device] : sensorDevice) {
        if (!named[std::size_t(device) & 0xff]) {
            named[std::size_t(device) & 0xff] = true;
            ++deviceCount;
        }
    }
    for (const auto &list : devices)
        sensorCount += list.empty() ? 0 : 1;
    return QLatin1String("device ") % QString::number(sender) % QLatin1String(" sends ")
           % groups.join(QLatin1String("; "))
           % (deviceCount > 1 ? QLatin1String(", which have no receive line for ")
                              : QLatin1String(", which has no receive line for "))
           % (sensorCount > 1 ? QLatin1String("them") : QLatin1String("it"));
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

QString groupedNumber(std::size_t number)
{
    QString digits = QString::number(qulonglong(number));
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString shortList(const LineList &numbers, int shown)
{
    const std::size_t count = numbers.size();
    const std::size_t listed = count > std::size_t(shown) ? std::size_t(shown) : count;
    QString text;
    text.reserve(int(listed) * 8 + 24);
    for (std::size_t i = 0; i < listed; ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        text += QString::number(numbers[i]);
    }
    if (listed < count)
        text += QLatin1String(" and ") + groupedNumber(count - listed) + QLatin1String(" more");
    return text;
}

QString findingLine(const Finding &finding, int shown)
{
    return (finding.lines.size() == 1 ? QLatin1String("line ") : QLatin1String("lines "))
           % shortList(finding.lines, shown) % QLatin1String(": ") % findingName(finding.kind)
           % QLatin1String(": ") % finding.text;
}

RouteMap resolveRoutes(const Verification &verification)
{
    return resolveRoutes(verification.send, verification.receive, verification.keylist,
                         verification.sendLines, verification.receiveLines);
}

LineList::LineList(std::initializer_list<int> lines) : LineList(std::vector<int>(lines)) {}

LineList::LineList(std::vector<int> lines)
    : LineList(std::make_shared<const std::vector<int>>(std::move(lines)), 0, 0)
{
    count = std::uint32_t(store->size());
}

LineList::LineList(std::shared_ptr<const std::vector<int>> store, std::size_t from, std::size_t count)
    : store(std::move(store)), from(std::int32_t(from)), count(std::uint32_t(count))
{
}

bool LineList::operator==(const LineList &other) const
{
    return std::equal(begin(), end(), other.begin(), other.end());
}

namespace {

// The send lines of one sender that read alike (the same sensors, the same
// ranges as written) reach the same routes and earn the same findings, so
// they are resolved once, as a group: a document that repeats a line a
// hundred thousand times costs a list of a hundred thousand line numbers,
// not a hundred thousand copies of everything the line reaches.
// At most three receiver intervals (one per range of a send line), held in
// place: a million send lines that read differently allocate nothing here.
struct Reach {
    std::array<std::pair<int, int>, 3> intervals{};
    std::size_t count = 0;
    const std::pair<int, int> *begin() const { return intervals.data(); }
    const std::pair<int, int> *end() const { return intervals.data() + count; }
};

struct SendGroup {
    int sender = 0;
    unsigned mask = 0;
    std::array<int, 6> ranges{};                 // as written, (0, 0) for none
    Reach reach;                                 // ascending, disjoint receiver intervals
    LineList shared;                             // its send lines, ascending
    std::vector<std::pair<int, int>> unhandled;  // (sensor, receiver)
    std::vector<int> unprogrammed;               // receivers
};

struct GroupKey {
    std::uint64_t head; // sender and mask
    std::uint64_t ranges;
    bool operator==(const GroupKey &o) const { return head == o.head && ranges == o.ranges; }
};
struct GroupKeyHash {
    std::size_t operator()(const GroupKey &k) const
    {
        return std::hash<std::uint64_t>()(k.head * 0x9e3779b97f4a7c15ull ^ k.ranges);
    }
};

GroupKey groupKey(int sender, const SendRecord &record)
{
    std::uint64_t ranges = 0;
    for (int field = 2; field < 8; ++field)
        ranges = (ranges << 8) | std::uint64_t(record[std::size_t(field)] & 0xff);
    const unsigned mask = unsigned((record[0] << 8) | record[1]) & 0xffffu;
    return {(std::uint64_t(unsigned(sender)) << 16) | mask, ranges};
}

// The receivers a send line names, as disjoint intervals: overlapping ranges
// of one line reach a device once, backward ranges reach none.
Reach reachOf(const std::array<int, 6> &ranges)
{
    std::array<std::pair<int, int>, 3> intervals{};
    std::size_t count = 0;
    for (std::size_t r = 0; r < 6; r += 2) {
        const int from = ranges[r];
        const int to = ranges[r + 1];
        if ((from == 0 && to == 0) || from > to)
            continue;
        intervals[count++] = {from, to};
    }
    for (std::size_t k = 1; k < count; ++k) { // at most three: insertion
        for (std::size_t m = k; m > 0 && intervals[m] < intervals[m - 1]; --m)
            std::swap(intervals[m], intervals[m - 1]);
    }
    Reach merged;
    for (std::size_t k = 0; k < count; ++k) {
        const std::pair<int, int> &interval = intervals[k];
        std::pair<int, int> *last = merged.count > 0 ? &merged.intervals[merged.count - 1] : nullptr;
        if (last && interval.first <= last->second + 1)
            last->second = std::max(last->second, interval.second);
        else
            merged.intervals[merged.count++] = interval;
    }
    return merged;
}

QString outOfRangeText(int sender)
{
    return QLatin1String("device ") % QString::number(sender)
           % QLatin1String(" sends, but device IDs are 2-254, so Upload passes over it");
}

QString emptyRangeText(int sender, int from, int to)
{
    return QLatin1String("device ") % QString::number(sender) % QLatin1String(" sends to ")
           % QString::number(from) % QLatin1Char('-') % QString::number(to)
           % QLatin1String(", a range that runs backwards and names no device");
}

QString neverFiresText(int sender, int receiver, int sensor)
{
    return QLatin1String("device ") % QString::number(receiver) % QLatin1String(" waits for ")
           % sensorName(sensor) % QLatin1String(" from device ") % QString::number(sender)
           % QLatin1String(", which never sends ") % sensorName(sensor)
           % QLatin1String(" to device ") % QString::number(receiver);
}

QString neverProgrammedText(int sender, const std::vector<int> &devices)
{
    return QLatin1String("device ") % QString::number(sender) % QLatin1String(" sends to ")
           % devicesText(devices) % QLatin1String(", which no line of the configuration programs");
}

// Where the routes and findings keep their line numbers while they are
// resolved; every LineList handed out shares it.
class LineStore
{
public:
    LineList keep(const int *first, const int *last)
    {
        const std::size_t from = lines->size();
        lines->insert(lines->end(), first, last);
        return LineList(lines, from, std::size_t(last - first));
    }
    LineList keep(int line) { return LineList(line); }
    LineList keep(const std::vector<int> &list) { return keep(list.data(), list.data() + list.size()); }
    // Many lists at once: `all` holds them one after another; slice() then
    // hands out each of them.
    std::size_t append(const std::vector<int> &all)
    {
        const std::size_t from = lines->size();
        lines->insert(lines->end(), all.begin(), all.end());
        return from;
    }
    LineList slice(std::size_t from, std::size_t count) { return LineList(lines, from, count); }

private:
    std::shared_ptr<std::vector<int>> lines = std::make_shared<std::vector<int>>();
};

// The routes and their findings, or (without keepRoutes) the findings alone:
// the same walk, which then neither holds a route nor merges the send lines
// of a route that several groups reach.
RouteMap resolve(const SendTable &send, const ReceiveTable &receive, const DeviceList &keylist,
                 const LineTable &sendLines, const LineTable &receiveLines, bool keepRoutes)
{
    RouteMap map;
    LineStore store;

    std::array<bool, 256> programmed{};
    for (int device : keylist) {
        if (device >= 0 && device < 256)
            programmed[std::size_t(device)] = true;
    }

    // Every send line joins the group of the lines that read like it.
    std::vector<SendGroup> groups;
    std::unordered_map<GroupKey, int, GroupKeyHash> groupOf;
    std::vector<int> recordGroup; // per send record in table order
    std::vector<int> recordLine;
    for (const auto &[device, records] : send) {
        const auto deviceLines = sendLines.find(device);
        for (std::size_t i = 0; i < records.size(); ++i) {
            const SendRecord &record = records[i];
            const auto [found, added] = groupOf.try_emplace(groupKey(device, record), int(groups.size()));
            if (added) {
                SendGroup group;
                group.sender = device;
                group.mask = unsigned((record[0] << 8) | record[1]) & 0xffffu;
                std::copy(record.begin() + 2, record.end(), group.ranges.begin());
                group.reach = reachOf(group.ranges);
                groups.push_back(std::move(group));
            }
            const int line = deviceLines != sendLines.end() && i < deviceLines->second.size()
                                 ? deviceLines->second[i]
                                 : 0;
            recordGroup.push_back(found->second);
            recordLine.push_back(line);
        }
    }
    // The lines of each group, the groups one after another in the store.
    {
        std::vector<std::size_t> starts(groups.size() + 1, 0);
        for (int g : recordGroup)
            ++starts[std::size_t(g) + 1];
        for (std::size_t g = 0; g < groups.size(); ++g)
            starts[g + 1] += starts[g];
        std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
        std::vector<int> byGroup(recordLine.size());
        for (std::size_t r = 0; r < recordLine.size(); ++r)
            byGroup[next[std::size_t(recordGroup[r])]++] = recordLine[r];
        const std::size_t base = store.append(byGroup);
        for (std::size_t g = 0; g < groups.size(); ++g)
            groups[g].shared = store.slice(base + starts[g], starts[g + 1] - starts[g]);
    }

    // Every (sender, receiver, sensor) that a group reaches, with the group.
    std::vector<std::uint64_t> sent;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const SendGroup &group = groups[g];
        for (const auto &[from, to] : group.reach) {
            for (int receiver = from; receiver <= to; ++receiver) {
                for (int s = 0; s < SensorCount; ++s) {
                    if (group.mask & (1u << s))
                        sent.push_back(hit(routeKey(group.sender, receiver, s), g));
                }
            }
        }
    }
    std::sort(sent.begin(), sent.end());

    struct ReceiveLine {
        const ReceiveRecord *record;
        int line;
    };
    std::vector<ReceiveLine> receives;
    std::vector<std::uint64_t> received;
    for (const auto &[device, records] : receive) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            received.push_back(hit(routeKey(records[i][1], device, records[i][0]), receives.size()));
            receives.push_back({&records[i], lineOf(receiveLines, device, i)});
        }
    }
    std::sort(received.begin(), received.end());

    // One route per receive line, and one per (sender, receiver, sensor)
    // that is sent but never received: at most one per distinct sent key.
    if (keepRoutes) {
        std::size_t sentKeys = 0;
        for (std::size_t k = 0; k < sent.size(); ++k)
            sentKeys += (k == 0 || hitKey(sent[k]) != hitKey(sent[k - 1])) ? 1 : 0;
        map.routes.reserve(received.size() + sentKeys);
    }

    std::size_t i = 0;
    std::size_t j = 0;
    std::vector<int> merged;
    std::vector<int> duplicateLines;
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
        // The lines of one group are shared as they are; only a route that
        // several groups reach gets a list of its own.
        const bool sends = i > sentFrom;
        LineList lines;
        if (!keepRoutes) {
            // Only whether the route is sent matters.
        } else if (i - sentFrom == 1) {
            lines = groups[hitRecord(sent[sentFrom])].shared;
        } else if (i > sentFrom) {
            merged.clear();
            for (std::size_t k = sentFrom; k < i; ++k) {
                const LineList &part = groups[hitRecord(sent[k])].shared;
                merged.insert(merged.end(), part.begin(), part.end());
            }
            std::sort(merged.begin(), merged.end());
            lines = store.keep(merged);
        }
        unsigned common = 0;
        if (sends && !isDeviceId(sender))
            common |= 1u << int(FindingKind::SenderOutOfRange);

        Route route;
        route.sender = sender;
        route.sensor = sensor;
        route.receiver = receiver;
        route.sendLines = lines;
        if (receivedFrom == j) {
            route.findings = common | (1u << int(FindingKind::NotHandled));
            if (!programmed[std::size_t(receiver)])
                route.findings |= 1u << int(FindingKind::NeverProgrammed);
            for (std::size_t k = sentFrom; k < i; ++k) {
                SendGroup &group = groups[hitRecord(sent[k])];
                group.unhandled.emplace_back(sensor, receiver);
                if (!programmed[std::size_t(receiver)]
                    && (group.unprogrammed.empty() || group.unprogrammed.back() != receiver))
                    group.unprogrammed.push_back(receiver);
            }
            if (keepRoutes)
                map.routes.push_back(std::move(route));
            continue;
        }

        const bool duplicate = j - receivedFrom > 1;
        const QString neverFires = !sends ? neverFiresText(sender, receiver, sensor) : QString();
        duplicateLines.clear();
        for (std::size_t k = receivedFrom; k < j; ++k) {
            const ReceiveLine &in = receives[hitRecord(received[k])];
            route.action = (*in.record)[2];
            route.map1 = (*in.record)[3];
            route.map2 = (*in.record)[4];
            route.receiveLine = in.line;
            route.findings = common;
            if (!sends) {
                route.findings |= 1u << int(FindingKind::NeverFires);
                map.findings.push_back({FindingKind::NeverFires, store.keep(in.line), neverFires});
            }
            if (duplicate) {
                route.findings |= 1u << int(FindingKind::DuplicateReceive);
                duplicateLines.push_back(in.line);
            }
            if (keepRoutes)
                map.routes.push_back(route);
        }
        if (duplicate) {
            map.findings.push_back(
                {FindingKind::DuplicateReceive, store.keep(duplicateLines),
                 QLatin1String("device ") % QString::number(receiver) % QLatin1String(" has ")
                     % groupedNumber(duplicateLines.size())
                     % QLatin1String(" receive lines for ") % sensorName(sensor)
                     % QLatin1String(" from device ") % QString::number(sender)});
        }
    }

    // The findings of each send line; lines of one group share their texts.
    struct GroupTexts {
        QString outOfRange;
        std::vector<QString> emptyRanges;
        QString notHandled;
        QString neverProgrammed;
    };
    std::vector<GroupTexts> texts(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SendGroup &group = groups[g];
        GroupTexts &text = texts[g];
        if (!isDeviceId(group.sender))
            text.outOfRange = outOfRangeText(group.sender);
        for (std::size_t r = 0; r < 6; r += 2) {
            if (group.ranges[r] > group.ranges[r + 1])
                text.emptyRanges.push_back(
                    emptyRangeText(group.sender, group.ranges[r], group.ranges[r + 1]));
        }
        if (!group.unhandled.empty())
            text.notHandled = notHandledText(group.sender, group.unhandled);
        if (!group.unprogrammed.empty()) {
            std::vector<int> &devices = group.unprogrammed;
            std::sort(devices.begin(), devices.end());
            devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
            text.neverProgrammed = neverProgrammedText(group.sender, devices);
        }
        group.unhandled = {};
        group.unprogrammed = {};
    }
    std::size_t more = 0;
    for (std::size_t r = 0; r < recordGroup.size(); ++r) {
        const GroupTexts &text = texts[std::size_t(recordGroup[r])];
        more += (text.outOfRange.isNull() ? 0 : 1) + text.emptyRanges.size()
                + (text.notHandled.isNull() ? 0 : 1) + (text.neverProgrammed.isNull() ? 0 : 1);
    }
    map.findings.reserve(map.findings.size() + more);
    for (std::size_t r = 0; r < recordGroup.size(); ++r) {
        const GroupTexts &text = texts[std::size_t(recordGroup[r])];
        const int line = recordLine[r];
        if (!text.outOfRange.isNull())
            map.findings.push_back({FindingKind::SenderOutOfRange, store.keep(line), text.outOfRange});
        for (const QString &empty : text.emptyRanges)
            map.findings.push_back({FindingKind::EmptyRange, store.keep(line), empty});
        if (!text.notHandled.isNull())
            map.findings.push_back({FindingKind::NotHandled, store.keep(line), text.notHandled});
        if (!text.neverProgrammed.isNull())
            map.findings.push_back(
                {FindingKind::NeverProgrammed, store.keep(line), text.neverProgrammed});
    }

    // By first line, then kind; findings of one line and kind keep their
    // order. The findings are put in place by following the permutation's
    // cycles, so that a million of them are never held twice.
    std::vector<std::uint64_t> order(map.findings.size());
    for (std::size_t f = 0; f < map.findings.size(); ++f) {
        const Finding &finding = map.findings[f];
        order[f] = (std::uint64_t(unsigned(finding.lines.front())) << 35)
                   | (std::uint64_t(finding.kind) << 32) | std::uint64_t(f);
    }
    std::sort(order.begin(), order.end());
    constexpr std::uint64_t Placed = ~std::uint64_t(0);
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == Placed)
            continue;
        // Position p takes the finding now at order[p]; walk the cycle.
        Finding held = std::move(map.findings[start]);
        std::size_t p = start;
        for (;;) {
            const std::size_t from = std::size_t(order[p] & 0xffffffffu);
            order[p] = Placed;
            if (from == start) {
                map.findings[p] = std::move(held);
                break;
            }
            map.findings[p] = std::move(map.findings[from]);
            p = from;
        }
    }
    return map;
}

} // namespace

RouteMap resolveRoutes(const SendTable &send, const ReceiveTable &receive,
                       const DeviceList &keylist, const LineTable &sendLines,
                       const LineTable &receiveLines)
{
    return resolve(send, receive, keylist, sendLines, receiveLines, true);
}

std::vector<Finding> routeFindings(const Verification &verification)
{
    return resolve(verification.send, verification.receive, verification.keylist,
                   verification.sendLines, verification.receiveLines, false)
        .findings;
}

} // namespace kvc
