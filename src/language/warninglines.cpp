#include "warninglines.h"

#include "findingtexts.h"
#include "verifier.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <vector>

namespace kvc {

namespace {

constexpr int SensorCount = int(RecordTables::SensorCount);
constexpr std::size_t SenderLimit = RecordTables::SenderLimit;

// Bytes written at a cursor into room made beforehand.
inline char *put(char *at, const std::string &text)
{
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A short piece kept with room after it, copied whole in one fixed step
// (into room that has as much to spare) instead of a copy of its own size.
class Padded
{
public:
    static constexpr std::size_t Size = 32;
    Padded() = default;
    explicit Padded(const std::string &text) : text(text)
    {
        if (text.size() <= Size)
            std::memcpy(bytes.data(), text.data(), text.size());
    }
    char *putAt(char *at) const
    {
        if (text.size() > Size)
            return put(at, text);
        std::memcpy(at, bytes.data(), Size);
        return at + text.size();
    }

private:
    std::array<char, Size> bytes{};
    std::string text;
};

inline char *put(char *at, const Padded &piece)
{
    return piece.putAt(at);
}

template <std::size_t N>
inline char *put(char *at, const char (&text)[N])
{
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

inline char *putNumber(char *at, unsigned number)
{
    // Written from its last digit back, in place: a copy of a few digits
    // costs a call of its own.
    std::size_t digits = 1;
    for (unsigned rest = number; rest >= 10; rest /= 10)
        ++digits;
    char *const end = at + digits;
    char *digit = end;
    do {
        *--digit = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return end;
}

// What a route line earns depends on the line itself and on the tables of
// all the records (RecordTables), mostly gathered while they were kept. One
// pass writes each line's findings in line order, which is the order of the
// warnings, so nothing is sorted and no finding is held.
class WarningWriter
{
public:
    WarningWriter(Verification &verification, const WarningLineForm &form, const ByteSink &write,
                  const StopAsked &stop)
        : records(verification.records),
          tables(verification.tables),
          form(form),
          write(write),
          stop(stop)
    {
        if (!tables.any()) {
            for (const LineRecord &record : records)
                tables.add(record);
        }
        for (int device : verification.keylist) {
            if (device >= 0 && device < 256)
                programmed[std::size_t(device)] = true;
        }
        for (int k = 0; k < FindingKindCount; ++k) {
            const std::string name = findingName(FindingKind(k)).toStdString() + ": ";
            names[std::size_t(k)] = name;
            middleNames[std::size_t(k)] = Padded(form.middle + name);
            ends[std::size_t(k)] = Padded(form.after[std::size_t(k)]);
        }
        before = Padded(form.before);
        for (int s = 0; s < SensorCount; ++s) {
            std::string name;
            appendSensorName(name, s);
            sensors[std::size_t(s)] = Padded(name);
        }
        middle = Padded(form.middle);
        // Each piece may be copied with Padded::Size to spare.
        lineRoom = form.before.size() + form.middle.size() + 16 + 3 * Padded::Size;
        std::size_t after = 0;
        for (const std::string &end : form.after)
            after = std::max(after, end.size());
        // The longest text made in place, with its finding's name, is far
        // shorter.
        room = lineRoom + after + 256 + 8 * Padded::Size;
    }

    void run(int nextError, const std::function<int(int line)> &errorsUpTo)
    {
        buffer.resize(Piece + room);
        std::size_t polls = 0;
        const std::size_t count = records.size();
        for (std::size_t r = 0; r < count; ++r) {
            const LineRecord &record = records[r];
            if (stop && (++polls & 4095) == 0 && stop())
                throw WorkStopped{};
            // A receive line's count lies anywhere in its table: asked for
            // early, it is there when its line comes.
            if (r + Ahead < count && records[r + Ahead].isReceive())
                __builtin_prefetch(&counts[tables.countIndex(records[r + Ahead])]);
            if (record.line >= nextError) {
                pour();
                nextError = errorsUpTo(record.line);
            }
            if (record.isReceive())
                receiveLine(record);
            else
                sendLine(record);
            if (used >= Piece)
                pour();
        }
        pour();
    }

private:
    static constexpr std::size_t Piece = std::size_t(1) << 20;
    static constexpr std::size_t Ahead = 16;
    static constexpr std::uint32_t Seen = 0x80000000u; // a count's mark: its first line is past

    static int senderOf(const LineRecord &record) { return int(RecordTables::senderOf(record)); }

    // Where a range begins; the (0, 0) of no range then names no device.
    static int from(std::uint8_t written) { return std::max(int(written), 1); }

    // Room for `size` bytes at the end of the buffer, which is poured out
    // first when they would not fit.
    char *roomFor(std::size_t size)
    {
        if (used + size > buffer.size()) {
            pour();
            if (size > buffer.size())
                buffer.resize(size);
        }
        return buffer.data() + used;
    }
    void wrote(const char *end) { used = std::size_t(end - buffer.data()); }

    // The line's number and its finding's name; its text follows.
    char *begin(char *at, int line, FindingKind kind) const
    {
        at = put(at, before);
        at = putNumber(at, unsigned(line));
        return put(at, middleNames[std::size_t(kind)]);
    }

    // A later line of a duplicate belongs to a finding that began on an
    // earlier line, and comes before this line's own finding.
    void receiveLine(const LineRecord &record)
    {
        const int sender = record.word & (SenderLimit - 1);
        const int receiver = record.device & 0xff;
        const int sensor = record.bytes[0] & (SensorCount - 1);
        std::uint32_t &count = counts[tables.countIndex(record)];
        const bool duplicate = (count & ~Seen) > 1;
        const bool first = (count & Seen) == 0;
        count |= Seen;
        const bool fires = (tables.sentBy(std::size_t(sender))[receiver] >> sensor) & 1u;
        if (duplicate && !first)
            duplicateLine(record.line, sender, receiver, sensor, count & ~Seen);
        if (!fires) {
            // "device 4 waits for t1 from device 3, which never sends t1 to device 4"
            const Padded &name = sensors[std::size_t(sensor)];
            char *at = begin(roomFor(room), record.line, FindingKind::NeverFires);
            at = putNumber(put(at, "device "), unsigned(receiver));
            at = put(put(at, " waits for "), name);
            at = putNumber(put(at, " from device "), unsigned(sender));
            at = put(put(at, ", which never sends "), name);
            at = putNumber(put(at, " to device "), unsigned(receiver));
            wrote(put(at, ends[std::size_t(FindingKind::NeverFires)]));
        }
        if (duplicate && first)
            duplicateLine(record.line, sender, receiver, sensor, count & ~Seen);
    }

    // "device 4 has 2 receive lines for t1 from device 3"
    void duplicateLine(int line, int sender, int receiver, int sensor, std::size_t lines)
    {
        char *at = begin(roomFor(room), line, FindingKind::DuplicateReceive);
        at = putNumber(put(at, "device "), unsigned(receiver));
        at = put(at, " has ");
        if (lines < 1000) {
            at = putNumber(at, unsigned(lines));
        } else {
            std::string grouped;
            appendGrouped(grouped, lines);
            at = put(at, grouped);
        }
        at = put(put(at, " receive lines for "), sensors[std::size_t(sensor)]);
        at = putNumber(put(at, " from device "), unsigned(sender));
        wrote(put(at, ends[std::size_t(FindingKind::DuplicateReceive)]));
    }

    // What the send lines of one reading (sender, sensors, ranges as
    // written) say, each finding as its name, text and end, one after
    // another: lines that read alike say the same, and a text often repeats
    // a line many times.
    struct Saying {
        std::uint64_t reading = ~std::uint64_t(0);
        std::uint16_t sender = 0;
        std::string text;
        std::array<std::uint32_t, 6> ends{}; // where each finding ends in `text`
        std::size_t count = 0;
    };
    static constexpr std::size_t Sayings = 1024;

    void sendLine(const LineRecord &record)
    {
        if (saysNothing(record))
            return; // the common case
        std::uint64_t reading = record.word;
        for (std::size_t r = 0; r < 6; ++r)
            reading = (reading << 8) | record.bytes[r];
        const std::uint64_t hash = (reading ^ (std::uint64_t(record.device) << 50))
                                   * 0x9e3779b97f4a7c15ull;
        Saying &saying = sayings[std::size_t(hash >> 54) & (Sayings - 1)];
        if (saying.reading != reading || saying.sender != record.device) {
            saying.reading = reading;
            saying.sender = record.device;
            say(record, saying);
        }
        std::size_t from = 0;
        for (std::size_t f = 0; f < saying.count; ++f) {
            const std::size_t size = saying.ends[f] - from;
            char *at = roomFor(lineRoom + size);
            at = put(at, before);
            at = putNumber(at, unsigned(record.line));
            at = put(at, middle);
            std::memcpy(at, saying.text.data() + from, size);
            wrote(at + size);
            from = saying.ends[f];
        }
    }

    // Whether every device a send line names waits for all it sends, from
    // a sender in 2-254, with no backward range.
    bool saysNothing(const LineRecord &record) const
    {
        const std::uint8_t *written = record.bytes.data();
        if (!isDeviceId(record.device) || written[0] > written[1] || written[2] > written[3]
            || written[4] > written[5])
            return false;
        return tables.unwaited(record) == 0;
    }

    // A sender outside 2-254, the devices it sends to that never get a
    // line, the sensors it sends that nobody there waits for, its backward
    // ranges: in that order.
    void say(const LineRecord &record, Saying &saying)
    {
        saying.text.clear();
        saying.count = 0;
        const int sender = record.device;
        const std::uint8_t *written = record.bytes.data();
        const std::uint16_t *waits = tables.waitedFor(std::size_t(senderOf(record)));
        const unsigned mask = record.word;
        const unsigned missing = tables.unwaited(record);
        const bool backward = written[0] > written[1] || written[2] > written[3]
                              || written[4] > written[5];
        if (missing == 0 && isDeviceId(sender) && !backward)
            return;
        std::string &text = saying.text;
        const auto finding = [&](FindingKind kind, const auto &append) {
            text += names[std::size_t(kind)];
            append();
            text += form.after[std::size_t(kind)];
            saying.ends[saying.count++] = std::uint32_t(text.size());
        };
        if (!isDeviceId(sender))
            finding(FindingKind::SenderOutOfRange, [&] { appendOutOfRangeText(text, sender); });
        if (missing != 0) {
            std::array<DeviceSet, SensorCount> devices{};
            DeviceSet unprogrammed{};
            for (std::size_t r = 0; r < 6; r += 2) {
                for (int receiver = from(written[r]); receiver <= written[r + 1]; ++receiver) {
                    const unsigned lacks = mask & ~unsigned(waits[receiver]);
                    for (unsigned bits = lacks; bits != 0; bits &= bits - 1)
                        addDevice(devices[std::size_t(__builtin_ctz(bits))], receiver);
                    if (lacks != 0 && !programmed[std::size_t(receiver)])
                        addDevice(unprogrammed, receiver);
                }
            }
            if (!noDevice(unprogrammed))
                finding(FindingKind::NeverProgrammed,
                        [&] { appendNeverProgrammedText(text, sender, unprogrammed); });
            finding(FindingKind::NotHandled, [&] { appendNotHandledText(text, sender, devices); });
        }
        for (std::size_t r = 0; r < 6; r += 2) {
            if (written[r] > written[r + 1])
                finding(FindingKind::EmptyRange,
                        [&] { appendEmptyRangeText(text, sender, written[r], written[r + 1]); });
        }
    }

    void pour()
    {
        if (used > 0)
            write(buffer.data(), used);
        used = 0;
    }

    const std::vector<LineRecord> &records;
    RecordTables &tables;
    // Per count of tables: the receive lines that wait for it, with Seen
    // once the first of them is written.
    std::vector<std::uint32_t> &counts = tables.counts();
    const WarningLineForm &form;
    const ByteSink &write;
    const StopAsked &stop;
    std::array<bool, 256> programmed{};
    std::array<std::string, FindingKindCount> names; // "never fires: "
    Padded before;
    Padded middle;
    std::array<Padded, FindingKindCount> middleNames; // ": never fires: "
    std::array<Padded, FindingKindCount> ends;
    std::array<Padded, SensorCount> sensors;
    std::size_t lineRoom = 0; // a line's number and what stands around it
    std::size_t room = 0;     // and a text made in place
    std::vector<Saying> sayings = std::vector<Saying>(Sayings);
    std::vector<char> buffer;
    std::size_t used = 0;
};

} // namespace

void writeWarningLines(Verification &verification, const WarningLineForm &form,
                       const ByteSink &write, int nextError,
                       const std::function<int(int line)> &errorsUpTo, const StopAsked &stop)
{
    WarningWriter(verification, form, write, stop).run(nextError, errorsUpTo);
}

} // namespace kvc
