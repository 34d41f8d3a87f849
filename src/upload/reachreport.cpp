#include "reachreport.h"

#include "outcomereport.h"

#include <algorithm>

namespace kvc {

QStringList unreachedLines(const QString &lead, const ReachWatch &watch, int port)
{
    QStringList lines;
    std::vector<int> unknown;
    for (const ReachWatch::Device &device : watch.devices()) {
        if (device.reach == Reach::Unknown) {
            unknown.push_back(device.id);
            continue;
        }
        if (!isUnreached(device.reach))
            continue;
        lines << QStringLiteral("%1: device %2 (%3): %4: %5")
                     .arg(lead)
                     .arg(device.id)
                     .arg(device.address, reachWord(device.reach), reachMeaning(device.reach, port));
    }
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());
        lines << QStringLiteral("%1: no verdict for %2 %3: not on a directly connected "
                                "network, or no answer in time")
                     .arg(lead, unknown.size() == 1 ? QStringLiteral("device")
                                                       : QStringLiteral("devices"),
                          idListText(unknown));
    }
    return lines;
}

QString unreachedProgressText(const ReachWatch &watch)
{
    const std::vector<int> ids = watch.unreached();
    if (ids.empty())
        return QString();
    return QStringLiteral(", not reached: %1").arg(idListText(ids));
}

QString unreachedSummary(const ReachWatch &watch)
{
    QStringList texts;
    std::vector<ReachWatch::Device> devices = watch.devices();
    std::sort(devices.begin(), devices.end(),
              [](const ReachWatch::Device &a, const ReachWatch::Device &b) { return a.id < b.id; });
    for (const ReachWatch::Device &device : devices) {
        if (isUnreached(device.reach))
            texts << QStringLiteral("%1 (%2)").arg(device.id).arg(reachWord(device.reach));
    }
    return QStringLiteral("not reached: %1")
        .arg(texts.isEmpty() ? QStringLiteral("none") : texts.join(QStringLiteral(", ")));
}

QString unreachedMessage(const std::vector<ReachWatch::Device> &devices)
{
    QStringList texts;
    for (const ReachWatch::Device &device : devices) {
        if (isUnreached(device.reach))
            texts << QStringLiteral("%1 (%2)").arg(device.id).arg(device.address);
    }
    if (texts.isEmpty())
        return QString();
    const QString count = texts.size() == 1 ? QStringLiteral("1 device did not answer")
                                            : QStringLiteral("%1 devices did not answer")
                                                  .arg(texts.size());
    return QStringLiteral("%1: %2. %3")
        .arg(count, texts.join(QStringLiteral(", ")),
             texts.size() == 1 ? QStringLiteral("It cannot have received its configuration.")
                               : QStringLiteral("They cannot have received their configuration."));
}

} // namespace kvc
