/*
 * Words the verdicts of a watch or a device list for standard error, the progress line, a stopped
 * upload's summary and the window's message bar. The functions only read verdicts that are already
 * there: none of them polls, so a device still Pending is passed over, except in
 * reachCheckMessage(), which names it among those without a verdict. The wording of a single
 * verdict comes from reachWord() and reachMeaning().
 */
#include "reachreport.h"

#include "address.h"
#include "outcomereport.h"

#include <algorithm>

namespace kvc {

QStringList unreachedLines(const QString &lead, const ReachWatch &watch, int port)
{
    return unreachedLines(lead, watch.devices(), port);
}

QStringList unreachedLines(const QString &lead, const std::vector<ReachWatch::Device> &devices,
                           int port)
{
    QStringList lines;
    std::vector<int> unknown;
    for (const ReachWatch::Device &device : devices) {
        // Devices without a verdict are gathered for one closing line, so that a whole routed
        // network does not print a line per device.
        if (device.reach == Reach::Unknown) {
            unknown.push_back(device.id);
            continue;
        }
        if (!isUnreached(device.reach))
            continue;
        lines << QStringLiteral("%1: device %2 (%3): %4: %5")
                     .arg(lead)
                     .arg(device.id)
                     .arg(device.address, reachWord(device.reach),
                          reachMeaning(device.reach, port));
    }
    if (!unknown.empty()) {
        // The devices may come in the order they were tracked, so the IDs are sorted for the list.
        std::sort(unknown.begin(), unknown.end());
        lines << QStringLiteral("%1: no verdict for %2 %3: not on a directly connected "
                                "network, or no answer in time")
                     .arg(lead,
                          unknown.size() == 1 ? QStringLiteral("device")
                                              : QStringLiteral("devices"),
                          idListText(unknown));
    }
    return lines;
}

// Begins with a comma because it continues a line; it is empty while no device is unreached, so it
// can be appended unconditionally.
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
    // devices() returns a copy, so sorting it leaves the watch's own order, on which its handles
    // rest, untouched.
    std::sort(devices.begin(), devices.end(),
              [](const ReachWatch::Device &a, const ReachWatch::Device &b) { return a.id < b.id; });
    for (const ReachWatch::Device &device : devices) {
        if (isUnreached(device.reach))
            texts << QStringLiteral("%1 (%2)").arg(device.id).arg(reachWord(device.reach));
    }
    // With no unreached device the text reads "not reached: none", unlike unreachedProgressText(),
    // which returns nothing.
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
    // An empty result tells the caller that there is nothing to show.
    if (texts.isEmpty())
        return QString();
    const QString count = texts.size() == 1
                              ? QStringLiteral("1 device did not answer")
                              : QStringLiteral("%1 devices did not answer").arg(texts.size());
    return QStringLiteral("%1: %2. %3")
        .arg(count, texts.join(QStringLiteral(", ")),
             texts.size() == 1 ? QStringLiteral("It cannot have received its configuration.")
                               : QStringLiteral("They cannot have received their configuration."));
}

QString reachCheckMessage(const std::vector<ReachWatch::Device> &devices,
                          const std::map<int, QString> &failures)
{
    if (devices.empty()) {
        return QStringLiteral("Check Devices: the configuration names no device with an address "
                              "(device IDs 2-254).");
    }
    // Each device falls into exactly one of these four groups, so the count and the three lists
    // add up to devices.size().
    int answered = 0;
    QStringList silent;
    QStringList unknown;
    QStringList failed;
    for (const ReachWatch::Device &device : devices) {
        const QString named = QStringLiteral("%1 (%2)").arg(device.id).arg(device.address);
        // The order of the tests matters: a device that was reached counts as answered even if
        // `failures` holds its ID, and a recorded failure goes before the verdict, since its
        // reason says more than "no verdict".
        if (device.reach == Reach::Reached) {
            ++answered;
        } else if (const auto failure = failures.find(device.id); failure != failures.end()) {
            failed << QStringLiteral("%1: %2").arg(named, failure->second);
        } else if (isUnreached(device.reach)) {
            silent << named;
        } else {
            unknown << named;
        }
    }
    // With devices 5, 6 and 7, of which 6 and 7 were reached, this gives "2 of 3 devices
    // answered."; the noun follows the total, not the number that answered.
    QString text = QStringLiteral("Check Devices: %1 of %2 %3 answered.")
                       .arg(answered)
                       .arg(devices.size())
                       .arg(devices.size() == 1 ? QStringLiteral("device")
                                                : QStringLiteral("devices"));
    if (!silent.isEmpty()) {
        text += QStringLiteral(" Did not answer: %1: %2")
                    .arg(silent.join(QStringLiteral(", ")),
                         reachMeaning(Reach::NoAnswer, UploadPort));
    }
    if (!unknown.isEmpty()) {
        text += QStringLiteral(" No verdict for %1: not on a directly connected network, or no "
                               "answer in time.")
                    .arg(unknown.join(QStringLiteral(", ")));
    }
    if (!failed.isEmpty())
        text += QStringLiteral(" Could not check %1.").arg(failed.join(QStringLiteral("; ")));
    return text;
}

} // namespace kvc
