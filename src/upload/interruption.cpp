#include "interruption.h"

#include "pacing.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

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
pid_t ownPid = 0;

// Signals the kernel sends for a fault of the program itself.
bool isFault(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL
           || signal == SIGTRAP || signal == SIGSYS;
}

// Every signal whose default action ends the process and that a handler
// may catch: a user's Ctrl+\, a service manager's or a script's kill, a
// timer nobody meant for this program. Any of them would leave the device
// in progress half-programmed.
std::vector<int> endingSignals()
{
    std::vector<int> ending{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                            SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                            SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#ifdef SIGSTKFLT
    ending.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    ending.push_back(SIGPWR);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        ending.push_back(signal);
    return ending;
}

extern "C" void caught(int signal, siginfo_t *info, void *)
{
    const int saved = errno;
    const bool fromHere = info->si_code <= 0 && info->si_pid == ownPid;
    // A real fault, or an abort() of this program, ends it as it would
    // have ended without the handler: the fault comes again on return, and
    // abort() raises once more.
    if ((isFault(signal) && info->si_code > 0) || (signal == SIGABRT && fromHere)) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        sigaction(signal, &standard, nullptr);
        errno = saved;
        return;
    }
    // The kernel's answer to a write that went nowhere or grew a file too
    // far: the write itself fails too, and the output's error handles it.
    if ((signal == SIGPIPE || signal == SIGXFSZ) && fromHere) {
        errno = saved;
        return;
    }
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
    ownPid = ::getpid();
    struct sigaction action {};
    action.sa_sigaction = caught;
    sigemptyset(&action.sa_mask);
    // Restarted: a write to standard output that a signal interrupts must
    // not count as lost output. Waits wake through the pipe all the same.
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int signal : endingSignals())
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
    // Real-time signals as kill -l names them: from either end of the range.
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        if (signal == SIGRTMIN)
            return QStringLiteral("SIGRTMIN");
        if (signal == SIGRTMAX)
            return QStringLiteral("SIGRTMAX");
        if (signal - SIGRTMIN <= (SIGRTMAX - SIGRTMIN) / 2)
            return QStringLiteral("SIGRTMIN+%1").arg(signal - SIGRTMIN);
        return QStringLiteral("SIGRTMAX-%1").arg(SIGRTMAX - signal);
    }
    if (const char *name = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QLatin1String(name);
    return QStringLiteral("signal %1").arg(signal);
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
