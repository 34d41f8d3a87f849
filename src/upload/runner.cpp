#include "runner.h"

#include "address.h"

#include <memory>

namespace kvc {

namespace {

class Run
{
public:
    Run(OscSender &sender, const UploadHooks &hooks) : sender(sender), hooks(hooks) {}

    // Performs the steps in order; false when the device's sequence failed or
    // the upload was stopped.
    bool perform(const std::vector<UploadStep> &steps, int id = 0)
    {
        std::unique_ptr<OscClient> client;
        QString address;
        for (const UploadStep &step : steps) {
            if (hooks.stopped()) {
                outcome.stopped = true;
                return false;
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
                    return false;
                }
                break;
            }
            case UploadStep::Kind::Send: {
                QString reason;
                if (!client || !client->send(step.message, &reason)) {
                    report(sendFailedText(id, address, step.message, reason));
                    return false;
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

    UploadOutcome outcome;

private:
    void report(const QString &line)
    {
        hooks.write(line + QLatin1Char('\n'));
        hooks.scroll();
    }

    OscSender &sender;
    const UploadHooks &hooks;
};

} // namespace

UploadOutcome uploadDevices(const SendTable &send, const ReceiveTable &receive,
                            const DeviceList &keylist, OscSender &sender,
                            const UploadHooks &hooks)
{
    Run run(sender, hooks);
    UploadOutcome &outcome = run.outcome;
    if (!run.perform(uploadStartSteps()))
        return outcome;

    for (int id : keylist) {
        if (hooks.stopped()) {
            outcome.stopped = true;
            return outcome;
        }
        const DevicePlan device = devicePlan(id, hooks.prefix(), send, receive);
        if (device.disposition == DevicePlan::Disposition::Skipped)
            ++outcome.skipped;
        else
            ++outcome.attempted;

        const bool done = run.perform(device.steps, id);
        if (outcome.stopped)
            return outcome;
        if (!done || device.disposition == DevicePlan::Disposition::NoAddress)
            ++outcome.failed;
    }

    run.perform(uploadEndSteps(outcome.failed, outcome.attempted));
    return outcome;
}

} // namespace kvc
