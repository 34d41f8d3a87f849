#pragma once

#include "reach.h"
#include "records.h"
#include "runner.h"
#include "sender.h"

#include <QString>

#include <functional>
#include <memory>

namespace kvc {

// What one upload is to do: the tables of the Verify it follows and the
// devices to program, all of the device list or those chosen, in ascending
// order.
struct UploadJob {
    SendTable send;
    ReceiveTable receive;
    DeviceList keylist;
    // Every device at once, each at its own pace, instead of one after the
    // other.
    bool parallel = false;
};

// What an upload tells its caller as it goes. Every member must be set.
struct UploadListener {
    std::function<void(const QString &text)> write;
    std::function<void()> scroll;
    // Where the sequential upload lets the window handle its events; an
    // upload that runs elsewhere leaves the window's event loop running and
    // never calls it.
    std::function<void()> processEvents;
    std::function<void(const UploadProgress &)> progress;
    std::function<void(const DeviceReport &)> device;
    // Optional. The network's verdict on a device, once the upload's devices
    // are done.
    std::function<void(int id, Reach reach)> reach;
};

// Carries out uploads for the window.
//
// The promise every engine keeps: a device whose first message went out gets
// its whole sequence, "/endprog" included, at the normal pace, whatever
// happens to the upload meanwhile (a stop, a second stop, a closed window).
class UploadEngine
{
public:
    virtual ~UploadEngine() = default;

    // Runs `job` to its end and says how it went. `prefix` is the network
    // prefix, asked when each device's turn begins (once, at the start, when
    // the devices go in parallel).
    virtual UploadOutcome run(const UploadJob &job, std::function<QString()> prefix,
                              const UploadListener &listener) = 0;

    // From now on no device begins; the devices in progress get the rest of
    // their sequence. Asking again changes nothing.
    virtual void requestStop() = 0;
};

// Runs the upload on the calling thread, through `sender`, pausing with
// `pause` (which must wait at least the seconds it is given). Tests use it
// with a loopback sender and a pause of their own, and with `locks` when
// they hold a device against it.
class InProcessUpload : public UploadEngine
{
public:
    InProcessUpload(std::unique_ptr<OscSender> sender, std::function<void(double)> pause,
                    std::unique_ptr<DeviceLocks> locks = nullptr);

    UploadOutcome run(const UploadJob &job, std::function<QString()> prefix,
                      const UploadListener &listener) override;
    void requestStop() override { stopAsked = true; }

private:
    std::unique_ptr<OscSender> sender;
    std::function<void(double)> pause;
    std::unique_ptr<DeviceLocks> locks;
    bool stopAsked = false;
};

} // namespace kvc
