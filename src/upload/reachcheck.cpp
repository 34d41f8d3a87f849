/*
 * Sends one probe per device address, then polls a shared watch until the verdicts are in. start()
 * comes first, since step() on a watch with no devices is over at once; run() loops on step(), and
 * devices() can be read between steps.
 */
#include "reachcheck.h"

#include "address.h"
#include "pacing.h"
#include "socketsender.h"

#include <algorithm>

namespace kvc {

// The watch gets the member `now`, because the parameter has been moved from; this needs `now`
// declared before `watch`.
ReachCheck::ReachCheck(Probe probe, std::function<double()> now)
    : probe(probe ? std::move(probe) : Probe(sendReachProbe)),
      now(now ? std::move(now) : std::function<double()>(monotonicSeconds)),
      watch(this->now, true)
{
}

void ReachCheck::start(const QString &prefix, const DeviceList &keylist)
{
    for (int id : keylist) {
        const QString address = checkedDeviceAddress(prefix, id);
        if (address.isEmpty())
            continue;
        QString reason;
        if (!probe(watch, id, address, &reason))
            failed[id] = reason;
    }
    // Taken after the loop, so that slow probes do not shorten the wait.
    deadline = now() + Wait;
    over = false;
}

bool ReachCheck::step()
{
    if (over)
        return true;
    // As ReachWatch::settle decides, one turn at a time.
    watch.poll();
    if (!watch.pending() || now() >= deadline) {
        watch.poll(true);
        over = true;
    }
    return over;
}

void ReachCheck::run(const std::function<void(double deadline)> &waitUntil)
{
    while (!step())
        waitUntil(std::min(deadline, now() + 0.02));
}

std::vector<ReachWatch::Device> ReachCheck::devices() const
{
    std::vector<ReachWatch::Device> list = watch.devices();
    std::stable_sort(list.begin(), list.end(),
                     [](const ReachWatch::Device &a, const ReachWatch::Device &b) {
                         return a.id < b.id;
                     });
    return list;
}

} // namespace kvc
