#pragma once

#include "plan.h"
#include "records.h"
#include "sender.h"

#include <QString>

#include <functional>

namespace kvc {

// What the upload asks of its caller while it runs. Every hook must be set.
struct UploadHooks {
    // The network prefix, read when each device's turn begins, so that a
    // new choice made during the upload applies from the next device on.
    std::function<QString()> prefix;
    std::function<void(const QString &text)> write;
    std::function<void()> scroll;
    std::function<void(double seconds)> pause;
    std::function<void()> processEvents;
    // Asked before every step; once it answers true nothing more is sent or
    // written (the window is gone, say).
    std::function<bool()> stopped;
};

struct UploadOutcome {
    int attempted = 0;  // devices with a device ID, whether they took their sequence or not
    int failed = 0;     // devices whose sequence was cut short or never began
    int skipped = 0;    // devices outside 2-254, sent nothing
    bool stopped = false;
};

// Programs the devices of `keylist` in ascending order, one device after the
// other, and writes the console text as it goes. A send the system refuses
// is reported and ends that device's sequence; the upload goes on with the
// next device and the closing line counts the failures.
UploadOutcome uploadDevices(const SendTable &send, const ReceiveTable &receive,
                            const DeviceList &keylist, OscSender &sender,
                            const UploadHooks &hooks);

} // namespace kvc
