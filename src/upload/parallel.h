#pragma once

#include "runner.h"

#include <functional>

namespace kvc {

// What the parallel upload asks of its caller. Every hook must be set except
// those marked optional.
struct ParallelHooks {
    // The network prefix, read once: every device begins at the start.
    QString prefix;
    // Console text: the opening line, then each device's block of lines in
    // one piece when the device is done, then the closing line.
    std::function<void(const QString &text)> write;
    // A monotonic clock in seconds.
    std::function<double()> now;
    // Blocks until `now()` reaches `deadline`. It may return early (when a
    // signal arrives, say); the scheduler then asks again.
    std::function<void(double deadline)> waitUntil;
    // A turn due within this many seconds is waited for by watching the
    // clock instead of sleeping: devices whose turns fall together then go
    // together, instead of each paying the system's wake-up delay, which
    // would add up over a long upload.
    double spinBelow = 0.001;
    // Optional, as in UploadHooks: stop at once, or finish the devices in
    // progress and begin no other.
    std::function<bool()> stopped;
    std::function<bool()> stopRequested;
    // Optional. Told after every message that went out.
    std::function<void(const UploadProgress &)> progress;
    // Optional, as in UploadHooks.
    std::function<void(const DeviceReport &)> device;
    // Optional, as in UploadHooks. A device whose lock another upload holds
    // waits for it, trying again every LockPollSeconds, while the others go
    // on; a stop asked for meanwhile leaves it not begun.
    DeviceLocks *locks = nullptr;
};

// Programs every device of `keylist` at once: each device gets its own
// sequence, the same as in the sequential upload, with its own pause after
// every message. One thread takes turns by the devices' deadlines. The
// console blocks are those of the sequential upload, each written whole once
// its device and every device before it in the list are done, so that the
// console reads as the sequential upload's; the closing line is the same.
// In the progress, `device` counts the devices done.
UploadOutcome uploadDevicesParallel(const SendTable &send, const ReceiveTable &receive,
                                    const DeviceList &keylist, OscSender &sender,
                                    const ParallelHooks &hooks);

// "3 of 20 devices done, message 500 of 2060, 0:21 left".
QString parallelProgressText(const UploadProgress &progress);

} // namespace kvc
