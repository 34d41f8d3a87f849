#include "interruption.h"

#include "pacing.h"

#include <cerrno>
#include <cmath>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace interruption {

namespace {

volatile std::sig_atomic_t first = 0;
volatile std::sig_atomic_t now = 0;
// Written to by the handler so that a wait wakes up at once.
int wakeRead = -1;
int wakeWrite = -1;

extern "C" void caught(int signal)
{
    const int saved = errno;
    if (first == 0)
        first = signal;
    else if (signal == SIGINT)
        now = 1;
    if (wakeWrite >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
    errno = saved;
}

} // namespace

void install()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = caught;
    sigemptyset(&action.sa_mask);
    // Restarted: a write to standard output that a signal interrupts must
    // not count as lost output. Waits wake through the pipe all the same.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int firstSignal()
{
    return first;
}

bool stopNow()
{
    return now != 0;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

void waitUntil(double deadline)
{
    for (;;) {
        if (stopNow())
            return;
        const double left = deadline - kvc::monotonicSeconds();
        if (left <= 0.0)
            return;
        timespec timeout{};
        double whole = 0.0;
        const double fraction = std::modf(left, &whole);
        timeout.tv_sec = time_t(whole);
        // Rounded up, so the wait is never short.
        timeout.tv_nsec = long(std::ceil(fraction * 1e9));
        if (timeout.tv_nsec >= 1000000000L) {
            timeout.tv_sec += 1;
            timeout.tv_nsec -= 1000000000L;
        }
        if (wakeRead < 0) {
            kvc::pauseFor(left);
            continue;
        }
        pollfd wake{wakeRead, POLLIN, 0};
        if (::ppoll(&wake, 1, &timeout, nullptr) > 0) {
            char drain[64];
            while (::read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
    }
}

} // namespace interruption
