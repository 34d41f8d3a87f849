/*
 * Lays out an upload as a list of steps and performs none of them, so that whoever runs the list
 * decides how to send, wait and show text. uploadPlan() joins the opening steps, one devicePlan()
 * for each ID and the closing steps into a single sequence; the parallel upload takes the same
 * pieces and interleaves the devices. Within a device the order is fixed: the client is opened
 * before the first message, and the records go between "/initprog" and "/commit".
 */
#include "plan.h"

#include "address.h"

namespace kvc {

UploadStep UploadStep::write(const QString &text)
{
    UploadStep step;
    step.kind = Kind::Write;
    step.text = text;
    return step;
}

// The address travels in `text`, the field that holds console text in a Write step, so read `kind`
// before using it.
UploadStep UploadStep::openClient(const QString &address)
{
    UploadStep step;
    step.kind = Kind::OpenClient;
    step.text = address;
    return step;
}

UploadStep UploadStep::send(const OscMessage &message)
{
    UploadStep step;
    step.kind = Kind::Send;
    step.message = message;
    return step;
}

UploadStep UploadStep::scroll()
{
    UploadStep step;
    step.kind = Kind::Scroll;
    return step;
}

UploadStep UploadStep::pause(double seconds)
{
    UploadStep step;
    step.kind = Kind::Pause;
    step.seconds = seconds;
    return step;
}

UploadStep UploadStep::processEvents()
{
    UploadStep step;
    step.kind = Kind::ProcessEvents;
    return step;
}

// The fields are compared whatever the kind, and `seconds` exactly, without a tolerance.
bool UploadStep::operator==(const UploadStep &other) const
{
    return kind == other.kind && text == other.text && message == other.message
           && seconds == other.seconds;
}

namespace {

const QString lineBreak = QStringLiteral("\n");

// A record's line and its message, then the pacing that follows every
// "/send" and "/receive".
template <typename Record>
void appendRecord(std::vector<UploadStep> &steps, const QString &label, const Record &record,
                  const OscMessage &message)
{
    // Written ahead of the message, so that the console shows the record even when sending it
    // fails.
    steps.push_back(UploadStep::write(label + recordText(record) + lineBreak));
    steps.push_back(UploadStep::send(message));
    steps.push_back(UploadStep::scroll());
    // In the parallel upload a pause ends the device's turn: the others go on while this gap runs,
    // and the step after it waits for the next turn.
    steps.push_back(UploadStep::pause());
    steps.push_back(UploadStep::processEvents());
}

} // namespace

std::vector<UploadStep> uploadStartSteps()
{
    return {UploadStep::write(lineBreak + QStringLiteral("Uploading...") + lineBreak),
            UploadStep::scroll(), UploadStep::processEvents()};
}

// The lines hold the whole tables, not one device's part, so they are the same for every device.
// Made once and passed on, they let the plans share one QString buffer instead of each formatting
// its own copy.
TableLines tableLines(const SendTable &send, const ReceiveTable &receive)
{
    TableLines lines;
    lines.send = QStringLiteral("send: ") + tableText(send) + lineBreak;
    lines.receive = QStringLiteral("receive: ") + tableText(receive) + lineBreak;
    return lines;
}

// Formats both tables on each call; a loop over devices should make the lines once and use the
// overload below.
DevicePlan devicePlan(int id, const QString &prefix, const SendTable &send,
                      const ReceiveTable &receive)
{
    return devicePlan(id, prefix, send, receive, tableLines(send, receive));
}

DevicePlan devicePlan(int id, const QString &prefix, const SendTable &send,
                      const ReceiveTable &receive, const TableLines &tables)
{
    DevicePlan plan;
    plan.id = id;
    std::vector<UploadStep> &steps = plan.steps;
    const QString device = QString::number(id) + QStringLiteral(": ");

    // Tested before the address is made. A skipped ID gets only a line and a scroll, and counts as
    // neither attempted nor failed.
    if (!isDeviceId(id)) {
        plan.disposition = DevicePlan::Disposition::Skipped;
        steps.push_back(UploadStep::write(
            lineBreak + device + QStringLiteral("skipped, device IDs are 2-254") + lineBreak));
        steps.push_back(UploadStep::scroll());
        return plan;
    }

    plan.address = checkedDeviceAddress(prefix, id);
    // Unlike a skipped ID, this one counts as attempted and failed, though its plan opens no
    // client and sends nothing.
    if (plan.address.isEmpty()) {
        plan.disposition = DevicePlan::Disposition::NoAddress;
        steps.push_back(UploadStep::write(
            lineBreak + device + QStringLiteral("no address, the network prefix \"") + prefix
            + QStringLiteral("\" is not three numbers and a dot") + lineBreak));
        steps.push_back(UploadStep::scroll());
        return plan;
    }

    steps.push_back(UploadStep::write(lineBreak + device + plan.address + lineBreak));
    steps.push_back(UploadStep::openClient(plan.address));

    steps.push_back(UploadStep::send(initprogMessage()));
    steps.push_back(UploadStep::scroll());
    steps.push_back(UploadStep::pause());
    steps.push_back(UploadStep::processEvents());

    const auto sendEntry = send.find(id);
    // A device may be in one table, both or neither. Without any entry it still gets the three
    // framing messages; with two send records and one receive record it gets 3 + 3 = 6.
    if (sendEntry != send.end()) {
        const QString label = QStringLiteral("send: ");
        steps.push_back(UploadStep::write(tables.send));
        for (const SendRecord &record : sendEntry->second)
            appendRecord(steps, label, record, sendMessage(record));
    }

    const auto receiveEntry = receive.find(id);
    if (receiveEntry != receive.end()) {
        const QString label = QStringLiteral("receive: ");
        steps.push_back(UploadStep::write(tables.receive));
        for (const ReceiveRecord &record : receiveEntry->second)
            appendRecord(steps, label, record, receiveMessage(record));
    }

    // No console line goes with the last two messages, so no scroll follows them.
    steps.push_back(UploadStep::send(commitMessage()));
    steps.push_back(UploadStep::pause());
    steps.push_back(UploadStep::send(endprogMessage()));
    // Keeps the gap after "/endprog" too: the parallel upload counts the device as done, and
    // releases its lock, only once this pause is over.
    steps.push_back(UploadStep::pause());
    return plan;
}

// The wording depends on failures alone, so a list whose IDs were all skipped also ends with OK.
// One failure among three attempts gives "1 of 3 devices failed".
std::vector<UploadStep> uploadEndSteps(int failedDevices, int attemptedDevices)
{
    const QString text = failedDevices == 0
                             ? QStringLiteral("Uploaded... OK.")
                             : QStringLiteral("Uploaded with errors: %1 of %2 devices failed.")
                                   .arg(failedDevices)
                                   .arg(attemptedDevices);
    return {UploadStep::write(lineBreak + text + lineBreak), UploadStep::scroll()};
}

std::vector<UploadStep> uploadPlan(const SendTable &send, const ReceiveTable &receive,
                                   const DeviceList &keylist, const QString &prefix)
{
    std::vector<UploadStep> steps = uploadStartSteps();
    // Nothing has been sent yet, so only a missing address can count as a failure here. Code that
    // meets send errors must keep its own counts for uploadEndSteps(), as the parallel upload
    // does.
    int failed = 0;
    int attempted = 0;
    const TableLines tables = tableLines(send, receive);
    for (int id : keylist) {
        const DevicePlan device = devicePlan(id, prefix, send, receive, tables);
        steps.insert(steps.end(), device.steps.begin(), device.steps.end());
        if (device.disposition != DevicePlan::Disposition::Skipped)
            ++attempted;
        if (device.disposition == DevicePlan::Disposition::NoAddress)
            ++failed;
    }
    const std::vector<UploadStep> end = uploadEndSteps(failed, attempted);
    steps.insert(steps.end(), end.begin(), end.end());
    return steps;
}

QString sendFailedText(int id, const QString &address, const OscMessage &message,
                       const QString &reason)
{
    // `reason` is filled in last, because a later arg() would take a percent sign and digit inside
    // it for a placeholder.
    return QStringLiteral("%1: sending %2 to %3:%4 failed: %5")
        .arg(id)
        .arg(messageText(message), address)
        .arg(UploadPort)
        .arg(reason);
}

QString clientFailedText(int id, const QString &address, const QString &reason)
{
    return QStringLiteral("%1: no OSC client for %2:%3: %4")
        .arg(id)
        .arg(address)
        .arg(UploadPort)
        .arg(reason);
}

QString noNetworkUploadText()
{
    return QStringLiteral("Upload not started: no IPv4 network found, so devices have no address.");
}

} // namespace kvc
