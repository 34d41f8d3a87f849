#include "routes.h"

#include "characters.h"
#include "findingtexts.h"
#include "verifier.h"
#include "vocabulary.h"

#include <QStringBuilder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kvc {

namespace {

constexpr int SensorCount = 16;

// A sender (0-999), a receiver (2-254) and a sensor (0-15) in one number
// whose order is that of the routes: sender, receiver, sensor.
std::uint32_t routeKey(int sender, int receiver, int sensor)
{
    return (std::uint32_t(sender) << 12) | (std::uint32_t(receiver) << 4) | std::uint32_t(sensor);
}
int keySender(std::uint32_t key)
{
    return int(key >> 12);
}
int keyReceiver(std::uint32_t key)
{
    return int((key >> 4) & 0xff);
}
int keySensor(std::uint32_t key)
{
    return int(key & 0xf);
}

// The set bits of a sensor mask, counted in place: the builtin becomes a
// library call on processors that are not assumed to count bits, and keys
// are numbered this way millions of times.
std::size_t bitCount(unsigned mask)
{
    mask &= 0xffffu;
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0f0fu;
    return std::size_t((mask + (mask >> 8)) & 0x1fu);
}

// A key and the index of a record in one 64-bit number, so that sorting the
// numbers sorts by key and keeps the records of one key in line order.
std::uint64_t hit(std::uint32_t key, std::size_t record)
{
    return (std::uint64_t(key) << 32) | std::uint64_t(record);
}
std::uint32_t hitKey(std::uint64_t h)
{
    return std::uint32_t(h >> 32);
}
std::size_t hitRecord(std::uint64_t h)
{
    return std::size_t(h & 0xffffffffu);
}

// A finding's text, written as bytes, as a string.
template <typename Append, typename... Args>
QString findingText(Append append, Args... args)
{
    std::string text;
    append(text, args...);
    return QString::fromLatin1(text.data(), int(text.size()));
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
                         : QString::number(numbers[i]) + QLatin1Char('-')
                               + QString::number(numbers[j]));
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
    std::vector<int> first(listed);
    numbers.head(first.data(), listed);
    QString text;
    text.reserve(int(listed) * 8 + 24);
    for (std::size_t i = 0; i < listed; ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        text += QString::number(first[i]);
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

// Where line lists keep their numbers: slices of `lines`, and the lists
// merged from several groups' slices.
struct LineStore {
    std::vector<int> lines;
    std::vector<std::uint32_t> starts; // group g: lines[starts[g] .. starts[g + 1])
    // Per key sent, numbered in route order: how many groups send it, and
    // the first of them. Groups are numbered as their first lines come, so
    // the first n numbers of a key's list all lie in its first n groups: a
    // table cell, which wants the first three, reads no more than these.
    static constexpr std::size_t FirstGroups = 3;
    std::vector<std::uint32_t> keyGroups;
    std::vector<std::array<std::uint32_t, FirstGroups>> firstGroups;
    // Every group of every key, listed on the first read that wants more
    // than the first groups (a whole list, its last number): key k's are
    // parts[partStarts[k] .. partStarts[k + 1]), ascending. Most readers
    // never want them, and they are the largest thing a resolution holds.
    std::function<void(std::vector<std::uint32_t> &parts,
                       const std::vector<std::uint32_t> &partStarts)>
        listParts;
    mutable std::once_flag partsListed;
    mutable std::vector<std::uint32_t> parts;
    mutable std::vector<std::uint32_t> partStarts;
    void needParts() const
    {
        std::call_once(partsListed, [this] {
            partStarts.assign(keyGroups.size() + 1, 0);
            for (std::size_t k = 0; k < keyGroups.size(); ++k)
                partStarts[k + 1] = partStarts[k] + keyGroups[k];
            parts.resize(partStarts.back());
            if (listParts)
                listParts(parts, partStarts);
        });
    }
    // The merged lists read whole, made on the first read.
    mutable std::mutex mutex;
    mutable std::unordered_map<std::uint32_t, std::unique_ptr<const std::vector<int>>> read;
};

namespace {

// The numbers of the merged list of key `from` in order, the first `limit`
// of them, each to visit. Most such lists are slices that follow each other
// (every group of one line, or groups that do not interleave), read one
// after the other; the others are merged through a heap of the slices'
// next numbers.
template <typename Visit>
void mergeParts(const LineStore &store, std::size_t from, std::size_t limit, Visit &&visit)
{
    // The groups of a key stand in the order of their first lines, so the
    // first `limit` numbers all lie in the first `limit` groups.
    const std::size_t partCount = std::min<std::size_t>(limit, store.keyGroups[from]);
    const std::uint32_t *groups;
    if (partCount <= LineStore::FirstGroups) {
        groups = store.firstGroups[from].data();
    } else {
        store.needParts();
        groups = store.parts.data() + store.partStarts[from];
    }
    const int *lines = store.lines.data();
    const auto first = [&](std::size_t p) { return lines + store.starts[groups[p]]; };
    const auto last = [&](std::size_t p) { return lines + store.starts[groups[p] + 1]; };
    bool inTurn = true;
    for (std::size_t p = 1; p < partCount && inTurn; ++p)
        inTurn = *(last(p - 1) - 1) < *first(p);
    std::size_t given = 0;
    if (inTurn) {
        for (std::size_t p = 0; p < partCount; ++p) {
            for (const int *at = first(p), *end = last(p); at != end; ++at) {
                if (given++ == limit)
                    return;
                visit(*at);
            }
        }
        return;
    }
    using Cursor = std::pair<const int *, const int *>;
    const auto later = [](const Cursor &a, const Cursor &b) { return *a.first > *b.first; };
    std::vector<Cursor> heap;
    heap.reserve(partCount);
    for (std::size_t p = 0; p < partCount; ++p)
        heap.emplace_back(first(p), last(p));
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty() && given++ < limit) {
        std::pop_heap(heap.begin(), heap.end(), later);
        Cursor &next = heap.back();
        visit(*next.first);
        if (++next.first == next.second)
            heap.pop_back();
        else
            std::push_heap(heap.begin(), heap.end(), later);
    }
}

} // namespace

LineList::LineList(std::initializer_list<int> lines) : LineList(std::vector<int>(lines)) {}

LineList::LineList(std::vector<int> lines)
{
    auto made = std::make_shared<LineStore>();
    made->lines = std::move(lines);
    count = std::uint32_t(made->lines.size());
    store = std::move(made);
}

LineList::LineList(std::shared_ptr<const LineStore> store, std::size_t from, std::size_t count)
    : store(std::move(store)), from(std::int32_t(from)), count(std::uint32_t(count))
{
}

LineList LineList::merged(std::shared_ptr<const LineStore> store, std::size_t from,
                          std::size_t count)
{
    LineList list(std::move(store), from, count);
    list.count |= MergedBit;
    return list;
}

const int *LineList::begin() const
{
    if (!store)
        return &from;
    if (!isMerged())
        return store->lines.data() + from;
    const std::lock_guard<std::mutex> lock(store->mutex);
    std::unique_ptr<const std::vector<int>> &kept = store->read[std::uint32_t(from)];
    if (!kept)
        kept = std::make_unique<const std::vector<int>>(toVector());
    return kept->data();
}

int LineList::front() const
{
    int first = 0;
    head(&first, 1);
    return first;
}

int LineList::back() const
{
    if (!isMerged())
        return *(end() - 1);
    store->needParts();
    int last = 0;
    for (std::size_t p = store->partStarts[std::size_t(from)];
         p < store->partStarts[std::size_t(from) + 1]; ++p) {
        const std::uint32_t group = store->parts[p];
        last = std::max(last, store->lines[store->starts[group + 1] - 1]);
    }
    return last;
}

std::size_t LineList::head(int *out, std::size_t n) const
{
    if (!isMerged()) {
        const std::size_t given = std::min(n, size());
        std::copy(begin(), begin() + given, out);
        return given;
    }
    std::size_t given = 0;
    mergeParts(*store, std::size_t(from), n, [&](int line) { out[given++] = line; });
    return given;
}

void LineList::forEach(const std::function<void(int)> &visit) const
{
    if (!isMerged()) {
        for (const int line : *this)
            visit(line);
        return;
    }
    mergeParts(*store, std::size_t(from), size(), visit);
}

std::vector<int> LineList::toVector() const
{
    if (!isMerged())
        return std::vector<int>(begin(), end());
    std::vector<int> numbers;
    numbers.reserve(size());
    mergeParts(*store, std::size_t(from), size(), [&](int line) { numbers.push_back(line); });
    return numbers;
}

bool LineList::operator==(const LineList &other) const
{
    if (size() != other.size())
        return false;
    if (!isMerged() && !other.isMerged())
        return std::equal(begin(), end(), other.begin(), other.end());
    return toVector() == other.toVector();
}

namespace {

// The send lines of one sender that read alike (the same sensors, the same
// ranges as written) reach the same routes and earn the same findings, so
// they are resolved once, as a group: a document that repeats a line a
// hundred thousand times costs a list of a hundred thousand line numbers,
// not a hundred thousand copies of everything the line reaches.
struct SendGroup {
    std::uint16_t sender = 0;
    std::uint16_t mask = 0;
    std::array<std::uint8_t, 6> ranges{}; // as written, (0, 0) for none
};

// How many routes a send line reaches at most: receivers times sensors,
// counting overlapping ranges twice.
int routeCountBound(const SendGroup &reading)
{
    int receivers = 0;
    for (std::size_t r = 0; r < 6; r += 2) {
        const int from = reading.ranges[r];
        const int to = reading.ranges[r + 1];
        if (to != 0 && from <= to) // (0, 0) stands for no range
            receivers += to - from + 1;
    }
    return receivers * __builtin_popcount(reading.mask);
}

SendGroup readingOf(const LineRecord &record)
{
    SendGroup reading;
    reading.sender = record.device;
    reading.mask = record.word;
    std::copy(record.bytes.begin(), record.bytes.begin() + 6, reading.ranges.begin());
    return reading;
}

bool sameReading(const SendGroup &a, const SendGroup &b)
{
    return a.sender == b.sender && a.mask == b.mask && a.ranges == b.ranges;
}

std::uint64_t readingHash(const SendGroup &reading)
{
    std::uint64_t packed = 0;
    for (std::uint8_t byte : reading.ranges)
        packed = (packed << 8) | byte;
    std::uint64_t hash = (((std::uint64_t(reading.sender) << 16) | reading.mask)
                          * 0x9e3779b97f4a7c15ull)
                         ^ packed;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    hash ^= hash >> 32;
    return hash;
}

// Readings looked up among all those noted so far: open addressing over
// indexes into a list of readings. A slot holds the hash's upper half and
// the index + 1, so that a probe reads a reading only when the halves match.
class ReadingIndex
{
public:
    // The index of a reading noted earlier that equals readings[index], or
    // else -1, and readings[index] is noted.
    int earlier(std::size_t index, std::uint64_t hash, const std::vector<SendGroup> &readings)
    {
        if ((noted + 1) * 2 > buckets.size())
            grow(readings);
        const std::uint64_t tag = hash & 0xffffffff00000000ull;
        const std::size_t mask = buckets.size() - 1;
        for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = buckets[at];
            if (slot == 0) {
                buckets[at] = tag | (std::uint64_t(index) + 1);
                ++noted;
                return -1;
            }
            const std::size_t other = std::size_t(std::uint32_t(slot) - 1);
            if ((slot & 0xffffffff00000000ull) == tag
                && sameReading(readings[other], readings[index]))
                return int(other);
        }
    }

private:
    void grow(const std::vector<SendGroup> &readings)
    {
        std::vector<std::uint64_t> old(std::max<std::size_t>(64, buckets.size() * 2), 0);
        old.swap(buckets);
        const std::size_t mask = buckets.size() - 1;
        for (std::uint64_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t at = std::size_t(
                                 readingHash(readings[std::size_t(std::uint32_t(slot) - 1)]))
                             & mask;
            while (buckets[at] != 0)
                at = (at + 1) & mask;
            buckets[at] = slot;
        }
    }

    std::vector<std::uint64_t> buckets; // 0, or the hash's upper half and the index + 1
    std::size_t noted = 0;
};

// The group of every send line. Lines that read alike should share a group,
// but they need not: two groups of one reading reach the same routes and
// earn the same findings, and a route that several groups reach merges
// their lines. So a small table of recent readings catches the repeats that
// stand near each other, and only lines that reach many routes, whose
// repeats would be costly to resolve twice, are looked up among all the
// readings so far. Half a million send lines that all differ then cost no
// random reads in a table of megabytes.
class GroupTable
{
public:
    // Without routes the repeats of a wide line cost no more than walking
    // its receivers again, which is cheaper than a lookup among them all.
    explicit GroupTable(bool lookUpWide) : lookUpWide(lookUpWide) {}

    int groupOf(const LineRecord &record, std::vector<SendGroup> &groups)
    {
        const SendGroup reading = readingOf(record);
        const std::uint64_t hash = readingHash(reading);
        Recent &recent = recents[std::size_t(hash) & (RecentSlots - 1)];
        if (recent.group >= 0 && sameReading(recent.reading, reading))
            return recent.group;
        int group = int(groups.size());
        groups.push_back(reading);
        if (lookUpWide && routeCountBound(reading) > WideLine) {
            const int earlier = wide.earlier(std::size_t(group), hash, groups);
            if (earlier >= 0) {
                groups.pop_back();
                group = earlier;
            }
        }
        recent.reading = reading;
        recent.group = group;
        return group;
    }

private:
    // A line that reaches more routes than this is looked up among all.
    static constexpr int WideLine = 16;
    static constexpr std::size_t RecentSlots = 4096;

    struct Recent {
        SendGroup reading;
        std::int32_t group = -1;
    };
    std::vector<Recent> recents = std::vector<Recent>(RecentSlots);
    ReadingIndex wide;
    bool lookUpWide;
};

// Sorts hits by their key, keeping hits of one key in the order they have:
// two passes of a radix sort over the key's 22 bits.
void sortByKey(std::vector<std::uint64_t> &hits, std::vector<std::uint64_t> &other)
{
    if (hits.size() < 1024) {
        std::stable_sort(hits.begin(), hits.end(),
                         [](std::uint64_t a, std::uint64_t b) { return hitKey(a) < hitKey(b); });
        return;
    }
    constexpr int Bits = 11;
    constexpr std::size_t Buckets = std::size_t(1) << Bits;
    other.resize(hits.size());
    for (int shift = 32; shift < 32 + 2 * Bits; shift += Bits) {
        std::vector<std::size_t> next(Buckets + 1, 0);
        for (std::uint64_t h : hits)
            ++next[((h >> shift) & (Buckets - 1)) + 1];
        for (std::size_t b = 0; b < Buckets; ++b)
            next[b + 1] += next[b];
        for (std::uint64_t h : hits)
            other[next[(h >> shift) & (Buckets - 1)]++] = h;
        hits.swap(other);
    }
}

QString outOfRangeText(int sender)
{
    return findingText(appendOutOfRangeText, sender);
}

QString emptyRangeText(int sender, int from, int to)
{
    return findingText(appendEmptyRangeText, sender, from, to);
}

QString neverFiresText(int sender, int receiver, int sensor)
{
    return findingText(appendNeverFiresText, sender, receiver, sensor);
}

QString neverProgrammedText(int sender, const DeviceSet &devices)
{
    return findingText(appendNeverProgrammedText, sender, devices);
}

QString notHandledText(int sender, const std::vector<std::pair<int, int>> &sensorDevice)
{
    std::string text;
    appendNotHandledText(text, sender, sensorDevice);
    return QString::fromLatin1(text.data(), int(text.size()));
}

// Where the routes and findings keep their line numbers while they are
// resolved; every LineList handed out shares its store.
class LineKeeper
{
public:
    LineList keep(const std::vector<int> &list)
    {
        const std::size_t from = store->lines.size();
        store->lines.insert(store->lines.end(), list.begin(), list.end());
        return LineList(store, from, list.size());
    }
    // The lines of every group, one group after another: group g's are
    // lines()[starts()[g] .. starts()[g + 1]).
    std::vector<int> &lines() { return store->lines; }
    std::vector<std::uint32_t> &starts() { return store->starts; }
    LineList group(std::size_t g) const
    {
        return LineList(store, store->starts[g], store->starts[g + 1] - store->starts[g]);
    }
    // Per key sent, see LineStore.
    LineStore &held() { return *store; }
    // The lines of the groups that send the key `ordinal`, `count` of them:
    // a group's lines as they are, several groups' merged when read.
    LineList sentBy(std::size_t ordinal, std::size_t count) const
    {
        if (store->keyGroups[ordinal] == 1)
            return group(store->firstGroups[ordinal][0]);
        return LineList::merged(store, ordinal, count);
    }

private:
    std::shared_ptr<LineStore> store = std::make_shared<LineStore>();
};

} // namespace

// The outcome of one walk over the records: the routes (when asked for) and
// what each line earns, from which the findings are written out in line
// order without ever being sorted.
struct RouteResolution {
    std::vector<LineRecord> ownRecords; // made from tables
    const std::vector<LineRecord> *records = nullptr;
    std::vector<Route> routes;

    // The findings of a send line are those of its group.
    struct GroupTexts {
        QString outOfRange;
        QString neverProgrammed;
        QString notHandled;
        std::vector<QString> emptyRanges;
        std::size_t count() const
        {
            return (outOfRange.isNull() ? 0 : 1) + (neverProgrammed.isNull() ? 0 : 1)
                   + (notHandled.isNull() ? 0 : 1) + emptyRanges.size();
        }
    };
    std::vector<int> sendGroup;  // per send line in line order
    std::vector<int> groupTexts; // per group: its entry in texts, or -1
    std::vector<GroupTexts> texts;
    // The findings of a receive line are those of its route.
    struct KeyFindings {
        QString neverFires;           // null when the route is sent
        int duplicate = -1;           // its entry in duplicates
        QString duplicateText;        // that entry's text, shared, to be asked for early
        std::size_t firstReceive = 0; // the first receive line of the route (in line order)
    };
    std::vector<int> receiveFindings; // per receive line in line order: entry in keys, or -1
    std::vector<KeyFindings> keys;
    std::vector<Finding> duplicates;
    std::size_t findingCount = 0; // as routeFindings counts them
    std::size_t lineCount = 0;    // one per line of each finding

    // Calls finding(kind, text, duplicate) for each finding that names the
    // record, in the order of the findings; `duplicate` is set for the
    // finding of several lines, and `first` tells whether the record is its
    // first line.
    // A text's characters asked into the cache ahead of their use: the
    // lines of one finding stand far apart, so the texts are met in no
    // order and each would otherwise cost a wait for memory.
    static void prefetchText(const QString &text)
    {
        const char *at = reinterpret_cast<const char *>(const_cast<QString &>(text).data_ptr());
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
        __builtin_prefetch(at + 128);
    }

    // The texts of the records `Ahead` records on, in two steps: a record's
    // entry in keys is asked for first, and once there, its texts.
    struct Lookahead {
        std::size_t at = 0;
        std::size_t send = 0;
        std::size_t receive = 0;
    };
    static constexpr std::size_t Ahead = 32;
    void prefetchAhead(Lookahead &far, Lookahead &near, std::size_t index) const
    {
        const std::vector<LineRecord> &all = *records;
        for (; far.at < all.size() && far.at <= index + 2 * Ahead; ++far.at) {
            if (all[far.at].isReceive()) {
                const int k = receiveFindings[far.receive++];
                if (k >= 0)
                    __builtin_prefetch(&keys[std::size_t(k)]);
            }
        }
        for (; near.at < all.size() && near.at <= index + Ahead; ++near.at) {
            if (all[near.at].isReceive()) {
                const int k = receiveFindings[near.receive++];
                if (k < 0)
                    continue;
                const KeyFindings &key = keys[std::size_t(k)];
                prefetchText(key.duplicateText);
                prefetchText(key.neverFires);
                continue;
            }
            const int t = groupTexts[std::size_t(sendGroup[near.send++])];
            if (t < 0)
                continue;
            const GroupTexts &text = texts[std::size_t(t)];
            prefetchText(text.notHandled);
            prefetchText(text.neverProgrammed);
        }
    }

    template <typename Visit>
    void walk(Visit &&visit) const
    {
        std::size_t send = 0;
        std::size_t receive = 0;
        Lookahead far;
        Lookahead near;
        for (const LineRecord &record : *records) {
            prefetchAhead(far, near, std::size_t(&record - records->data()));
            if (record.isReceive()) {
                const std::size_t ordinal = receive++;
                const int k = receiveFindings[ordinal];
                if (k < 0)
                    continue;
                const KeyFindings &key = keys[std::size_t(k)];
                const Finding *duplicate = key.duplicate >= 0
                                               ? &duplicates[std::size_t(key.duplicate)]
                                               : nullptr;
                const bool first = ordinal == key.firstReceive;
                // A later line of a duplicate belongs to a finding that began
                // on an earlier line.
                if (duplicate && !first)
                    visit(record.line, FindingKind::DuplicateReceive, duplicate->text, duplicate,
                          false);
                if (!key.neverFires.isNull())
                    visit(record.line, FindingKind::NeverFires, key.neverFires, nullptr, true);
                if (duplicate && first)
                    visit(record.line, FindingKind::DuplicateReceive, duplicate->text, duplicate,
                          true);
                continue;
            }
            const int t = groupTexts[std::size_t(sendGroup[send++])];
            if (t < 0)
                continue;
            const GroupTexts &text = texts[std::size_t(t)];
            if (!text.outOfRange.isNull())
                visit(record.line, FindingKind::SenderOutOfRange, text.outOfRange, nullptr, true);
            if (!text.neverProgrammed.isNull())
                visit(record.line, FindingKind::NeverProgrammed, text.neverProgrammed, nullptr,
                      true);
            if (!text.notHandled.isNull())
                visit(record.line, FindingKind::NotHandled, text.notHandled, nullptr, true);
            for (const QString &empty : text.emptyRanges)
                visit(record.line, FindingKind::EmptyRange, empty, nullptr, true);
        }
    }

    std::vector<Finding> findings() const
    {
        std::vector<Finding> list;
        list.reserve(findingCount);
        walk([&list](int line, FindingKind kind, const QString &text, const Finding *several,
                     bool first) {
            if (several) {
                if (first)
                    list.push_back(*several);
            } else {
                list.push_back({kind, LineList(line), text});
            }
        });
        // Records without their lines (tables without line tables) all stand
        // on line 0: by first line, then kind, as always.
        const auto byLineAndKind = [](const Finding &a, const Finding &b) {
            return a.lines.front() != b.lines.front() ? a.lines.front() < b.lines.front()
                                                      : int(a.kind) < int(b.kind);
        };
        if (!std::is_sorted(list.begin(), list.end(), byLineAndKind))
            std::stable_sort(list.begin(), list.end(), byLineAndKind);
        return list;
    }
};

namespace {

// The routes and their findings, or (without keepRoutes) the findings alone:
// the same walk, which then neither holds a route nor lists the send lines
// of a route. Each step below is one pass over what the steps before made.
class Resolver
{
public:
    Resolver(RouteResolution &out, const DeviceList &keylist, bool keepRoutes,
             const StopAsked &stop)
        : out(out), records(*out.records), keepRoutes(keepRoutes), stop(stop)
    {
        for (int device : keylist) {
            if (device >= 0 && device < 256)
                programmed[std::size_t(device)] = true;
        }
    }

    void run()
    {
        groupSendLines();
        if (keepRoutes)
            listGroupLines();
        numberSenders();
        poll(0);
        collectSent();
        poll(0);
        collectReceived();
        poll(0);
        if (keepRoutes)
            out.routes.reserve(received.size() + sentKeys);
        walkKeys();
        poll(0);
        writeGroupTexts();
        countGroupFindings();
        if (keepRoutes)
            keepListing();
    }

private:
    // Gives the work up once the caller asks: `mask` 0 asks now, else every
    // mask + 1 calls, which keeps the asking cheap inside a loop.
    void poll(unsigned mask = 255)
    {
        if (stop && (++polls & mask) == 0 && stop())
            throw WorkStopped{};
    }

    // Every send line joins the group of the lines that read like it.
    void groupSendLines()
    {
        for (const LineRecord &record : records)
            sendCount += record.isReceive() ? 0 : 1;
        groups.reserve(sendCount);
        GroupTable table(keepRoutes);
        out.sendGroup.reserve(sendCount);
        for (const LineRecord &record : records) {
            poll();
            if (!record.isReceive())
                out.sendGroup.push_back(table.groupOf(record, groups));
        }
    }

    // The lines of each group, the groups one after another in the store.
    void listGroupLines()
    {
        std::vector<std::uint32_t> &starts = lines.starts();
        starts.assign(groups.size() + 1, 0);
        for (int g : out.sendGroup)
            ++starts[std::size_t(g) + 1];
        for (std::size_t g = 0; g < groups.size(); ++g)
            starts[g + 1] += starts[g];
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        std::vector<int> &all = lines.lines();
        all.resize(sendCount);
        std::size_t s = 0;
        for (const LineRecord &record : records) {
            if (!record.isReceive())
                all[next[std::size_t(out.sendGroup[s++])]++] = record.line;
        }
    }

    // The senders of send lines numbered in ascending order, so that every
    // key they send has a place in a table of keys: the sender's number, the
    // receiver and the sensor.
    void numberSenders()
    {
        std::array<bool, SenderLimit> sends{};
        for (const SendGroup &group : groups)
            sends[group.sender] = true;
        senderSlot.fill(-1);
        for (std::size_t sender = 0; sender < SenderLimit; ++sender) {
            if (sends[sender]) {
                senderSlot[sender] = int(slotSender.size());
                slotSender.push_back(int(sender));
            }
        }
        keyCount = slotSender.size() * KeysPerSender;
    }

    // The place of every key a group reaches, in route order.
    template <typename Visit>
    void forEachReached(const SendGroup &group, Visit &&visit) const
    {
        const std::size_t base = std::size_t(senderSlot[group.sender]) * KeysPerSender;
        for (const auto &[from, to] : reachOf(group.ranges)) {
            for (int receiver = from; receiver <= to; ++receiver) {
                for (unsigned sensors = group.mask; sensors != 0; sensors &= sensors - 1)
                    visit(base + std::size_t(receiver) * SensorCount
                          + std::size_t(__builtin_ctz(sensors)));
            }
        }
    }

    // The receivers a group reaches, each with the place of its first key:
    // the group's sensors of that receiver are the keys from there on.
    template <typename Visit>
    void forEachReceiver(const SendGroup &group, Visit &&visit) const
    {
        const std::size_t base = std::size_t(senderSlot[group.sender]) * 256;
        for (const auto &[from, to] : reachOf(group.ranges)) {
            for (int receiver = from; receiver <= to; ++receiver)
                visit(base + std::size_t(receiver));
        }
    }

    // Which keys are sent, as a mask of sensors per sender and receiver,
    // and the number of each sent key in route order; with routes, how many
    // lines and groups send each key and its first groups. The full list of
    // groups per key is listed only when a reader wants it (see LineStore).
    void collectSent()
    {
        sentMasks.assign(keyCount / SensorCount, 0);
        for (const SendGroup &group : groups) {
            poll();
            forEachReceiver(group, [this, &group](std::size_t at) { sentMasks[at] |= group.mask; });
        }
        sentRanks.resize(sentMasks.size());
        for (std::size_t at = 0; at < sentMasks.size(); ++at) {
            sentRanks[at] = std::uint32_t(sentKeys);
            sentKeys += bitCount(sentMasks[at]);
        }
        if (!keepRoutes)
            return;
        LineStore &store = lines.held();
        store.keyGroups.assign(sentKeys, 0);
        store.firstGroups.resize(sentKeys);
        keyLines.assign(sentKeys, 0);
        const std::vector<std::uint32_t> &starts = lines.starts();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            poll();
            const std::uint32_t size = starts[g + 1] - starts[g];
            forEachReached(groups[g], [&](std::size_t key) {
                const std::size_t ordinal = sentOrdinal(key);
                std::uint32_t &count = store.keyGroups[ordinal];
                if (count < LineStore::FirstGroups)
                    store.firstGroups[ordinal][count] = std::uint32_t(g);
                ++count;
                keyLines[ordinal] += size;
            });
        }
    }

    // What listing every key's groups takes, kept in the store for when a
    // reader asks for it: the groups and where each sent key stands.
    void keepListing()
    {
        lines.held().listParts = [groups = std::move(groups), senderSlot = senderSlot,
                                  sentMasks = std::move(sentMasks),
                                  sentRanks = std::move(
                                      sentRanks)](std::vector<std::uint32_t> &parts,
                                                  const std::vector<std::uint32_t> &partStarts) {
            std::vector<std::uint32_t> next(partStarts.begin(), partStarts.end() - 1);
            for (std::size_t g = 0; g < groups.size(); ++g) {
                const SendGroup &group = groups[g];
                const std::size_t base = std::size_t(senderSlot[group.sender]) * 256;
                for (const auto &[from, to] : reachOf(group.ranges)) {
                    for (int receiver = from; receiver <= to; ++receiver) {
                        const std::size_t at = base + std::size_t(receiver);
                        const unsigned sent = sentMasks[at];
                        for (unsigned sensors = group.mask; sensors != 0; sensors &= sensors - 1) {
                            const unsigned bit = sensors & (0u - sensors);
                            const std::size_t ordinal = sentRanks[at] + bitCount(sent & (bit - 1));
                            parts[next[ordinal]++] = std::uint32_t(g);
                        }
                    }
                }
            }
        };
    }

    // The number of a sent key among the sent keys, in route order.
    std::size_t sentOrdinal(std::size_t key) const
    {
        const std::size_t at = key / SensorCount;
        const unsigned below = unsigned(sentMasks[at]) & ((1u << (key % SensorCount)) - 1);
        return sentRanks[at] + bitCount(below);
    }

    // The send lines of a sent key.
    LineList sentLines(std::size_t key) const
    {
        const std::size_t ordinal = sentOrdinal(key);
        return lines.sentBy(ordinal, keyLines[ordinal]);
    }

    // The first key from `key` on that is sent, or keyCount: a receiver's
    // sensors at a time.
    std::size_t nextSent(std::size_t key) const
    {
        while (key < keyCount) {
            const unsigned rest = unsigned(sentMasks[key / SensorCount]) >> (key % SensorCount);
            if (rest != 0)
                return key + std::size_t(__builtin_ctz(rest));
            key = (key / SensorCount + 1) * SensorCount;
        }
        return keyCount;
    }

    // The route order of a key.
    std::uint32_t routeKeyOf(std::size_t key) const
    {
        return routeKey(slotSender[key / KeysPerSender], int((key / SensorCount) & 0xff),
                        int(key % SensorCount));
    }

    // Every (sender, receiver, sensor) that a receive line waits for, with
    // the receive line's ordinal, in route order.
    void collectReceived()
    {
        const std::size_t receiveCount = records.size() - sendCount;
        receives.reserve(receiveCount);
        received.reserve(receiveCount);
        for (const LineRecord &record : records) {
            if (record.isReceive()) {
                received.push_back(
                    hit(routeKey(record.word, record.device, record.bytes[0]), receives.size()));
                receives.push_back(std::uint32_t(&record - records.data()));
            }
        }
        std::vector<std::uint64_t> scratch;
        sortByKey(received, scratch);
        out.receiveFindings.assign(receiveCount, -1);
        receivedMasks.assign(keyCount / SensorCount, 0);
        for (const std::uint64_t h : received) {
            const std::uint32_t key = hitKey(h);
            const int slot = senderSlot[std::size_t(keySender(key))];
            if (slot >= 0)
                receivedMasks[std::size_t(slot) * 256 + std::size_t(keyReceiver(key))] |=
                    std::uint16_t(1u << keySensor(key));
        }
    }

    // The sent keys and the received ones side by side, in route order.
    void walkKeys()
    {
        constexpr std::uint32_t None = 0xffffffffu;
        std::size_t key = nextSent(0);
        std::size_t j = 0;
        while (key < keyCount || j < received.size()) {
            poll();
            const std::uint32_t sentKey = key < keyCount ? routeKeyOf(key) : None;
            const std::uint32_t receivedKey = j < received.size() ? hitKey(received[j]) : None;
            const std::uint32_t now = std::min(sentKey, receivedKey);
            const std::size_t receivedFrom = j;
            while (j < received.size() && hitKey(received[j]) == now)
                ++j;
            const bool sends = sentKey == now;
            if (receivedFrom == j)
                sentUnreceived(now, key);
            else
                receivedRoutes(now, sends, sends ? key : 0, receivedFrom, j);
            if (sends)
                key = nextSent(key + 1);
        }
    }

    // Findings every route of a sent key has.
    static unsigned commonFindings(std::uint32_t key, bool sends)
    {
        return sends && !isDeviceId(keySender(key)) ? 1u << int(FindingKind::SenderOutOfRange) : 0;
    }

    // A key that is sent and received nowhere: one route, not handled.
    void sentUnreceived(std::uint32_t key, std::size_t place)
    {
        if (!keepRoutes)
            return;
        Route route;
        route.sender = keySender(key);
        route.sensor = keySensor(key);
        route.receiver = keyReceiver(key);
        route.sendLines = sentLines(place);
        route.findings = commonFindings(key, true) | (1u << int(FindingKind::NotHandled));
        if (!programmed[std::size_t(route.receiver)])
            route.findings |= 1u << int(FindingKind::NeverProgrammed);
        out.routes.push_back(std::move(route));
    }

    // A key that receive lines wait for: one route per receive line, which
    // never fires when nothing is sent, and a duplicate finding when there
    // are several.
    void receivedRoutes(std::uint32_t key, bool sends, std::size_t place, std::size_t receivedFrom,
                        std::size_t receivedTo)
    {
        const int sender = keySender(key);
        const int receiver = keyReceiver(key);
        const int sensor = keySensor(key);
        const bool duplicate = receivedTo - receivedFrom > 1;
        int keyIndex = -1;
        if (!sends || duplicate) {
            keyIndex = int(out.keys.size());
            RouteResolution::KeyFindings found;
            if (!sends) {
                found.neverFires = neverFiresText(sender, receiver, sensor);
                out.findingCount += receivedTo - receivedFrom;
                out.lineCount += receivedTo - receivedFrom;
            }
            found.firstReceive = hitRecord(received[receivedFrom]);
            out.keys.push_back(std::move(found));
        }
        Route route;
        if (keepRoutes) {
            route.sender = sender;
            route.sensor = sensor;
            route.receiver = receiver;
            if (sends)
                route.sendLines = sentLines(place);
        }
        duplicateLines.clear();
        for (std::size_t k = receivedFrom; k < receivedTo; ++k) {
            const std::size_t ordinal = hitRecord(received[k]);
            const LineRecord &in = records[receives[ordinal]];
            out.receiveFindings[ordinal] = keyIndex;
            if (duplicate)
                duplicateLines.push_back(in.line);
            if (!keepRoutes)
                continue;
            route.action = in.bytes[1];
            route.map1 = in.bytes[2];
            route.map2 = in.bytes[3];
            route.receiveLine = in.line;
            route.findings = commonFindings(key, sends);
            if (!sends)
                route.findings |= 1u << int(FindingKind::NeverFires);
            if (duplicate)
                route.findings |= 1u << int(FindingKind::DuplicateReceive);
            out.routes.push_back(route);
        }
        if (!duplicate)
            return;
        RouteResolution::KeyFindings &found = out.keys[std::size_t(keyIndex)];
        found.duplicate = int(out.duplicates.size());
        out.duplicates.push_back(
            {FindingKind::DuplicateReceive, lines.keep(duplicateLines),
             findingText(appendDuplicateText, sender, receiver, sensor, duplicateLines.size())});
        found.duplicateText = out.duplicates.back().text;
        out.findingCount += 1;
        out.lineCount += duplicateLines.size();
    }

    // The findings of each group; its lines share their texts.
    void writeGroupTexts()
    {
        out.groupTexts.assign(groups.size(), -1);
        ReadingIndex said;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            poll(63);
            const SendGroup &group = groups[g];
            sensorDevice.clear();
            forEachReceiver(group, [this, &group](std::size_t at) {
                for (unsigned missing = group.mask & ~unsigned(receivedMasks[at]); missing != 0;
                     missing &= missing - 1)
                    sensorDevice.emplace_back(__builtin_ctz(missing), int(at & 0xff));
            });
            if (sensorDevice.empty() && isDeviceId(group.sender)
                && group.ranges[0] <= group.ranges[1] && group.ranges[2] <= group.ranges[3]
                && group.ranges[4] <= group.ranges[5])
                continue; // the common case: nothing to say
            // A reading that stands in several groups says the same in each,
            // in one text.
            const int earlier = said.earlier(g, readingHash(group), groups);
            if (earlier >= 0) {
                out.groupTexts[g] = out.groupTexts[std::size_t(earlier)];
                continue;
            }
            RouteResolution::GroupTexts text = groupTexts(group);
            if (text.count() == 0)
                continue;
            out.groupTexts[g] = int(out.texts.size());
            out.texts.push_back(std::move(text));
        }
    }

    // What one group earns: a sender outside 2-254, backward ranges, and the
    // routes in sensorDevice that it sends unreceived.
    RouteResolution::GroupTexts groupTexts(const SendGroup &group)
    {
        RouteResolution::GroupTexts text;
        if (!isDeviceId(group.sender))
            text.outOfRange = outOfRangeText(group.sender);
        for (std::size_t r = 0; r < 6; r += 2) {
            if (group.ranges[r] > group.ranges[r + 1])
                text.emptyRanges.push_back(
                    emptyRangeText(group.sender, group.ranges[r], group.ranges[r + 1]));
        }
        if (sensorDevice.empty())
            return text;
        DeviceSet unprogrammed{};
        bool any = false;
        for (const auto &[sensor, receiver] : sensorDevice) {
            if (!programmed[std::size_t(receiver)]) {
                addDevice(unprogrammed, receiver);
                any = true;
            }
        }
        text.notHandled = notHandledText(group.sender, sensorDevice);
        if (any)
            text.neverProgrammed = neverProgrammedText(group.sender, unprogrammed);
        return text;
    }

    // Each send line counts its group's findings.
    void countGroupFindings()
    {
        if (out.texts.empty())
            return;
        for (int g : out.sendGroup) {
            const int t = out.groupTexts[std::size_t(g)];
            const std::size_t count = t < 0 ? 0 : out.texts[std::size_t(t)].count();
            out.findingCount += count;
            out.lineCount += count;
        }
    }

    RouteResolution &out;
    const std::vector<LineRecord> &records;
    const bool keepRoutes;
    const StopAsked &stop;
    unsigned polls = 0;
    std::array<bool, 256> programmed{};
    LineKeeper lines;
    std::size_t sendCount = 0;
    std::vector<SendGroup> groups;
    // The senders of send lines: each one's number, and back.
    static constexpr std::size_t SenderLimit = 1024;
    static constexpr std::size_t KeysPerSender = 256 * SensorCount;
    std::array<int, SenderLimit> senderSlot{};
    std::vector<int> slotSender;
    std::size_t keyCount = 0; // places for keys
    std::size_t sentKeys = 0;
    // Per sender and receiver (a key's place / SensorCount), the sensors
    // sent there and those that a receive line waits for.
    std::vector<std::uint16_t> sentMasks;
    std::vector<std::uint16_t> receivedMasks;
    std::vector<std::uint32_t> sentRanks; // per sender and receiver: sent keys before it
    std::vector<std::uint32_t> keyLines;  // per sent key: how many send lines send it
    std::vector<std::uint64_t> received;  // hits of (sender, receiver, sensor) and receive ordinal
    std::vector<std::uint32_t> receives;  // the record of each receive line
    std::vector<int> duplicateLines;
    std::vector<std::pair<int, int>> sensorDevice;
};

void resolve(RouteResolution &out, const DeviceList &keylist, bool keepRoutes,
             const StopAsked &stop = {})
{
    Resolver(out, keylist, keepRoutes, stop).run();
}

std::unique_ptr<RouteResolution> resolution(const Verification &verification, bool keepRoutes,
                                            const StopAsked &stop = {})
{
    auto made = std::make_unique<RouteResolution>();
    if (verification.records.empty()
        && (!verification.send.empty() || !verification.receive.empty())) {
        made->ownRecords = lineRecords(verification.send, verification.receive,
                                       verification.sendLines, verification.receiveLines);
        made->records = &made->ownRecords;
    } else {
        made->records = &verification.records;
    }
    resolve(*made, verification.keylist, keepRoutes, stop);
    return made;
}

} // namespace

RouteMap resolveRoutes(const SendTable &send, const ReceiveTable &receive,
                       const DeviceList &keylist, const LineTable &sendLines,
                       const LineTable &receiveLines)
{
    RouteResolution made;
    made.ownRecords = lineRecords(send, receive, sendLines, receiveLines);
    made.records = &made.ownRecords;
    resolve(made, keylist, true);
    return {std::move(made.routes), made.findings()};
}

RouteMap resolveRoutes(const Verification &verification)
{
    const std::unique_ptr<RouteResolution> made = resolution(verification, true);
    return {std::move(made->routes), made->findings()};
}

std::vector<Finding> routeFindings(const Verification &verification)
{
    return resolution(verification, false)->findings();
}

LineFindings::LineFindings(const Verification &verification, bool keepRoutes, const StopAsked &stop)
    : made(resolution(verification, keepRoutes, stop))
{
}

RouteMap LineFindings::takeRoutes()
{
    return {std::move(made->routes), made->findings()};
}

LineFindings::~LineFindings() = default;

std::size_t LineFindings::count() const
{
    return made->lineCount;
}

void LineFindings::forEach(const Visit &visit) const
{
    made->walk([&visit](int line, FindingKind kind, const QString &text, const Finding *several,
                        bool) { visit(line, kind, text, several); });
}

} // namespace kvc
