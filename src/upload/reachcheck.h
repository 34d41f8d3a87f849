#pragma once

#include "reachwatch.h"
#include "records.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace kvc {

// The check before a show: which devices of a configuration answer on the
// network now, with nothing sent to their port 12000. kvc reach runs it to
// its end in one go; the window steps it from a timer, so that it never
// holds the window for the seconds the kernel takes.
//
// What holds:
// 1. Every device with an address gets one probe (sendReachProbe), all of
//    them at the start, so that the kernel resolves the addresses side by
//    side.
// 2. The check is over once every verdict is in, or Wait seconds after the
//    probes went out; what is undecided then is Unknown.
// 3. Port unreachable from the probe's port proves that the device is there:
//    it counts as Reached.
class ReachCheck
{
public:
    // Long enough for the kernel to give up resolving an absent device
    // (ReachSettle, 3 s), so that a whole network is checked within 4 s.
    static constexpr double Wait = ReachSettle + 0.5;

    // Sends the probe of one device; false with `reason` when it could not.
    using Probe =
        std::function<bool(ReachWatch &watch, int id, const QString &address, QString *reason)>;

    // `probe` empty: sendReachProbe. `now` empty: the monotonic clock.
    explicit ReachCheck(Probe probe = {}, std::function<double()> now = {});

    // Sends the probes of the devices of `keylist` on the network `prefix`;
    // an ID outside 2-254 has no address and is left out.
    void start(const QString &prefix, const DeviceList &keylist);
    // Decides what can be decided now. True once the check is over.
    bool step();
    // Steps until the check is over, waiting with `waitUntil` in between.
    void run(const std::function<void(double deadline)> &waitUntil);
    bool done() const { return over; }

    // Every device checked, in ascending ID, with its verdict (Pending while
    // the check runs).
    std::vector<ReachWatch::Device> devices() const;
    // Why the probe of a device could not be sent, by ID. Such a device is
    // Unknown.
    const std::map<int, QString> &failures() const { return failed; }

private:
    Probe probe;
    std::function<double()> now;
    ReachWatch watch;
    std::map<int, QString> failed;
    double deadline = 0.0;
    bool over = false;
};

} // namespace kvc
