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
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" bench_startup --painted [runs] [lines] [baseline]
//
// Start-up as painted, with a realistic venue document of `lines` lines
// (default 300, written by bench/venue.py) named on the command line, side
// by side with mousepad and featherpad opening the same file, run after run
// in turn; with `baseline`, another build of the program (an older one, say)
// takes its turn too, so that a change is measured under the same load. The window's pixels are read every few milliseconds from the
// moment it is mapped: "first paint" is when it first holds more than one
// colour, "last repaint" the last change seen within 3 s (a live check's
// marks drawn after the text count there). Ratios are taken run by run.
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" bench_startup --open [runs] [lines]
//
// A large document (default 1,140,000 lines of a venue, about 25 MB) named
// on the command line, side by side with mousepad in turn (featherpad
// shows no text of it within a minute):
// "text shown" is when a band in the middle of the window (the editor's
// lines) first holds text, "settled" when the process has used no processor
// time for a second (the whole document loaded and checked). Memory is the
// resident size once settled and the process's peak (VmHWM).

#include <X11/Xatom.h>
#include "x11title.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

long statusKilobytes(pid_t pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

long residentKilobytes(pid_t pid)
{
    return statusKilobytes(pid, "VmRSS");
}

// Processor time the process has used, in clock ticks.
long processorTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the name: state is the 3rd, utime the 14th, stime the 15th.
    const char *p = all.c_str() + close + 2;
    long utime = 0, stime = 0;
    for (int field = 3; field <= 15 && *p; ++field) {
        if (field == 14)
            utime = std::strtol(p, nullptr, 10);
        if (field == 15)
            stime = std::strtol(p, nullptr, 10);
        p = std::strchr(p, ' ');
        if (!p)
            break;
        ++p;
    }
    return utime + stime;
}

// Waits for the next X event, or gives up at the deadline.
bool nextEvent(Display *display, XEvent &event, Clock::time_point deadline)
{
    while (!XPending(display)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - Clock::now());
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

struct Painted {
    double firstPaint = 0;
    double lastRepaint = 0;
    double megabytes = 0;
};

// A hash of the window's pixels, and whether they hold more than one colour.
bool windowPixels(Display *display, Window window, std::uint64_t &hash, bool &painted)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    const auto *bytes = reinterpret_cast<const std::uint32_t *>(image->data);
    const std::size_t words = std::size_t(image->bytes_per_line) * std::size_t(image->height) / 4;
    std::uint64_t h = 1469598103934665603ull;
    painted = false;
    for (std::size_t i = 0; i < words; ++i) {
        h = (h ^ bytes[i]) * 1099511628211ull;
        painted = painted || bytes[i] != bytes[0];
    }
    hash = h;
    XDestroyImage(image);
    return true;
}

pid_t spawn(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return pid;
}

// The first sizeable top-level window mapped before `deadline` (nothing else
// runs on this X server), or 0.
template <typename Deadline>
Window firstWindowMapped(Display *display, Deadline deadline)
{
    Window shown = 0;
    XEvent event;
    while (!shown && nextEvent(display, event, deadline)) {
        if (event.type != MapNotify || event.xmap.override_redirect)
            continue;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, event.xmap.window, &attributes) && attributes.width > 300
            && attributes.height > 200)
            shown = event.xmap.window;
    }
    return shown;
}

bool paintedOnce(Display *display, const std::vector<std::string> &command, Painted &run)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    const auto start = Clock::now();
    const pid_t pid = spawn(command);
    const Window shown = firstWindowMapped(display, start + std::chrono::seconds(20));
    if (!shown) {
        std::fprintf(stderr, "%s showed no window\n", command[0].c_str());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    auto since = [&start](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
    };
    std::uint64_t last = 0;
    bool seenPainted = false;
    const auto watchEnd = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < watchEnd) {
        std::uint64_t hash = 0;
        bool painted = false;
        const auto at = Clock::now();
        if (windowPixels(display, shown, hash, painted)) {
            if (painted && !seenPainted) {
                seenPainted = true;
                run.firstPaint = since(at);
                run.lastRepaint = run.firstPaint;
            } else if (seenPainted && hash != last) {
                run.lastRepaint = since(at);
            }
            last = hash;
        }
        usleep(2000);
    }
    run.megabytes = double(residentKilobytes(pid)) / 1024.0;
    closeWindow(display, shown);
    const auto waitEnd = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > waitEnd) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    XSelectInput(display, root, NoEventMask);
    return seenPainted;
}

double spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.back() - values.front();
}

// Whether the middle band of the window (a third of its width from a quarter
// in, a fifth of its height from a fifth down: the editor's lines in each of
// the programs) holds text: more than one pixel in a hundred differs from
// the band's first pixel, its ground.
bool showsText(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    const int x = attributes.width / 4;
    const int y = attributes.height / 5;
    const int width = attributes.width / 3;
    const int height = attributes.height / 5;
    XImage *image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (!image)
        return false;
    const unsigned long ground = XGetPixel(image, 0, 0);
    long differing = 0;
    for (int row = 0; row < image->height; ++row) {
        for (int column = 0; column < image->width; ++column)
            differing += XGetPixel(image, column, row) != ground;
    }
    XDestroyImage(image);
    return differing * 100 > long(width) * height;
}

struct Opened {
    double textShown = 0;
    double settled = 0;
    double residentMegabytes = 0;
    double peakMegabytes = 0;
};

bool openedOnce(Display *display, const std::vector<std::string> &command, Opened &run)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    const auto start = Clock::now();
    const pid_t pid = spawn(command);
    const auto deadline = start + std::chrono::seconds(60);
    const Window shown = firstWindowMapped(display, deadline);
    auto since = [&start](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
    };
    bool ok = shown != 0;
    while (ok && !showsText(display, shown)) {
        if (Clock::now() > deadline) {
            ok = false;
            break;
        }
        usleep(5000);
    }
    if (ok) {
        run.textShown = since(Clock::now());
        // Settled: no processor time used for a whole second.
        long ticks = processorTicks(pid);
        auto quietSince = Clock::now();
        while (Clock::now() < deadline) {
            usleep(50 * 1000);
            const long now = processorTicks(pid);
            if (now != ticks) {
                ticks = now;
                quietSince = Clock::now();
            } else if (Clock::now() - quietSince >= std::chrono::seconds(1)) {
                break;
            }
        }
        run.settled = since(quietSince);
        run.residentMegabytes = double(residentKilobytes(pid)) / 1024.0;
        run.peakMegabytes = double(statusKilobytes(pid, "VmHWM")) / 1024.0;
        closeWindow(display, shown);
    } else {
        std::fprintf(stderr, "%s showed no text\n", command[0].c_str());
    }
    const auto waitEnd = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > waitEnd) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    XSelectInput(display, root, NoEventMask);
    return ok;
}

// A folder of its own as HOME and XDG folders, so that nothing of the user's
// (settings, sessions, caches) is read or written, with a realistic venue of
// `lines` lines in it; the venue's path, or nothing when either fails.
std::string privateVenue(int lines)
{
    char folder[] = "/tmp/kvc-startup-XXXXXX";
    if (!mkdtemp(folder))
        return std::string();
    const std::string home = folder;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    const std::string document = home + "/venue.kvc";
    const std::string make = std::string("python3 '") + KVC_VENUE + "' " + std::to_string(lines)
                             + " --devices 60 --faults 0.05 --seed 1 > '" + document + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", document.c_str());
        return std::string();
    }
    return document;
}

int openMain(Display *display, int runs, int lines)
{
    const std::string document = privateVenue(lines);
    if (document.empty())
        return 2;
    const std::string home = document.substr(0, document.rfind('/'));
    const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"korvane", {KVC_PROGRAM, document}},
        {"mousepad", {"mousepad", "--disable-server", document}},

    };
    std::map<std::string, std::vector<Opened>> results;
    for (int i = 0; i < runs; ++i) {
        for (const auto &[name, command] : programs) {
            Opened run;
            if (!openedOnce(display, command, run))
                return 1;
            results[name].push_back(run);
            std::printf("run %2d %-10s text shown %7.0f ms, settled %7.0f ms, resident %6.1f MB, "
                        "peak %6.1f MB\n",
                        i + 1, name.c_str(), run.textShown, run.settled, run.residentMegabytes,
                        run.peakMegabytes);
            std::fflush(stdout);
        }
    }
    std::printf("%d-line venue document, %d runs each, interleaved: median (spread)\n", lines,
                runs);
    for (const auto &[name, command] : programs) {
        std::vector<double> shown, settled, resident, peak;
        for (const Opened &run : results[name]) {
            shown.push_back(run.textShown);
            settled.push_back(run.settled);
            resident.push_back(run.residentMegabytes);
            peak.push_back(run.peakMegabytes);
        }
        std::printf("  %-10s text shown %7.0f ms (%5.0f)  settled %7.0f ms (%5.0f)  resident "
                    "%6.1f MB (%5.1f)  peak %6.1f MB (%5.1f)\n",
                    name.c_str(), median(shown), spread(shown), median(settled), spread(settled),
                    median(resident), spread(resident), median(peak), spread(peak));
    }
    for (const char *other : {"mousepad"}) {
        std::vector<double> shown, resident, peak;
        for (int i = 0; i < runs; ++i) {
            shown.push_back(results["korvane"][i].textShown / results[other][i].textShown);
            resident.push_back(results["korvane"][i].residentMegabytes
                               / results[other][i].residentMegabytes);
            peak.push_back(results["korvane"][i].peakMegabytes / results[other][i].peakMegabytes);
        }
        std::printf("  korvane / %-10s text shown %.2f (%.2f-%.2f)  resident %.2f (%.2f-%.2f)  "
                    "peak %.2f (%.2f-%.2f)\n",
                    other, median(shown), *std::min_element(shown.begin(), shown.end()),
                    *std::max_element(shown.begin(), shown.end()), median(resident),
                    *std::min_element(resident.begin(), resident.end()),
                    *std::max_element(resident.begin(), resident.end()), median(peak),
                    *std::min_element(peak.begin(), peak.end()),
                    *std::max_element(peak.begin(), peak.end()));
    }
    std::system(("rm -rf '" + home + "'").c_str());
    return 0;
}

int paintedMain(Display *display, int runs, int lines, const char *baseline)
{
    const std::string document = privateVenue(lines);
    if (document.empty())
        return 2;
    const std::string home = document.substr(0, document.rfind('/'));
    std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"korvane", {KVC_PROGRAM, document}},
        {"mousepad", {"mousepad", "--disable-server", document}},
        {"featherpad", {"featherpad", "--standalone", document}},
    };
    std::vector<const char *> others = {"mousepad", "featherpad"};
    if (baseline) {
        programs.push_back({"baseline", {baseline, document}});
        others.push_back("baseline");
    }
    std::map<std::string, std::vector<Painted>> results;
    for (int i = 0; i < runs; ++i) {
        for (const auto &[name, command] : programs) {
            Painted run;
            if (!paintedOnce(display, command, run))
                return 1;
            results[name].push_back(run);
            std::printf(
                "run %2d %-10s first paint %7.1f ms, last repaint %7.1f ms, resident %5.1f MB\n",
                i + 1, name.c_str(), run.firstPaint, run.lastRepaint, run.megabytes);
        }
    }
    std::printf("%d-line venue document, %d runs each, interleaved: median (spread)\n", lines,
                runs);
    for (const auto &[name, command] : programs) {
        std::vector<double> first, last, memory;
        for (const Painted &run : results[name]) {
            first.push_back(run.firstPaint);
            last.push_back(run.lastRepaint);
            memory.push_back(run.megabytes);
        }
        std::printf(
            "  %-10s first paint %7.1f ms (%6.1f)  last repaint %7.1f ms (%6.1f)  resident %5.1f MB\n",
            name.c_str(), median(first), spread(first), median(last), spread(last), median(memory));
    }
    bool met = true;
    for (const char *other : others) {
        std::vector<double> first, last;
        for (int i = 0; i < runs; ++i) {
            first.push_back(results["korvane"][i].firstPaint / results[other][i].firstPaint);
            last.push_back(results["korvane"][i].lastRepaint / results[other][i].lastRepaint);
        }
        // Both times count: the first paint must already be the whole window.
        const bool target = std::strcmp(other, "baseline") != 0;
        std::printf("  korvane / %-10s first paint %.2f (%.2f-%.2f)  last repaint %.2f (%.2f-%.2f)"
                    "%s\n",
                    other, median(first), *std::min_element(first.begin(), first.end()),
                    *std::max_element(first.begin(), first.end()), median(last),
                    *std::min_element(last.begin(), last.end()),
                    *std::max_element(last.begin(), last.end()),
                    target ? "  (target at most 0.6)" : "");
        if (target)
            met = met && median(first) <= 0.6 && median(last) <= 0.6;
    }
    std::system(("rm -rf '" + home + "'").c_str());
    std::printf("%s\n", met ? "targets met" : "targets missed");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--open") == 0) {
        Display *display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "no X display: run under xvfb-run\n");
            return 2;
        }
        const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
        const int lines = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1'140'000;
        const int result = openMain(display, runs, lines);
        XCloseDisplay(display);
        return result;
    }
    if (argc > 1 && std::strcmp(argv[1], "--painted") == 0) {
        Display *display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "no X display: run under xvfb-run\n");
            return 2;
        }
        const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
        const int lines = argc > 3 ? std::max(1, std::atoi(argv[3])) : 300;
        const char *baseline = argc > 4 ? argv[4] : nullptr;
        const int result = paintedMain(display, runs, lines, baseline);
        XCloseDisplay(display);
        return result;
    }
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
        std::printf("run %2d: window shown after %6.1f ms, resident %5.1f MB, exit status %d\n",
                    i + 1, run.milliseconds, run.megabytes, run.exitStatus);
        if (run.exitStatus != 0)
            return 1;
        times.push_back(run.milliseconds);
        memory.push_back(run.megabytes);
    }
    XCloseDisplay(display);

    const double worstTime = *std::max_element(times.begin(), times.end());
    const double worstMemory = *std::max_element(memory.begin(), memory.end());
    std::printf("window shown: median %.1f ms, worst %.1f ms (target under %.0f ms)\n",
                median(times), worstTime, TargetMilliseconds);
    std::printf("resident memory: median %.1f MB, worst %.1f MB (target under %.0f MB)\n",
                median(memory), worstMemory, TargetMegabytes);
    const bool met = worstTime < TargetMilliseconds && worstMemory < TargetMegabytes;
    std::printf("%s\n", met ? "targets met" : "targets missed");
    return met ? 0 : 1;
}
