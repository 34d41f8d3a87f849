#include "parallel.h"

#include "address.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

namespace kvc {

namespace {

struct Device {
    int id = 0;
    DevicePlan plan;
    std::size_t next = 0;  // the step to perform next
    double deadline = 0.0; // when it may go on
    QStringList block;     // console text, written when it is done
    QString reason;        // why it failed
    bool written = false;  // its block is on the console
    std::unique_ptr<OscClient> client;
    int messagesLeft = 0;
    int sent = 0;
    bool done = false;
    bool failed = false;
    bool locked = false; // holds its lock (see devicelock.h)
    QString busy;        // who else programs it, as last told
};

// Writes a device's block: the table lines whole, as the plan shares them
// with every device, the short lines between them joined.
void writeBlock(const QStringList &block, const std::function<void(const QString &)> &write)
{
    constexpr int Long = 4096;
    QString lines;
    for (const QString &piece : block) {
        if (piece.size() < Long) {
            lines += piece;
            continue;
        }
        if (!lines.isEmpty())
            write(lines);
        lines.clear();
        write(piece);
    }
    if (!lines.isEmpty())
        write(lines);
}

QString consoleText(const std::vector<UploadStep> &steps)
{
    QString text;
    for (const UploadStep &step : steps) {
        if (step.kind == UploadStep::Kind::Write)
            text += step.text;
    }
    return text;
}

} // namespace

QString parallelProgressText(const UploadProgress &progress)
{
    return QStringLiteral("%1 of %2 devices done, message %3 of %4, %5 left")
        .arg(progress.device)
        .arg(progress.devices)
        .arg(progress.sent)
        .arg(progress.total)
        .arg(durationText(progress.secondsLeft));
}

UploadOutcome uploadDevicesParallel(const SendTable &send, const ReceiveTable &receive,
                                    const DeviceList &keylist, OscSender &sender,
                                    const ParallelHooks &hooks)
{
    UploadOutcome outcome;
    const UploadSize size = uploadSize(send, receive, keylist);
    const auto stopped = [&hooks] { return hooks.stopped && hooks.stopped(); };
    bool stopSeen = false;
    const auto stopAsked = [&] {
        if (!stopSeen && hooks.stopRequested && hooks.stopRequested())
            stopSeen = true;
        return stopSeen;
    };

    hooks.write(consoleText(uploadStartSteps()));
    if (stopped() || stopAsked()) {
        outcome.stopped = true;
        for (int id : keylist) {
            if (isDeviceId(id))
                outcome.notBegun.push_back(id);
        }
        return outcome;
    }

    std::vector<Device> devices;
    devices.reserve(keylist.size());
    const TableLines tables = tableLines(send, receive);
    const double start = hooks.now();
    for (int id : keylist) {
        Device device;
        device.id = id;
        device.plan = devicePlan(id, hooks.prefix, send, receive, tables);
        device.deadline = start;
        for (const UploadStep &step : device.plan.steps)
            device.messagesLeft += step.kind == UploadStep::Kind::Send ? 1 : 0;
        if (device.plan.disposition == DevicePlan::Disposition::Skipped)
            ++outcome.skipped;
        else
            ++outcome.attempted;
        devices.push_back(std::move(device));
    }

    int sent = 0;
    int devicesDone = 0;
    const auto tell = [&hooks](const Device &device, DeviceReport::State state) {
        if (!hooks.device)
            return;
        DeviceReport report;
        report.id = device.id;
        report.state = state;
        report.sent = device.sent;
        report.messages = device.sent + device.messagesLeft;
        report.reason = device.reason;
        hooks.device(report);
    };
    // Blocks go out in the order of the device list: each once it and all
    // before it are done.
    std::size_t firstUnwritten = 0;
    const auto writeDone = [&] {
        while (firstUnwritten < devices.size() && devices[firstUnwritten].done) {
            Device &device = devices[firstUnwritten++];
            writeBlock(device.block, hooks.write);
            device.written = true;
        }
    };
    const auto unlock = [&hooks](Device &device) {
        if (device.locked)
            hooks.locks->release(device.plan.address);
        device.locked = false;
    };
    const auto finish = [&](Device &device) {
        device.done = true;
        device.client.reset();
        unlock(device);
        if (device.plan.disposition == DevicePlan::Disposition::Skipped) {
            tell(device, DeviceReport::State::Skipped);
        } else {
            ++devicesDone;
            if (device.failed || device.plan.disposition == DevicePlan::Disposition::NoAddress) {
                ++outcome.failed;
                outcome.failedDevices.push_back(device.id);
                if (device.reason.isEmpty())
                    device.reason = device.block.join(QString()).trimmed();
                tell(device, DeviceReport::State::Failed);
            } else {
                outcome.programmed.push_back(device.id);
                tell(device, DeviceReport::State::Done);
            }
        }
        writeDone();
    };
    const auto progressAfter = [&](const Device &current) {
        UploadProgress progress;
        progress.device = devicesDone;
        progress.devices = size.devices;
        progress.sent = sent;
        progress.total = size.messages;
        const double at = hooks.now();
        for (const Device &other : devices) {
            if (other.done || other.plan.disposition != DevicePlan::Disposition::Program)
                continue;
            // The pause that follows this message counts for its device.
            const double pending = &other == &current ? UploadWait
                                                      : std::max(0.0, other.deadline - at);
            progress.secondsLeft = std::max(progress.secondsLeft,
                                            pending + other.messagesLeft * UploadWait);
        }
        return progress;
    };
    const auto report = [](Device &device, const QString &line) {
        device.block << line + QLatin1Char('\n');
        device.reason = line;
        device.failed = true;
    };

    // Devices that wait for another upload's lock and that a stop leaves
    // out. The others all began at the start, whether their first message
    // went out before the stop or in the same instant after it.
    const auto leaveUnbegun = [&] {
        for (Device &device : devices) {
            if (device.done || device.next != 0 || device.busy.isEmpty())
                continue;
            device.done = true;
            outcome.stopped = true;
            outcome.notBegun.push_back(device.id);
        }
        writeDone();
    };

    for (;;) {
        if (stopped()) {
            outcome.stopped = true;
            for (Device &device : devices)
                unlock(device);
            // What the cut devices were given is on the console too, as the
            // sequential upload would have shown it.
            for (Device &device : devices) {
                if (device.written)
                    continue;
                if (device.done) {
                    writeBlock(device.block, hooks.write);
                    continue;
                }
                if (device.sent == 0) {
                    if (isDeviceId(device.id))
                        outcome.notBegun.push_back(device.id);
                    continue;
                }
                writeBlock(device.block, hooks.write);
                if (device.messagesLeft > 0)
                    outcome.incomplete.push_back(device.id);
                else
                    outcome.programmed.push_back(device.id);
            }
            return outcome;
        }
        if (!stopSeen && stopAsked()) {
            leaveUnbegun();
            for (const Device &device : devices) {
                if (!device.done && device.messagesLeft > 0)
                    outcome.finishedAfterStop.push_back(device.id);
            }
        }

        // The device whose turn comes first; ties go by the device list.
        Device *due = nullptr;
        for (Device &device : devices) {
            if (!device.done && (!due || device.deadline < due->deadline))
                due = &device;
        }
        if (!due)
            break;
        const double now = hooks.now();
        if (due->deadline > now) {
            if (due->deadline - now >= hooks.spinBelow)
                hooks.waitUntil(due->deadline);
            continue;
        }

        Device &device = *due;
        const std::vector<UploadStep> &steps = device.plan.steps;
        if (device.next == 0 && !device.locked && hooks.locks
            && device.plan.disposition == DevicePlan::Disposition::Program) {
            QString detail;
            if (hooks.locks->tryTake(device.plan.address, &detail) == DeviceLocks::Attempt::Busy) {
                // Said once, and again only when another upload took over
                // (a holder caught letting go names nobody).
                const QString busy = busyText(device.plan.address, detail);
                if (device.busy.isEmpty() || (!detail.isEmpty() && busy != device.busy)) {
                    device.busy = busy;
                    device.reason = busy;
                    tell(device, DeviceReport::State::Busy);
                    device.reason.clear();
                }
                device.deadline = now + LockPollSeconds;
                continue;
            }
            device.locked = true;
        }
        if (device.next >= steps.size()) {
            // The pause after its last message is over.
            finish(device);
            continue;
        }
        bool paused = false;
        while (!paused && device.next < steps.size()) {
            const UploadStep &step = steps[device.next++];
            switch (step.kind) {
            case UploadStep::Kind::Write:
                device.block << step.text;
                break;
            case UploadStep::Kind::OpenClient: {
                QString reason;
                device.client = sender.client(step.text, UploadPort, &reason);
                if (!device.client)
                    report(device, clientFailedText(device.id, step.text, reason));
                break;
            }
            case UploadStep::Kind::Send: {
                QString reason;
                if (!device.client || !device.client->send(step.message, &reason)) {
                    report(device,
                           sendFailedText(device.id, device.plan.address, step.message, reason));
                    break;
                }
                --device.messagesLeft;
                ++device.sent;
                ++sent;
                tell(device, DeviceReport::State::Programming);
                if (hooks.progress)
                    hooks.progress(progressAfter(device));
                break;
            }
            case UploadStep::Kind::Pause:
                // Counted from its own start, like the sequential pause.
                device.deadline = hooks.now() + step.seconds;
                paused = true;
                break;
            case UploadStep::Kind::Scroll:
            case UploadStep::Kind::ProcessEvents:
                // Scrolling and event processing belong to the window.
                break;
            }
            if (device.failed)
                break;
        }
        if (device.failed || (!paused && device.next >= steps.size()))
            finish(device);
    }

    // Left out by a stop, the devices said so; the closing line would not.
    if (!outcome.stopped)
        hooks.write(consoleText(uploadEndSteps(outcome.failed, outcome.attempted)));
    return outcome;
}

} // namespace kvc
