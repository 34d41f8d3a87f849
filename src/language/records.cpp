#include "records.h"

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

} // namespace kvc
