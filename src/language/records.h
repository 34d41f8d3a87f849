#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kvc {

// A device ID that stands for a device: the last number of its address.
inline bool isDeviceId(int id)
{
    return id >= 2 && id <= 254;
}

// Send record: sensor mask high byte, low byte, then from/to of up to three
// ID ranges (0, 0 for a missing range).
using SendRecord = std::array<int, 8>;
// Receive record: sensor number, sender ID, action number, map1, map2
// (255 stands for an absent mapping value).
using ReceiveRecord = std::array<int, 5>;

// Tables keyed by device ID; std::map keeps them in ascending device order,
// records stay in the order of their lines.
using SendTable = std::map<int, std::vector<SendRecord>>;
using ReceiveTable = std::map<int, std::vector<ReceiveRecord>>;
using DeviceList = std::vector<int>;

constexpr int AbsentMapValue = 255;

// One route line's record with its line number, in sixteen bytes: a text of
// a million lines keeps its records in line order in one block instead of a
// table per device.
struct LineRecord {
    std::int32_t line = 0;
    std::uint16_t device = 0; // the sender of a send line, the receiver of a receive line
    std::uint16_t word = 0;   // send: the sensor mask; receive: the sender it waits for
    // Send: from and to of the three ranges. Receive: sensor, action, map1,
    // map2. The last byte tells the kinds apart.
    std::array<std::uint8_t, 8> bytes{};

    bool isReceive() const { return bytes[7] != 0; }
    SendRecord sendRecord() const;
    ReceiveRecord receiveRecord() const;
    // Made for every route line of a large text, so made in place.
    static LineRecord send(int device, const SendRecord &record, int line)
    {
        // Devices have at most three digits, ranges name 2-254 (0 for none)
        // and the mask has sixteen bits: every field fits.
        LineRecord made;
        made.line = line;
        made.device = std::uint16_t(device);
        made.word = std::uint16_t(((record[0] & 0xff) << 8) | (record[1] & 0xff));
        for (std::size_t i = 0; i < 6; ++i)
            made.bytes[i] = std::uint8_t(record[i + 2]);
        return made;
    }
    static LineRecord receive(int device, const ReceiveRecord &record, int line)
    {
        // A sensor is 0-15, an action one of a few dozen, a map value 0-127
        // or 255 for none, the sender at most three digits.
        LineRecord made;
        made.line = line;
        made.device = std::uint16_t(device);
        made.word = std::uint16_t(record[1]);
        made.bytes = {std::uint8_t(record[0]),
                      std::uint8_t(record[2]),
                      std::uint8_t(record[3]),
                      std::uint8_t(record[4]),
                      0,
                      0,
                      0,
                      1};
        return made;
    }
};

// What the warnings of a text's route lines depend on besides each line's
// own record, gathered as the records are kept so that nothing has to read
// them all again for it: per sender and receiver, the sensors that send
// lines send there and those that receive lines wait for; per sender,
// receiver and sensor, how many receive lines wait for it. A sender gets its
// place in the tables when it first comes.
class RecordTables
{
public:
    static constexpr std::size_t SenderLimit = 1024; // a sender has at most three digits
    static constexpr std::size_t SensorCount = 16;

    void add(const LineRecord &record);
    // Whether any record has been added.
    bool any() const { return !places.empty(); }

    // The sender a record's tables are under: a send line's own device, the
    // device a receive line waits for.
    static std::size_t senderOf(const LineRecord &record)
    {
        return (record.isReceive() ? record.word : record.device) & (SenderLimit - 1);
    }
    // Per receiver 0-255 of a sender that has a record: the sensors sent
    // there and the sensors waited for.
    const std::uint16_t *sentBy(std::size_t sender) const
    {
        return sent.data() + std::size_t(places[sender]) * 256;
    }
    const std::uint16_t *waitedFor(std::size_t sender) const
    {
        return received.data() + std::size_t(places[sender]) * 256;
    }
    // The sensors of a send record that some device of its ranges does not
    // wait for from its sender.
    unsigned unwaited(const LineRecord &send) const;
    // Where a receive record's count is in counts().
    std::size_t countIndex(const LineRecord &receive) const
    {
        return (std::size_t(places[receive.word & (SenderLimit - 1)]) * 256
                + (receive.device & 0xff))
                   * SensorCount
               + (receive.bytes[0] & (SensorCount - 1));
    }
    std::vector<std::uint32_t> &counts() { return count; }

private:
    std::vector<int> places; // per sender, its place; -1 for none yet
    std::size_t senders = 0;
    std::vector<std::uint16_t> sent;
    std::vector<std::uint16_t> received;
    std::vector<std::uint32_t> count;
};

// The records of the tables in line order, each with its line from the line
// tables (0 where they have none); records of one line in table order.
std::vector<LineRecord> lineRecords(const SendTable &send, const ReceiveTable &receive,
                                    const std::map<int, std::vector<int>> &sendLines,
                                    const std::map<int, std::vector<int>> &receiveLines);
// Every device that has a record, once, ascending, as deviceList gives it.
DeviceList deviceList(const std::vector<LineRecord> &records);

// Text forms shown in the console: [0, 129, 3, 5, 9, 9, 0, 0],
// {3: [[0, 2, 0, 0, 127]]} and [2, 3, 4].
QString recordText(const int *values, std::size_t count);
template <std::size_t N>
QString recordText(const std::array<int, N> &record)
{
    return recordText(record.data(), N);
}
QString tableText(const SendTable &table);
QString tableText(const ReceiveTable &table);
QString deviceListText(const DeviceList &devices);
// The same table texts handed on in small pieces, in order, for output too
// large to build whole.
void tableTextPieces(const SendTable &table, const std::function<void(const QString &)> &piece);
void tableTextPieces(const ReceiveTable &table, const std::function<void(const QString &)> &piece);

// Every device that has a record in either table, once, ascending.
DeviceList deviceList(const SendTable &send, const ReceiveTable &receive);

} // namespace kvc
