#include "records.h"

#include <algorithm>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvc {

namespace {

// "[a, b, c]" appended to `text`, the numbers written in place: the tables
// of a large configuration are millions of numbers.
void appendRecord(QString &text, const int *values, std::size_t count)
{
    text += QLatin1Char('[');
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, values[i]);
        text += QLatin1String(digits, int(written.ptr - digits));
    }
    text += QLatin1Char(']');
}

} // namespace

QString recordText(const int *values, std::size_t count)
{
    QString text;
    appendRecord(text, values, count);
    return text;
}

namespace {
// The text of a table in pieces (braces, device keys, one record at a time),
// so that a large table can be written out without being built whole.
template <typename Table>
void tablePiecesOf(const Table &table, const std::function<void(const QString &)> &piece)
{
    QString text(QLatin1Char('{'));
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
        if (entry != table.begin())
            text += QLatin1String(", ");
        text += QString::number(entry->first);
        text += QLatin1String(": [");
        for (auto record = entry->second.begin(); record != entry->second.end(); ++record) {
            if (record != entry->second.begin())
                text += QLatin1String(", ");
            appendRecord(text, record->data(), record->size());
            piece(text);
            text.clear();
        }
        text += QLatin1Char(']');
    }
    text += QLatin1Char('}');
    piece(text);
}

template <typename Table>
QString tableTextOf(const Table &table)
{
    // One text grown in place: the tables of a large configuration are tens
    // of megabytes as text, and must not be copied piece by piece.
    QString text;
    tablePiecesOf(table, [&text](const QString &piece) { text += piece; });
    return text;
}
} // namespace

QString tableText(const SendTable &table)
{
    return tableTextOf(table);
}

QString tableText(const ReceiveTable &table)
{
    return tableTextOf(table);
}

void tableTextPieces(const SendTable &table, const std::function<void(const QString &)> &piece)
{
    tablePiecesOf(table, piece);
}

void tableTextPieces(const ReceiveTable &table, const std::function<void(const QString &)> &piece)
{
    tablePiecesOf(table, piece);
}

QString deviceListText(const DeviceList &devices)
{
    return recordText(devices.data(), devices.size());
}

DeviceList deviceList(const SendTable &send, const ReceiveTable &receive)
{
    DeviceList devices;
    auto s = send.begin();
    auto r = receive.begin();
    // Both tables are ordered by device, so a merge gives each device once.
    while (s != send.end() || r != receive.end()) {
        if (r == receive.end() || (s != send.end() && s->first < r->first)) {
            devices.push_back((s++)->first);
        } else if (s == send.end() || r->first < s->first) {
            devices.push_back((r++)->first);
        } else {
            devices.push_back(s->first);
            ++s;
            ++r;
        }
    }
    return devices;
}

SendRecord LineRecord::sendRecord() const
{
    SendRecord record{word >> 8, word & 0xff, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 6; ++i)
        record[i + 2] = bytes[i];
    return record;
}

ReceiveRecord LineRecord::receiveRecord() const
{
    return {bytes[0], word, bytes[1], bytes[2], bytes[3]};
}

namespace {

// Entries the tables keep past their last row, so that a range near the end
// may be read and written eight entries at a time.
constexpr std::size_t Spare = 8;

#if defined(__SSE2__)
// The first `count` (0-8) of eight lanes set.
inline __m128i firstLanes(int count)
{
    alignas(16) static const std::uint16_t lanes[16] = {0xffff, 0xffff, 0xffff, 0xffff,
                                                        0xffff, 0xffff, 0xffff, 0xffff};
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes + 8 - count));
}
#endif

// Every entry of [from, to] given `bits` too. A range is mostly a few dozen
// devices or one: it is done eight entries at a time, the last eight
// overlapping those before (giving bits twice changes nothing), and a range
// shorter than eight in one masked step over the entries after it (Spare).
inline void orRange(std::uint16_t *entries, int from, int to, std::uint16_t bits)
{
    if (to < from)
        return;
#if defined(__SSE2__)
    const __m128i wide = _mm_set1_epi16(short(bits));
    const auto orAt = [entries](int at, __m128i with) {
        auto *place = reinterpret_cast<__m128i *>(entries + at);
        _mm_storeu_si128(place, _mm_or_si128(_mm_loadu_si128(place), with));
    };
    const int count = to - from + 1;
    if (count < 8) {
        orAt(from, _mm_and_si128(wide, firstLanes(count)));
        return;
    }
    int at = from;
    for (; at + 8 <= to + 1; at += 8)
        orAt(at, wide);
    if (at <= to)
        orAt(to - 7, wide);
#else
    for (int at = from; at <= to; ++at)
        entries[at] |= bits;
#endif
}

// The bits of `mask` that some entry of [from, to] lacks; read as orRange
// writes.
inline unsigned lackedIn(const std::uint16_t *entries, int from, int to, unsigned mask)
{
    if (to < from)
        return 0;
#if defined(__SSE2__)
    const auto at = [entries](int index) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(entries + index));
    };
    __m128i both;
    const int count = to - from + 1;
    if (count < 8) {
        // The lanes past the range count as having every bit.
        both = _mm_or_si128(at(from), _mm_andnot_si128(firstLanes(count), _mm_set1_epi16(-1)));
    } else {
        both = at(to - 7);
        for (int index = from; index + 8 <= to + 1; index += 8)
            both = _mm_and_si128(both, at(index));
    }
    both = _mm_and_si128(both, _mm_srli_si128(both, 8));
    both = _mm_and_si128(both, _mm_srli_si128(both, 4));
    both = _mm_and_si128(both, _mm_srli_si128(both, 2));
    const unsigned all = unsigned(_mm_cvtsi128_si32(both)) & 0xffff;
#else
    unsigned all = 0xffff;
    for (int index = from; index <= to; ++index)
        all &= entries[index];
#endif
    return mask & ~all;
}

// Where a written range begins; the (0, 0) of no range then names no device.
inline int rangeFrom(std::uint8_t written)
{
    return std::max(int(written), 1);
}

} // namespace

void RecordTables::add(const LineRecord &record)
{
    const std::size_t sender = senderOf(record);
    if (places.empty())
        places.assign(SenderLimit, -1);
    if (places[sender] < 0) {
        places[sender] = int(senders++);
        // The spare entries stay past the last row.
        sent.resize(senders * 256 + Spare);
        received.resize(senders * 256 + Spare);
        count.resize(senders * 256 * SensorCount);
    }
    const std::size_t base = std::size_t(places[sender]) * 256;
    if (record.isReceive()) {
        const unsigned sensor = record.bytes[0] & (SensorCount - 1);
        received[base + (record.device & 0xff)] |= std::uint16_t(1u << sensor);
        ++count[countIndex(record)];
        return;
    }
    // Overlapping ranges send to a device twice, which changes nothing;
    // backward ones send to none.
    for (std::size_t r = 0; r < 6; r += 2)
        orRange(sent.data() + base, rangeFrom(record.bytes[r]), record.bytes[r + 1], record.word);
}

unsigned RecordTables::unwaited(const LineRecord &send) const
{
    const std::uint16_t *waits = waitedFor(senderOf(send));
    unsigned missing = 0;
    for (std::size_t r = 0; r < 6; r += 2)
        missing |= lackedIn(waits, rangeFrom(send.bytes[r]), send.bytes[r + 1], send.word);
    return missing;
}

std::vector<LineRecord> lineRecords(const SendTable &send, const ReceiveTable &receive,
                                    const std::map<int, std::vector<int>> &sendLines,
                                    const std::map<int, std::vector<int>> &receiveLines)
{
    std::vector<LineRecord> records;
    const auto lineOf = [](const std::map<int, std::vector<int>> &lines, int device,
                           std::size_t i) {
        const auto found = lines.find(device);
        return found != lines.end() && i < found->second.size() ? found->second[i] : 0;
    };
    for (const auto &[device, list] : send) {
        for (std::size_t i = 0; i < list.size(); ++i)
            records.push_back(LineRecord::send(device, list[i], lineOf(sendLines, device, i)));
    }
    for (const auto &[device, list] : receive) {
        for (std::size_t i = 0; i < list.size(); ++i)
            records.push_back(
                LineRecord::receive(device, list[i], lineOf(receiveLines, device, i)));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const LineRecord &a, const LineRecord &b) { return a.line < b.line; });
    return records;
}

DeviceList deviceList(const std::vector<LineRecord> &records)
{
    std::array<bool, 1000> has{};
    for (const LineRecord &record : records)
        has[record.device % 1000] = true;
    DeviceList devices;
    for (int device = 0; device < 1000; ++device) {
        if (has[std::size_t(device)])
            devices.push_back(device);
    }
    return devices;
}

} // namespace kvc
