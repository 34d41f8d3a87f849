#include "records.h"

#include <algorithm>
#include <charconv>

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
