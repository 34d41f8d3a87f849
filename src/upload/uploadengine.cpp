/*
 * Carries out an upload on the calling thread by translating the caller's listener into the hooks
 * of either the sequential or the parallel sender. Both paths share the sender, the pause, the
 * locks and the stop flag, which stays set once raised, so a stop asked before run() counts too.
 */
#include "uploadengine.h"

#include "parallel.h"

namespace kvc {

InProcessUpload::InProcessUpload(std::unique_ptr<OscSender> sender,
                                 std::function<void(double)> pause,
                                 std::unique_ptr<DeviceLocks> locks)
    : sender(std::move(sender)), pause(std::move(pause)), locks(std::move(locks))
{
}

UploadOutcome InProcessUpload::run(const UploadJob &job, std::function<QString()> prefix,
                                   const UploadListener &listener)
{
    if (!job.parallel) {
        UploadHooks hooks;
        hooks.prefix = std::move(prefix);
        hooks.write = listener.write;
        hooks.scroll = listener.scroll;
        hooks.pause = pause;
        hooks.processEvents = listener.processEvents;
        // Read afresh at each call, so a requestStop() made from within processEvents is seen.
        hooks.stopRequested = [this] { return stopAsked; };
        hooks.progress = listener.progress;
        hooks.device = listener.device;
        // Only lent, and null when the constructor was given no locks.
        hooks.locks = locks.get();
        return uploadDevices(job.send, job.receive, job.keylist, *sender, hooks);
    }

    // A clock that moves by the pauses alone: the pause may be a test's,
    // which takes no time at all, and the pacing is the same either way.
    double clock = 0.0;
    ParallelHooks hooks;
    hooks.prefix = prefix();
    hooks.write = [&listener](const QString &text) {
        listener.write(text);
        listener.scroll();
    };
    hooks.now = [&clock] { return clock; };
    // With the clock at 0.2, a deadline of 0.5 pauses 0.3 seconds; the clock then reads exactly
    // 0.5, however long the pause really took.
    hooks.waitUntil = [this, &clock](double deadline) {
        pause(deadline - clock);
        clock = deadline;
    };
    hooks.spinBelow = 0.0;
    hooks.stopRequested = [this] { return stopAsked; };
    hooks.progress = listener.progress;
    hooks.device = listener.device;
    hooks.locks = locks.get();
    return uploadDevicesParallel(job.send, job.receive, job.keylist, *sender, hooks);
}

} // namespace kvc
