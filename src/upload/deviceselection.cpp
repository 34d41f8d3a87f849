/*
 * Turns a typed list of device IDs into a sorted set and matches it against the configuration's
 * device list. Parsing checks only the form, so "0" or "999" passes parseDeviceList();
 * chosenDevices() is where such IDs are refused.
 */
#include "deviceselection.h"

#include "address.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <set>

namespace kvc {

bool parseDeviceList(const QString &text, std::vector<int> &ids, QString *error)
{
    static const QRegularExpression piece(
        QStringLiteral("^\\s*(\\d{1,3})(?:\\s*-\\s*(\\d{1,3}))?\\s*$"));
    // The set sorts and merges overlaps: "7,5-8" gives 5, 6, 7, 8.
    std::set<int> found;
    const QStringList pieces = text.split(QLatin1Char(','));
    for (const QString &part : pieces) {
        const QRegularExpressionMatch match = piece.match(part);
        if (!match.hasMatch()) {
            *error = part.trimmed().isEmpty()
                         ? QStringLiteral("an empty piece in '%1'").arg(text)
                         : QStringLiteral("'%1' is no device ID or range such as 9-12")
                               .arg(part.trimmed());
            return false;
        }
        const int first = match.captured(1).toInt();
        // Without a second number the range is the single ID `first`.
        const int last = match.capturedLength(2) > 0 ? match.captured(2).toInt() : first;
        if (last < first) {
            *error = QStringLiteral("the range '%1' runs downwards").arg(part.trimmed());
            return false;
        }
        for (int id = first; id <= last; ++id)
            found.insert(id);
    }
    // Reached only when every piece was good, so a malformed list leaves `ids` as it was.
    ids.assign(found.begin(), found.end());
    return true;
}

DeviceList chosenDevices(const DeviceList &keylist, const std::vector<int> &chosen,
                         std::vector<int> *refused)
{
    refused->clear();
    for (int id : chosen) {
        if (!isDeviceId(id) || std::find(keylist.begin(), keylist.end(), id) == keylist.end())
            refused->push_back(id);
    }
    // Filled even when some IDs were refused, so the caller must look at `refused` before using
    // the result.
    DeviceList devices;
    for (int id : keylist) {
        if (isDeviceId(id) && std::find(chosen.begin(), chosen.end(), id) != chosen.end())
            devices.push_back(id);
    }
    return devices;
}

int programmableDevices(const DeviceList &keylist)
{
    return int(std::count_if(keylist.begin(), keylist.end(), isDeviceId));
}

} // namespace kvc
