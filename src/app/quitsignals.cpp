/*
 * Carries signals from the handler to the event loop through a pipe held at file scope, as a plain
 * signal handler has no object to reach. The constructor opens the pipe before it installs the
 * handlers, and the destructor takes these steps back in reverse.
 */
#include "quitsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Caught[] = {SIGTERM, SIGHUP, SIGINT};
int channel[2] = {-1, -1};
struct sigaction previous[sizeof Caught / sizeof Caught[0]];

extern "C" void writeSignal(int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to quit; one more adds nothing.
    const ssize_t unused = ::write(channel[1], &number, 1);
    (void)unused;
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject *parent)
    : QObject(parent), quit(std::move(quit))
{
    // On failure notifier stays null, which tells the destructor that there is nothing to undo.
    if (::pipe2(channel, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(channel[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof Caught / sizeof Caught[0]; ++i)
        ::sigaction(Caught[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (!notifier)
        return;
    for (std::size_t i = 0; i < sizeof Caught / sizeof Caught[0]; ++i)
        ::sigaction(Caught[i], &previous[i], nullptr);
    delete notifier;
    ::close(channel[0]);
    ::close(channel[1]);
    channel[0] = channel[1] = -1;
}

void QuitSignals::readSignals()
{
    unsigned char numbers[64];
    // Takes up to 64 signals at once; a failed read gives -1 and skips the loop.
    const ssize_t got = ::read(channel[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < got; ++i)
        quit(numbers[i]);
}
