/*
 * Turns the result of an upload into lines for the user. stoppedUploadLines() puts a closing
 * sentence above the lines of outcomeLines(), which formats its ID lists through idListText().
 * Nothing is sorted or merged here: IDs appear in the order in which the upload recorded them.
 */
#include "outcomereport.h"

namespace kvc {

QString idListText(const std::vector<int> &ids)
{
    if (ids.empty())
        return QStringLiteral("none");
    QStringList texts;
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(QStringLiteral(", "));
}

QStringList outcomeLines(const UploadOutcome &outcome)
{
    QStringList lines;
    lines << QStringLiteral("programmed: %1").arg(idListText(outcome.programmed));
    // A device named here can appear again under another heading, since the parallel upload fills
    // this list on noticing the stop, before those devices have ended.
    lines << QStringLiteral("completed after the stop was asked for: %1")
                 .arg(idListText(outcome.finishedAfterStop));
    if (!outcome.incomplete.empty()) {
        lines << QStringLiteral("left incomplete, without \"/endprog\": %1")
                     .arg(idListText(outcome.incomplete));
    }
    if (!outcome.failedDevices.empty())
        lines << QStringLiteral("failed: %1").arg(idListText(outcome.failedDevices));
    lines << QStringLiteral("not programmed: %1").arg(idListText(outcome.notBegun));
    return lines;
}

QStringList stoppedUploadLines(const UploadOutcome &outcome, bool parallel)
{
    QStringList lines;
    // Tested first, because once a device was cut short neither sentence about finishing would be
    // true.
    if (!outcome.incomplete.empty())
        lines << QStringLiteral("Upload stopped; devices were left incomplete.");
    else if (parallel)
        lines << QStringLiteral("Upload stopped; the devices in progress were finished first.");
    else
        lines << QStringLiteral("Upload stopped; the device in progress was finished first.");
    lines << outcomeLines(outcome);
    return lines;
}

QString programmedOfText(int programmed, int inConfiguration)
{
    return QStringLiteral("Programmed %1 of the %2 devices in the configuration.")
        .arg(programmed)
        .arg(inConfiguration);
}

} // namespace kvc
