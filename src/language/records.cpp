#include "records.h"

#include <QStringList>

namespace kvc {

QString recordText(const int *values, std::size_t count)
{
    QStringList parts;
    parts.reserve(int(count));
    for (std::size_t i = 0; i < count; ++i)
        parts << QString::number(values[i]);
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

namespace {
template <typename Table>
QString tableTextOf(const Table &table)
{
    QStringList entries;
    for (const auto &[device, records] : table) {
        QStringList texts;
        for (const auto &record : records)
            texts << recordText(record);
        entries << QString::number(device) + QLatin1String(": [") + texts.join(QLatin1String(", "))
                       + QLatin1Char(']');
    }
    return QLatin1Char('{') + entries.join(QLatin1String(", ")) + QLatin1Char('}');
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
