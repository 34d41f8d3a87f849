#pragma once

#include "devicelock.h"
#include "plan.h"
#include "records.h"
#include "sender.h"

#include <QString>

#include <functional>
#include <vector>

namespace kvc {

// Where an upload stands after a message has gone out. Devices and messages
// count only what has a device ID; `device` is 1-based.
struct UploadProgress {
    int device = 0;
    int devices = 0;
    int sent = 0;
    int total = 0;
    double secondsLeft = 0.0;
};

// Where one device stands in an upload, as the Devices dock shows it.
struct DeviceReport {
    enum class State {
        Waiting,       // not begun yet
        Programming,   // `sent` of `messages` gone out
        Done,          // its whole sequence went out
        Failed,        // cut short by a refused client or send; `reason` says how
        Skipped,       // no device ID (outside 2-254): sent nothing
        NotProgrammed, // left out because the upload was stopped
        Busy           // not begun: another upload is programming it, and
                       // this one waits; `reason` says who (see devicelock.h)
    };
    int id = 0;
    State state = State::Waiting;
    int sent = 0;
    int messages = 0;
    QString reason;
};

// What the upload asks of its caller while it runs. Every hook must be set
// except those marked optional.
struct UploadHooks {
    // The network prefix, read when each device's turn begins, so that a
    // new choice made during the upload applies from the next device on.
    std::function<QString()> prefix;
    std::function<void(const QString &text)> write;
    std::function<void()> scroll;
    std::function<void(double seconds)> pause;
    std::function<void()> processEvents;
    // Optional. Asked before every step; once it answers true nothing more is
    // sent or written, even in the middle of a device's sequence.
    std::function<bool()> stopped;
    // Optional. Asked as the steps go; once it answers true the device in
    // progress still gets the rest of its sequence at the normal pace, and
    // no further device begins.
    std::function<bool()> stopRequested;
    // Optional. Told after every message that went out.
    std::function<void(const UploadProgress &)> progress;
    // Optional. Told after every message, whenever a device ends, and when
    // a device must wait for another upload (State::Busy).
    std::function<void(const DeviceReport &)> device;
    // Optional. Keeps other uploads off a device while it is programmed:
    // its lock is taken before its first message, waited for meanwhile (a
    // pause of LockPollSeconds between tries, then the events), and let go
    // once the pause after its last message is over.
    DeviceLocks *locks = nullptr;
};

struct UploadOutcome {
    int attempted = 0;    // devices with a device ID, whether they took their sequence or not
    int failed = 0;       // devices whose sequence was cut short or never began
    int skipped = 0;      // devices outside 2-254, sent nothing
    bool stopped = false; // ended early, by `stopped` or `stopRequested`

    std::vector<int> programmed;    // whole sequence sent, in order
    std::vector<int> failedDevices; // cut short or never begun by a failure
    std::vector<int> notBegun;      // device IDs left out because of a stop
    // Devices whose sequence was still being sent when the stop was asked for
    // and that were then finished (the sequential upload has at most one).
    std::vector<int> finishedAfterStop;
    // Devices whose sequence `stopped` cut short after their first message.
    std::vector<int> incomplete;
};

// Messages and devices of a whole upload, known before it begins: three per
// device with a device ID, and one per record.
struct UploadSize {
    int devices = 0;
    int messages = 0;
};
UploadSize uploadSize(const SendTable &send, const ReceiveTable &receive,
                      const DeviceList &keylist);
// Messages of one device's sequence (0 for an ID outside 2-254).
int deviceMessages(int id, const SendTable &send, const ReceiveTable &receive);

// "Device 2 of 3, message 5 of 13, 0:03 left". Time left is rounded up to
// whole seconds.
QString progressText(const UploadProgress &progress);
// "1:05", "0:00", "1:02:03".
QString durationText(double seconds);

// Programs the devices of `keylist` in ascending order, one device after the
// other, and writes the console text as it goes. A send the system refuses
// is reported and ends that device's sequence; the upload goes on with the
// next device and the closing line counts the failures.
UploadOutcome uploadDevices(const SendTable &send, const ReceiveTable &receive,
                            const DeviceList &keylist, OscSender &sender, const UploadHooks &hooks);

} // namespace kvc
