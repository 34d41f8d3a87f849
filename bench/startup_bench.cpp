// Start-up of korvane-configurator as a user sees it: the time from starting
// the process until its window is mapped on the X server, and the resident
// memory once the window is up. Run it on an X server of its own:
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" bench_startup [runs] [program]
//
// Each run starts the program, waits for the MapNotify of a top-level window
// titled "Untitled | Korvane Configurator", lets the first paint settle,
// reads VmRSS from /proc, then closes the window the way a window manager
// would (WM_DELETE_WINDOW) and waits for the process to end.

#include <X11/Xatom.h>
#include "x11title.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const char *const Title = "Untitled | Korvane Configurator";
constexpr double TargetMilliseconds = 300;
constexpr double TargetMegabytes = 60;

long residentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Waits for the next X event, or gives up at the deadline.
bool nextEvent(Display *display, XEvent &event, Clock::time_point deadline)
{
    while (!XPending(display)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
    XNextEvent(display, &event);
    return true;
}

void closeWindow(Display *display, Window window)
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &message);
    XFlush(display);
}

struct Run {
    double milliseconds = 0;
    double megabytes = 0;
    int exitStatus = -1;
};

bool runOnce(Display *display, const char *program, Run &run)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    char *argv[] = {const_cast<char *>(program), nullptr};
    pid_t pid;
    const auto start = Clock::now();
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program, std::strerror(errno));
        return false;
    }

    Window shown = 0;
    const auto deadline = start + std::chrono::seconds(20);
    XEvent event;
    while (!shown && nextEvent(display, event, deadline)) {
        if (event.type == MapNotify && windowTitle(display, event.xmap.window) == Title)
            shown = event.xmap.window;
    }
    const auto mapped = Clock::now();
    if (!shown) {
        std::fprintf(stderr, "no window titled \"%s\" appeared\n", Title);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    run.milliseconds = std::chrono::duration<double, std::milli>(mapped - start).count();

    // Memory once the first paint is done and the program sits idle.
    usleep(500 * 1000);
    run.megabytes = double(residentKilobytes(pid)) / 1024.0;

    closeWindow(display, shown);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    XSelectInput(display, root, NoEventMask);
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const char *program = argc > 2 ? argv[2] : KVC_PROGRAM;

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 2;
    }

    std::vector<double> times, memory;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!runOnce(display, program, run))
            return 1;
        std::printf("run %2d: window shown after %6.1f ms, resident %5.1f MB, exit status %d\n", i + 1,
                    run.milliseconds, run.megabytes, run.exitStatus);
        if (run.exitStatus != 0)
            return 1;
        times.push_back(run.milliseconds);
        memory.push_back(run.megabytes);
    }
    XCloseDisplay(display);

    const double worstTime = *std::max_element(times.begin(), times.end());
    const double worstMemory = *std::max_element(memory.begin(), memory.end());
    std::printf("window shown: median %.1f ms, worst %.1f ms (target under %.0f ms)\n", median(times),
                worstTime, TargetMilliseconds);
    std::printf("resident memory: median %.1f MB, worst %.1f MB (target under %.0f MB)\n",
                median(memory), worstMemory, TargetMegabytes);
    const bool met = worstTime < TargetMilliseconds && worstMemory < TargetMegabytes;
    std::printf("%s\n", met ? "targets met" : "targets missed");
    return met ? 0 : 1;
}
