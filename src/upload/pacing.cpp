#include "pacing.h"

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace kvc {

void pauseFor(double seconds)
{
    if (!(seconds > 0.0))
        return;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    double whole = 0.0;
    const double fraction = std::modf(seconds, &whole);
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>(std::lround(fraction * 1e9));
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // Each pause counts from its own start and never catches up on time
    // spent elsewhere: the devices must get at least the full gap after
    // every message, even after a slow console write or a long event.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void pauseProcessingEvents(double seconds)
{
    if (!(seconds > 0.0))
        return;
    const double deadline = monotonicSeconds() + seconds;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (;;) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0.0)
            return;
        // Timers count whole milliseconds; the last one is slept exactly,
        // which keeps the window alive and the pause never short.
        if (left < 0.002) {
            pauseFor(left);
            return;
        }
        timer.start(int(left * 1000.0) - 1);
        loop.exec();
    }
}

} // namespace kvc
