// korvane-configurator started with a large document on its command line:
// its window is drawn (menus, status line) while the document is still being
// read, not left black until the read ends. Watches the real program on an X
// server of its own:
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" firstpaint_x11 PROGRAM [megabytes]
//
// Writes a document of that size (20 MB by default), starts the program
// with it, waits for its window to be mapped, then looks at the window's
// pixels and title every 20 ms until the title names the document. Prints
// when the window was mapped, drawn and loaded; fails unless it was drawn
// before the document was loaded.

#include "x11title.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const char *const Untitled = "Untitled | Korvane Configurator";
const char *const Loaded = "big.kvc | Korvane Configurator";

// The share of the window's pixels that are not black: an X window that
// was never drawn shows the black screen behind it.
double drawnShare(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    long drawn = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x)
            drawn += (XGetPixel(image, x, y) & 0xffffff) != 0;
    }
    const double share = double(drawn) / double(long(image->width) * image->height);
    XDestroyImage(image);
    return share;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: firstpaint_x11 PROGRAM [megabytes]\n");
        return 2;
    }
    const char *program = argv[1];
    const long megabytes = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20;

    char folder[] = "/tmp/firstpaintXXXXXX";
    if (!mkdtemp(folder))
        return 2;
    const std::string document = std::string(folder) + "/big.kvc";
    {
        FILE *file = std::fopen(document.c_str(), "w");
        if (!file)
            return 2;
        const std::string line = "2->t1,t2:3-5,9\n3<-t1:2@Play[10,20]\n";
        for (long written = 0; written < megabytes * 1024 * 1024; written += long(line.size()))
            std::fputs(line.c_str(), file);
        std::fclose(file);
    }

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    char *args[] = {const_cast<char *>(program), const_cast<char *>(document.c_str()), nullptr};
    pid_t pid;
    const auto start = Clock::now();
    if (posix_spawn(&pid, program, nullptr, nullptr, args, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program);
        return 2;
    }

    // The program's main window, mapped under either title.
    Window window = 0;
    double mapped = -1;
    while (!window && since(start) < 60000) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            const std::string title = windowTitle(display, event.xmap.window);
            if (title == Untitled || title == Loaded) {
                window = event.xmap.window;
                mapped = since(start);
            }
        }
        if (!window) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 100);
        }
    }

    double drawn = -1;
    double loaded = -1;
    while (window && loaded < 0 && since(start) < 120000) {
        const double now = since(start);
        const std::string title = windowTitle(display, window);
        if (drawn < 0 && drawnShare(display, window) > 0.4)
            drawn = now;
        if (title == Loaded)
            loaded = now;
        else
            usleep(20000);
    }

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    XCloseDisplay(display);
    unlink(document.c_str());
    rmdir(folder);

    std::printf("%ld MB document: window mapped after %.0f ms, drawn after %.0f ms, document "
                "loaded after %.0f ms\n",
                megabytes, mapped, drawn, loaded);
    if (!window || loaded < 0) {
        std::printf("FAIL: the window did not appear, or did not load the document\n");
        return 1;
    }
    if (drawn < 0 || drawn >= loaded) {
        std::printf("FAIL: the window was not drawn before the document was loaded\n");
        return 1;
    }
    return 0;
}
