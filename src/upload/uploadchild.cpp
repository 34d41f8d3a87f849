#include "uploadchild.h"

#include "childprotocol.h"
#include "address.h"
#include "devicelock.h"
#include "interruption.h"
#include "outcomereport.h"
#include "pacing.h"
#include "parallel.h"
#include "reachreport.h"
#include "reachwatch.h"
#include "runner.h"
#include "sender.h"
#include "socketsender.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kvc {

namespace {

// Standard input and output of the upload process.
class Pipes
{
public:
    // Blocks until the job is read whole; false when the input ended or
    // held something else first.
    bool readJob(childprotocol::JobReader &reader)
    {
        for (;;) {
            QByteArray line;
            while (takeLine(line)) {
                switch (reader.add(line)) {
                case childprotocol::JobReader::State::More:
                    break;
                case childprotocol::JobReader::State::Ready:
                    prefix = reader.prefix;
                    return true;
                case childprotocol::JobReader::State::Invalid:
                    return false;
                }
            }
            if (!readSome())
                return false;
        }
    }

    // Takes whatever the window has said since, without waiting.
    void poll()
    {
        if (windowGone)
            return;
        const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
        ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
        readSome(true);
        ::fcntl(STDIN_FILENO, F_SETFL, flags);
        QByteArray line;
        while (takeLine(line)) {
            const childprotocol::WindowMessage message = childprotocol::readWindowLine(line);
            if (message.kind == childprotocol::WindowMessage::Kind::Stop)
                stopAsked = true;
            else if (message.kind == childprotocol::WindowMessage::Kind::Prefix)
                prefix = message.prefix;
        }
    }

    // Queues a line for the window and writes what the pipe takes without
    // waiting: a slow window must never hold up a device's next message.
    // The line is kept as it is (shared, not copied), so that tens of
    // megabytes of console text cost no copying while the window catches up.
    void send(const QByteArray &line)
    {
        if (windowGone || line.isEmpty())
            return;
        output.push_back(line);
        flush();
    }

    // Waits until the monotonic clock reaches `deadline`, never less,
    // writing queued lines as the pipe takes them.
    void waitUntil(double deadline)
    {
        for (;;) {
            flush();
            const double left = deadline - monotonicSeconds();
            if (left <= 0.0)
                return;
            if (output.empty() || windowGone) {
                pauseFor(left);
                return;
            }
            timespec timeout{};
            timeout.tv_sec = time_t(left);
            timeout.tv_nsec = long((left - double(timeout.tv_sec)) * 1e9);
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            ::ppoll(&out, 1, &timeout, nullptr);
        }
    }

    // Writes everything still queued, waiting for the window to read it.
    void finish()
    {
        while (!output.empty() && !windowGone) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&out, 1, -1);
            flush();
        }
    }

    bool stopRequested()
    {
        poll();
        return stopAsked || windowGone || interruption::firstSignal() != 0;
    }

    QString prefix;
    bool stopAsked = false;
    bool windowGone = false;

private:
    void flush()
    {
        while (!output.empty() && !windowGone) {
            constexpr std::size_t Most = 64;
            iovec pieces[Most];
            std::size_t count = 0;
            for (auto line = output.begin(); line != output.end() && count < Most;
                 ++line, ++count) {
                const std::size_t skip = count == 0 ? written : 0;
                pieces[count].iov_base = const_cast<char *>(line->constData()) + skip;
                pieces[count].iov_len = std::size_t(line->size()) - skip;
            }
            const ssize_t done = ::writev(STDOUT_FILENO, pieces, int(count));
            if (done > 0) {
                // Drops the lines written whole; `written` counts into the
                // first one left.
                std::size_t left = std::size_t(done) + written;
                while (!output.empty() && left >= std::size_t(output.front().size())) {
                    left -= std::size_t(output.front().size());
                    output.pop_front();
                }
                written = left;
                continue;
            }
            if (done < 0 && errno == EINTR)
                continue;
            if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // EPIPE: nobody reads any more, the window is gone.
            windowGone = true;
            output.clear();
            written = 0;
        }
    }

    std::deque<QByteArray> output; // lines not yet written whole
    std::size_t written = 0;       // bytes of the first one already written

    // Blocks for some input, or with `drain` (on a non-blocking input) takes
    // all there is. False at the end of the input.
    bool readSome(bool drain = false)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0) {
                input.append(buffer, int(got));
                if (drain)
                    continue;
                return true;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            windowGone = true;
            return false;
        }
    }

    bool takeLine(QByteArray &line)
    {
        const int end = input.indexOf('\n');
        if (end < 0)
            return false;
        line = input.left(end);
        input.remove(0, end + 1);
        return true;
    }

    QByteArray input;
};

} // namespace

int runUploadChild()
{
    // Every signal that would end the process asks for a stop instead, as
    // in kvc upload; writing to a window that is gone fails instead of
    // ending the process.
    interruption::install();

    Pipes pipes;
    ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    childprotocol::JobReader reader;
    if (!pipes.readJob(reader)) {
        std::fputs("upload process: no job from the window; nothing was sent\n", stderr);
        return 2;
    }
    const UploadJob &job = reader.job;

    // Each device's own socket hears what the network answers for it.
    ReachWatch watch;
    SocketSender sender(watch);
    FileDeviceLocks locks(QStringLiteral("korvane-configurator"));
    if (!locks.problem().isEmpty()) {
        std::fputs(qPrintable(
                       QStringLiteral("korvane-configurator: no folder for device locks (%1); "
                                      "this upload does not keep other uploads off its "
                                      "devices.\n")
                           .arg(locks.problem())),
                   stderr);
    }
    UploadOutcome outcome;
    // The table lines are the same text for every device, shared: each goes
    // through the pipe once, kept by the window, and then by its slot.
    struct Kept {
        QString text;
        bool used = false;
    };
    Kept kept[childprotocol::KeptTexts];
    int nextSlot = 0;
    const auto write = [&](const QString &text) {
        constexpr int Long = 4096;
        if (text.size() < Long) {
            pipes.send(childprotocol::writeLine(text));
            return;
        }
        for (int slot = 0; slot < childprotocol::KeptTexts; ++slot) {
            const QString &known = kept[slot].text;
            if (kept[slot].used && known.size() == text.size()
                && (known.constData() == text.constData() || known == text)) {
                pipes.send(childprotocol::againLine(slot));
                return;
            }
        }
        kept[nextSlot] = {text, true};
        pipes.send(childprotocol::keepLine(nextSlot, text));
        nextSlot = (nextSlot + 1) % childprotocol::KeptTexts;
    };
    const auto progress = [&pipes](const UploadProgress &at) {
        pipes.send(childprotocol::progressLine(at));
    };
    const auto device = [&pipes](const DeviceReport &report) {
        pipes.send(childprotocol::deviceLine(report));
    };
    if (job.parallel) {
        ParallelHooks hooks;
        hooks.prefix = pipes.prefix;
        hooks.write = [&](const QString &text) {
            write(text);
            pipes.send(childprotocol::scrollLine());
        };
        hooks.now = monotonicSeconds;
        hooks.waitUntil = [&pipes](double deadline) { pipes.waitUntil(deadline); };
        hooks.stopRequested = [&pipes] { return pipes.stopRequested(); };
        hooks.progress = progress;
        hooks.device = device;
        hooks.locks = &locks;
        outcome = uploadDevicesParallel(job.send, job.receive, job.keylist, sender, hooks);
    } else {
        UploadHooks hooks;
        hooks.prefix = [&pipes] {
            pipes.poll();
            return pipes.prefix;
        };
        hooks.write = write;
        hooks.scroll = [&pipes] { pipes.send(childprotocol::scrollLine()); };
        hooks.pause = [&pipes](double seconds) {
            // Counted from its own start, like every pause.
            pipes.waitUntil(monotonicSeconds() + seconds);
        };
        hooks.processEvents = [] {};
        hooks.stopRequested = [&pipes] { return pipes.stopRequested(); };
        hooks.progress = progress;
        hooks.device = device;
        hooks.locks = &locks;
        outcome = uploadDevices(job.send, job.receive, job.keylist, sender, hooks);
    }
    // Verdicts still on their way come within ReachSettle; the window hears
    // them before the outcome, which ends the upload for it.
    watch.settle(ReachSettle, [&pipes](double deadline) { pipes.waitUntil(deadline); });
    for (const ReachWatch::Device &reached : watch.devices())
        pipes.send(childprotocol::reachLine(reached.id, reached.reach));
    pipes.send(childprotocol::outcomeLine(outcome));
    pipes.finish();

    if (pipes.windowGone) {
        QStringList lines;
        const bool cut = outcome.stopped || !outcome.finishedAfterStop.empty();
        lines << (cut ? QStringLiteral("korvane-configurator: the window ended during "
                                       "an upload; the devices in progress were "
                                       "finished first.")
                      : QStringLiteral("korvane-configurator: the window ended during "
                                       "an upload, which was finished."));
        lines << outcomeLines(outcome);
        lines << unreachedLines(QStringLiteral("korvane-configurator"), watch, UploadPort);
        std::fputs(qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stderr);
    }
    return 0;
}

} // namespace kvc
