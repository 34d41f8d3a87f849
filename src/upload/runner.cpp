/*
 * Runs an upload one device after the other: `uploadDevices` sizes the whole job, performs the
 * opening steps, then takes the key list in order, planning, locking, performing and recording
 * each turn until the list or a stop ends it. A single `Run` carries the outcome, the running
 * message count and the remembered stop request from turn to turn. Two kinds of stop are kept
 * apart: `stopped` ends the steps at once, while `stopRequested` lets the device in progress
 * finish and bars the next.
 */
#include "runner.h"

#include "address.h"

#include <cmath>
#include <memory>

namespace kvc {

namespace {

// One object serves the whole upload: `sent` and `stopSeen` carry over from device to device,
// while the device's own counts start afresh in each `perform`. Sender and hooks are held by
// reference, so both must outlive it.
class Run
{
public:
    Run(OscSender &sender, const UploadHooks &hooks, UploadSize size)
        : sender(sender), hooks(hooks), size(size)
    {
    }

    // Performs the steps in order; false when the device's sequence failed or
    // the upload was stopped at once. `id` is 0 outside a device.
    bool perform(const std::vector<UploadStep> &steps, int id = 0)
    {
        // Lives for this one sequence, so every return drops the client, and does so before the
        // caller lets go of the device's lock.
        std::unique_ptr<OscClient> client;
        QString address;
        int messagesLeft = 0;
        // Counted ahead because a stop is judged by the messages still to go: a stop request that
        // comes with none left does not list the device as finished after the stop.
        for (const UploadStep &step : steps)
            messagesLeft += step.kind == UploadStep::Kind::Send ? 1 : 0;
        deviceMessages = messagesLeft;
        deviceSent = 0;
        deviceSentNothing = true;
        cutShort = false;

        for (const UploadStep &step : steps) {
            if (hooks.stopped && hooks.stopped()) {
                outcome.stopped = true;
                if (id != 0 && messagesLeft > 0)
                    cutShort = true;
                return false;
            }
            // True at most once per upload, since `stopAsked` remembers its answer. The loop then
            // carries on, so the rest of the sequence still goes out.
            if (!stopSeen && stopAsked()) {
                stopSeen = true;
                if (messagesLeft > 0 && id != 0)
                    outcome.finishedAfterStop.push_back(id);
            }
            switch (step.kind) {
            case UploadStep::Kind::Write:
                hooks.write(step.text);
                break;
            case UploadStep::Kind::OpenClient: {
                address = step.text;
                QString reason;
                client = sender.client(address, UploadPort, &reason);
                if (!client) {
                    report(clientFailedText(id, address, reason));
                    tellDevice(id, DeviceReport::State::Failed,
                               clientFailedText(id, address, reason));
                    return false;
                }
                break;
            }
            case UploadStep::Kind::Send: {
                QString reason;
                // Needs an OpenClient step earlier in the same sequence; without one the step
                // fails like a refused send, with an empty reason.
                if (!client || !client->send(step.message, &reason)) {
                    const QString line = sendFailedText(id, address, step.message, reason);
                    report(line);
                    tellDevice(id, DeviceReport::State::Failed, line);
                    return false;
                }
                --messagesLeft;
                ++sent;
                ++deviceSent;
                deviceSentNothing = false;
                tellDevice(id, DeviceReport::State::Programming);
                if (hooks.progress) {
                    // With 13 messages in all and 5 sent, the time left is 13 - 5 + 1 = 9 waits.
                    UploadProgress progress;
                    progress.device = device;
                    progress.devices = size.devices;
                    progress.sent = sent;
                    progress.total = size.messages;
                    // The pause that follows this message, and one per message to come.
                    progress.secondsLeft = (size.messages - sent + 1) * UploadWait;
                    hooks.progress(progress);
                }
                break;
            }
            case UploadStep::Kind::Scroll:
                hooks.scroll();
                break;
            case UploadStep::Kind::Pause:
                hooks.pause(step.seconds);
                break;
            case UploadStep::Kind::ProcessEvents:
                hooks.processEvents();
                break;
            }
        }
        return true;
    }

    // The counts are those of the latest `perform`, so a report made after it still shows how far
    // the device got. Steps outside a device run with ID 0 and report nothing.
    void tellDevice(int id, DeviceReport::State state, const QString &reason = QString())
    {
        if (!hooks.device || id == 0)
            return;
        DeviceReport report;
        report.id = id;
        report.state = state;
        report.sent = deviceSent;
        report.messages = deviceMessages;
        report.reason = reason;
        hooks.device(report);
    }

    // Takes the device's lock, waiting while another upload holds it; false
    // when a stop came first, and then the device is not begun.
    bool takeLock(int id, const QString &address, int messages)
    {
        if (!hooks.locks)
            return true;
        QString told;
        for (;;) {
            // Asked before each try, so a stop during the wait leaves without the lock and the
            // caller has nothing to release.
            if ((hooks.stopped && hooks.stopped()) || stopAsked())
                return false;
            QString detail;
            if (hooks.locks->tryTake(address, &detail) != DeviceLocks::Attempt::Busy)
                return true;
            // Said once, and again only when another upload took over (a
            // holder caught letting go names nobody).
            const QString busy = busyText(address, detail);
            // The first busy answer is reported even without a detail; later ones need a detail
            // and a new text. If the tries name A, A, nobody and B, the first and the last are
            // reported.
            if (told.isEmpty() || (!detail.isEmpty() && busy != told)) {
                DeviceReport report;
                report.id = id;
                report.state = DeviceReport::State::Busy;
                report.messages = messages;
                report.reason = busy;
                if (hooks.device)
                    hooks.device(report);
                told = busy;
            }
            hooks.pause(LockPollSeconds);
            hooks.processEvents();
        }
    }

    bool stopAsked()
    {
        // Once the answer was true the hook is not asked again, so a later false cannot take the
        // request back.
        if (!stopSeen && hooks.stopRequested && hooks.stopRequested())
            stopSeen = true;
        return stopSeen;
    }

    UploadOutcome outcome;
    // Of the last steps performed: nothing went out; `stopped` ended them
    // while messages were left.
    bool deviceSentNothing = true;
    bool cutShort = false;
    int device = 0; // 1-based among the devices with a device ID

private:
    void report(const QString &line)
    {
        hooks.write(line + QLatin1Char('\n'));
        hooks.scroll();
    }

    OscSender &sender;
    const UploadHooks &hooks;
    const UploadSize size;
    int sent = 0;
    int deviceSent = 0;
    int deviceMessages = 0;
    bool stopSeen = false;
};

} // namespace

// The records come on top of three fixed messages: 2 send and 1 receive records give 3 + 2 + 1 =
// 6, and a device found in neither table still gives 3.
int deviceMessages(int id, const SendTable &send, const ReceiveTable &receive)
{
    if (!isDeviceId(id))
        return 0;
    int messages = 3;
    const auto sendEntry = send.find(id);
    if (sendEntry != send.end())
        messages += int(sendEntry->second.size());
    const auto receiveEntry = receive.find(id);
    if (receiveEntry != receive.end())
        messages += int(receiveEntry->second.size());
    return messages;
}

// Looks at the IDs alone, before anything is sent: a device that later proves to have no address,
// or fails midway, stays in the total.
UploadSize uploadSize(const SendTable &send, const ReceiveTable &receive, const DeviceList &keylist)
{
    UploadSize size;
    for (int id : keylist) {
        const int messages = deviceMessages(id, send, receive);
        if (messages > 0) {
            ++size.devices;
            size.messages += messages;
        }
    }
    return size;
}

QString durationText(double seconds)
{
    // The small margin keeps a whole number that floating-point arithmetic left slightly too high
    // from being rounded up: 3.0000000001 gives 3, while 3.2 gives 4. Zero and less give 0.
    const long whole = seconds > 0 ? long(std::ceil(seconds - 1e-9)) : 0;
    const long hours = whole / 3600;
    const long minutes = (whole / 60) % 60;
    const QString secondsText = QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    // 3723 seconds are 62 whole minutes, and 62 % 60 leaves 2: "1:02:03". Below an hour the
    // minutes are not padded, so 65 gives "1:05".
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secondsText);
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

QString progressText(const UploadProgress &progress)
{
    return QStringLiteral("Device %1 of %2, message %3 of %4, %5 left")
        .arg(progress.device)
        .arg(progress.devices)
        .arg(progress.sent)
        .arg(progress.total)
        .arg(durationText(progress.secondsLeft));
}

UploadOutcome uploadDevices(const SendTable &send, const ReceiveTable &receive,
                            const DeviceList &keylist, OscSender &sender, const UploadHooks &hooks)
{
    Run run(sender, hooks, uploadSize(send, receive, keylist));
    UploadOutcome &outcome = run.outcome;
    // Every device from `first` on with a device ID, when the upload ends early.
    const auto notBegun = [&](std::size_t first) {
        for (std::size_t rest = first; rest < keylist.size(); ++rest) {
            if (isDeviceId(keylist[rest]))
                outcome.notBegun.push_back(keylist[rest]);
        }
    };
    if (!run.perform(uploadStartSteps()))
        return outcome;
    const TableLines tables = tableLines(send, receive);

    for (std::size_t index = 0; index < keylist.size(); ++index) {
        const int id = keylist[index];
        if ((hooks.stopped && hooks.stopped()) || run.stopAsked()) {
            outcome.stopped = true;
            notBegun(index);
            return outcome;
        }
        // The prefix is read before the lock is waited for, so a choice made during that wait
        // applies from the next device on.
        const DevicePlan device = devicePlan(id, hooks.prefix(), send, receive, tables);
        // Only a device that is to be programmed takes a lock; the others get no message that
        // another upload could disturb.
        const bool guarded = device.disposition == DevicePlan::Disposition::Program && hooks.locks;
        if (guarded && !run.takeLock(id, device.address, deviceMessages(id, send, receive))) {
            outcome.stopped = true;
            notBegun(index);
            return outcome;
        }
        // Let go on every way out of this device's turn.
        struct Held {
            DeviceLocks *locks;
            QString address;
            ~Held()
            {
                if (locks)
                    locks->release(address);
            }
        } held{guarded ? hooks.locks : nullptr, device.address};

        if (device.disposition == DevicePlan::Disposition::Skipped) {
            ++outcome.skipped;
        } else {
            // A device without an address counts here too, so the closing steps set its failure
            // against a total that includes it.
            ++outcome.attempted;
            ++run.device;
        }

        const bool done = run.perform(device.steps, id);
        if (run.cutShort && run.deviceSentNothing) {
            // Stopped before its first message: the device was never begun.
            notBegun(index);
            return outcome;
        }
        if (run.cutShort) {
            // At least one message went out, so this device is listed as incomplete and the ones
            // not begun start after it.
            outcome.incomplete.push_back(id);
            notBegun(index + 1);
            return outcome;
        }
        if (device.disposition == DevicePlan::Disposition::Skipped) {
            run.tellDevice(id, DeviceReport::State::Skipped);
        } else if (!done || device.disposition == DevicePlan::Disposition::NoAddress) {
            ++outcome.failed;
            outcome.failedDevices.push_back(id);
            if (done) // no address: its one console line says why
                run.tellDevice(id, DeviceReport::State::Failed,
                               device.steps.front().text.trimmed());
        } else {
            outcome.programmed.push_back(id);
            run.tellDevice(id, DeviceReport::State::Done);
        }
        if (outcome.stopped) {
            notBegun(index + 1);
            return outcome;
        }
    }

    // Reached only when the list was gone through to its end; the returns above leave the closing
    // steps out. A stop request during the last device also ends here, with `outcome.stopped`
    // still false.
    run.perform(uploadEndSteps(outcome.failed, outcome.attempted));
    return outcome;
}

} // namespace kvc
