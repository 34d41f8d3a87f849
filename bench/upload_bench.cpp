// Uploads 20 devices (IDs 2-21) to receivers on 127.0.0.2-21:12000 with the
// real pause, and compares the wall time with the ideal.
//
//   bench_upload              100 records in all: 3 send and 2 receive records per device
//   bench_upload N            N records per device, alternating send and receive
//   bench_upload --window [N] the same through the main window (offscreen), and
//                             the longest time its event loop leaves an event
//                             waiting: a thread posts one every 2 ms
//   bench_upload --parallel [N]  all devices at once, as kvc upload --parallel;
//                             N defaults to 100, and the ideal is the longest
//                             device's time
//   bench_upload --window --parallel [N]  253 devices (IDs 2-254, receivers on
//                             127.0.0.2-254) of N records (default 20) through
//                             the window with Program Devices in Parallel, its
//                             upload running in the window's own upload
//                             process as in the real program; gaps are taken
//                             from the kernel's receive time stamps, and the
//                             target is the devices' time (first datagram to
//                             the pause after the last) within 2 % of the
//                             ideal. KVC_BENCH_ARRIVALS=FILE writes every
//                             arrival (device, then seconds since Upload).
//                             The target: upload() returns within 1 s of the
//                             last datagram, and the event loop never leaves
//                             an event waiting 50 ms or more, until the
//                             console has its last line.
//   ... --busy                two processes that keep a processor busy run
//                             beside it (started and ended by the bench), as
//                             when the machine has other work.
//
// Nothing leaves the machine: every destination is checked to be 127.x.

#include "address.h"
#include "consolefeed.h"
#include "mainwindow.h"
#include "pacing.h"
#include "parallel.h"
#include "runner.h"
#include "sender.h"
#include "uploadchild.h"
#include "uploadprocess.h"
#include "verifier.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QEvent>
#include <QFile>
#include <QPlainTextEdit>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int FirstDevice = 2;
int Devices = 20;
const QString Prefix = QStringLiteral("127.0.0.");

// The clock of the kernel's receive time stamps.
double wallNow()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Sends through liblo, only ever to 127.x, and notes when each message was
// handed to the system.
class LoopbackOnlySender : public kvc::OscSender
{
public:
    std::unique_ptr<kvc::OscClient> client(const QString &address, int port,
                                           QString *reason) override
    {
        if (!address.startsWith(QLatin1String("127."))) {
            std::fprintf(stderr, "refusing to send to %s\n", qPrintable(address));
            std::abort();
        }
        std::unique_ptr<kvc::OscClient> client = liblo.client(address, port, reason);
        if (!client)
            return nullptr;
        return std::make_unique<Timed>(std::move(client), sent[address]);
    }

    std::map<QString, std::vector<double>> sent; // address -> send times

private:
    class Timed : public kvc::OscClient
    {
    public:
        Timed(std::unique_ptr<kvc::OscClient> client, std::vector<double> &times)
            : client(std::move(client)), times(times)
        {
        }
        bool send(const kvc::OscMessage &message, QString *reason) override
        {
            times.push_back(now());
            return client->send(message, reason);
        }

    private:
        std::unique_ptr<kvc::OscClient> client;
        std::vector<double> &times;
    };

    kvc::LibloSender liblo;
};

struct Gaps {
    double largest = 0;
    double smallest = 1e9;

    void add(const std::vector<double> &times)
    {
        for (std::size_t i = 1; i < times.size(); ++i) {
            largest = std::max(largest, times[i] - times[i - 1]);
            smallest = std::min(smallest, times[i] - times[i - 1]);
        }
    }
};

// One UDP socket per device; a thread notes when each datagram arrives.
class Receivers
{
public:
    bool open()
    {
        for (int i = 0; i < Devices; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kvc::UploadPort);
            const QByteArray text = (Prefix + QString::number(FirstDevice + i)).toLatin1();
            inet_pton(AF_INET, text.constData(), &address.sin_addr);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
            // 23 datagrams of each device may wait while the thread is busy.
            const int room = 1 << 18;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                std::perror(text.constData());
                return false;
            }
            fds.push_back({fd, POLLIN, 0});
        }
        thread = std::thread([this] { receive(); });
        return true;
    }

    void close()
    {
        done = true;
        thread.join();
        for (const pollfd &p : fds)
            ::close(p.fd);
    }

    std::map<int, std::vector<double>> arrivals; // device -> arrival times
    long bytes = 0;

private:
    void receive()
    {
        char buffer[2048];
        while (!done) {
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                ssize_t n;
                for (;;) {
                    iovec data{buffer, sizeof buffer};
                    char control[CMSG_SPACE(sizeof(timespec))];
                    msghdr message{};
                    message.msg_iov = &data;
                    message.msg_iovlen = 1;
                    message.msg_control = control;
                    message.msg_controllen = sizeof control;
                    if ((n = ::recvmsg(fds[i].fd, &message, 0)) < 0)
                        break;
                    // When the datagram reached the socket, as the kernel
                    // saw it: a busy receiver thread does not shift it.
                    double at = wallNow();
                    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                            timespec stamp{};
                            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                            at = double(stamp.tv_sec) + double(stamp.tv_nsec) * 1e-9;
                        }
                    }
                    std::lock_guard<std::mutex> lock(mutex);
                    arrivals[FirstDevice + int(i)].push_back(at);
                    bytes += n;
                }
            }
        }
    }

    std::vector<pollfd> fds;
    std::thread thread;
    std::atomic<bool> done{false};
    std::mutex mutex;
};

QString configuration(int recordsPerDevice, bool hundredInAll)
{
    QString text;
    for (int id = FirstDevice; id < FirstDevice + Devices; ++id) {
        const int target = id == FirstDevice ? id + 1 : id - 1;
        for (int r = 0; r < recordsPerDevice; ++r) {
            const bool send = hundredInAll ? r < 3 : r % 2 == 0;
            if (send)
                text += QStringLiteral("%1->t1,ax:%2\n").arg(id).arg(target);
            else
                text += QStringLiteral("%1<-t1:%2@Play[0,%3]\n").arg(id).arg(target).arg(r % 128);
        }
    }
    return text;
}

// Notes how long each event posted from another thread waited for the GUI
// thread's event loop.
class Probe : public QObject
{
public:
    static QEvent::Type type() { return QEvent::Type(QEvent::User + 7); }

    struct Posted : QEvent {
        explicit Posted(double at) : QEvent(Probe::type()), at(at) {}
        double at;
    };

    bool event(QEvent *event) override
    {
        if (event->type() != type())
            return QObject::event(event);
        const double waited = now() - static_cast<Posted *>(event)->at;
        if (measuring) {
            waits.push_back(waited);
            if (waited > 0.02)
                std::printf("  waited %.1f ms, posted at %.3f s\n", 1000 * waited,
                            static_cast<Posted *>(event)->at - origin);
        }
        return true;
    }

    // Longest wait, and the wait that 99 % of the events stayed under.
    std::pair<double, double> longestAndP99()
    {
        if (waits.empty())
            return {0, 0};
        std::sort(waits.begin(), waits.end());
        return {waits.back(), waits[std::size_t(double(waits.size() - 1) * 0.99)]};
    }

    std::atomic<bool> measuring{false};
    std::vector<double> waits;
    double origin = now();
};

} // namespace

// Processes that only spin, beside the measured one.
class BusyProcesses
{
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> pids;
};

int main(int argc, char *argv[])
{
    // Two busy processes beside the bench, for as long as it runs.
    std::unique_ptr<BusyProcesses> busy;
    if (argc > 1 && std::strcmp(argv[argc - 1], "--busy") == 0) {
        --argc;
        busy = std::make_unique<BusyProcesses>(2);
        std::printf("two busy processes run beside the bench\n");
    }
    enum class Mode { Runner, Window, Parallel } mode = Mode::Runner;
    int first = 1;
    bool windowParallel = false;
    if (argc > 2 && std::strcmp(argv[1], "--window") == 0
        && std::strcmp(argv[2], "--parallel") == 0) {
        mode = Mode::Window;
        windowParallel = true;
        first = 3;
        Devices = 253;
    } else if (argc > 1 && std::strcmp(argv[1], "--window") == 0) {
        mode = Mode::Window;
        first = 2;
    } else if (argc > 1 && std::strcmp(argv[1], "--parallel") == 0) {
        mode = Mode::Parallel;
        first = 2;
    }
    if (mode == Mode::Window && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the window needs a display (offscreen will do).
    std::unique_ptr<QCoreApplication> app;
    if (mode == Mode::Window)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    const bool hundredInAll = argc <= first && mode != Mode::Parallel && !windowParallel;
    const int perDevice = argc > first             ? std::atoi(argv[first])
                          : mode == Mode::Parallel ? 100
                          : windowParallel         ? 20
                                                   : 5;
    if (perDevice < 1) {
        std::fprintf(stderr, "usage: bench_upload [--window|--parallel|--window --parallel] "
                             "[RECORDS_PER_DEVICE]\n");
        return 2;
    }

    const QString text = configuration(perDevice, hundredInAll);
    const kvc::Verification v = kvc::verifyText(text);
    if (v.error) {
        std::fprintf(stderr, "configuration: %s\n", qPrintable(v.console.join(' ')));
        return 1;
    }
    const int messages = Devices * (3 + perDevice);

    Receivers receivers;
    if (!receivers.open())
        return 1;

    QString console;
    double longestWrite = 0;
    const auto write = [&console, &longestWrite](const QString &text) {
        const double start = now();
        console += text;
        longestWrite = std::max(longestWrite, now() - start);
    };

    // Shared by value into the window's seam, so kept behind a pointer.
    auto sender = std::make_shared<LoopbackOnlySender>();
    const double ideal = (mode == Mode::Parallel || windowParallel ? 3 + perDevice : messages)
                         * kvc::UploadWait;
    std::printf("uploading %d devices%s, %d records in all, %d messages; ideal %.2f s\n", Devices,
                windowParallel           ? " in parallel through the window and its upload process"
                : mode == Mode::Parallel ? " in parallel"
                : mode == Mode::Window   ? " through the window"
                                         : "",
                Devices * perDevice, messages, ideal);
    std::fflush(stdout);

    kvc::UploadOutcome outcome;
    Probe probe;
    double wall = 0;
    // When the console held the last line (the window's parallel upload).
    double consoleComplete = 0;
    bool returnedLate = false;
    // The receivers' clock when upload() was called.
    double wallStart = 0;
    if (mode == Mode::Window) {
        MainWindow::Seams seams;
        seams.interfaces = [] {
            return std::vector<std::pair<QString, QStringList>>{
                {QStringLiteral("lo:bench"), {QStringLiteral("127.0.0.1")}}};
        };
        // The window makes a sender per upload; this one keeps the send times.
        struct Shared : kvc::OscSender {
            std::shared_ptr<LoopbackOnlySender> inner;
            std::unique_ptr<kvc::OscClient> client(const QString &a, int p, QString *r) override
            {
                return inner->client(a, p, r);
            }
        };
        if (windowParallel) {
            // As the real program runs it: the window's own upload process.
            seams.uploadEngine = [] {
                return std::make_unique<kvc::UploadProcess>(QStringLiteral(KORVANE_PATH),
                                                            QStringList{QString::fromLatin1(
                                                                kvc::UploadChildArgument)});
            };
        } else {
            seams.oscSender = [sender] {
                auto shared = std::make_unique<Shared>();
                shared->inner = sender;
                return shared;
            };
        }
        seams.saveFileName = [](QWidget *) { return QString(); };
        // The parallel option is a setting: kept out of the user's own.
        QTemporaryDir settings;
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        MainWindow window(seams);
        window.parallel_action->setChecked(windowParallel);
        // Address discovery leaves out 127.x, so the bench picks its network.
        window.network = Prefix;
        window.editor->setPlainText(text);

        std::atomic<bool> posting{true};
        std::thread poster([&] {
            while (posting) {
                QCoreApplication::postEvent(&probe, new Probe::Posted(now()));
                kvc::pauseFor(0.002);
            }
        });
        // The same measure with the window idle: what this machine's load
        // alone costs.
        probe.measuring = true;
        kvc::pauseProcessingEvents(5.0);
        probe.measuring = false;
        const std::pair<double, double> idle = probe.longestAndP99();
        std::printf(
            "event loop idle for 5 s: %zu probe events; longest wait %.2f ms, 99 %% under %.2f ms\n",
            probe.waits.size(), 1000.0 * idle.first, 1000.0 * idle.second);
        probe.waits.clear();
        probe.measuring = true;
        const double start = now();
        probe.origin = start;
        wallStart = wallNow();
        window.upload();
        wall = now() - start;
        probe.measuring = false;
        posting = false;
        poster.join();
        // The console takes what the upload left a frame at a time; the
        // event loop keeps being measured until it has the last line.
        probe.measuring = true;
        posting = true;
        std::thread tail([&] {
            while (posting) {
                QCoreApplication::postEvent(&probe, new Probe::Posted(now()));
                kvc::pauseFor(0.002);
            }
        });
        while (window.consolefeed->hasPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        consoleComplete = now() - start;
        probe.measuring = false;
        posting = false;
        tail.join();
        console = window.console->toPlainText();
        QCoreApplication::processEvents();
    } else if (mode == Mode::Parallel) {
        kvc::ParallelHooks hooks;
        hooks.prefix = Prefix;
        hooks.write = write;
        hooks.now = kvc::monotonicSeconds;
        hooks.waitUntil = [](double deadline) {
            kvc::pauseFor(deadline - kvc::monotonicSeconds());
        };
        const double start = now();
        outcome = kvc::uploadDevicesParallel(v.send, v.receive, v.keylist, *sender, hooks);
        wall = now() - start;
    } else {
        kvc::UploadHooks hooks;
        hooks.prefix = [] { return Prefix; };
        hooks.write = write;
        hooks.scroll = [] {};
        hooks.pause = kvc::pauseFor;
        hooks.processEvents = [] { QCoreApplication::processEvents(); };
        const double start = now();
        outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, *sender, hooks);
        wall = now() - start;
    }
    kvc::pauseFor(0.2); // let the last datagrams reach the receiver thread
    receivers.close();

    int received = 0;
    Gaps arrival;
    double firstArrival = 1e300, lastArrival = 0;
    for (const auto &device : receivers.arrivals) {
        received += int(device.second.size());
        arrival.add(device.second);
        if (!device.second.empty()) {
            firstArrival = std::min(firstArrival, device.second.front());
            lastArrival = std::max(lastArrival, device.second.back());
        }
    }
    // What the devices saw: from the first datagram to the pause after the
    // last one, whatever the window did before and after.
    const double span = lastArrival - firstArrival + kvc::UploadWait;
    std::printf("devices' time, first datagram to the pause after the last: %.3f s, over the ideal "
                "by %.3f %%\n",
                span, 100.0 * (span - ideal) / ideal);
    if (mode == Mode::Window) {
        std::printf("first datagram at %.3f s, last at %.3f s, upload() returned at %.3f s\n",
                    firstArrival - wallStart, lastArrival - wallStart, wall);
        if (windowParallel) {
            std::printf("upload() returned %.3f s after the last datagram (target within 1 s); the "
                        "console had its last line at %.3f s\n",
                        wall - (lastArrival - wallStart), consoleComplete);
            returnedLate = wall - (lastArrival - wallStart) > 1.0;
        }
        // Where the pacing slipped: the longest gaps, with when they ended.
        std::vector<std::pair<double, std::pair<int, double>>> slips;
        for (const auto &device : receivers.arrivals) {
            for (std::size_t i = 1; i < device.second.size(); ++i) {
                slips.push_back({device.second[i] - device.second[i - 1],
                                 {device.first, device.second[i] - wallStart}});
            }
        }
        std::sort(slips.rbegin(), slips.rend());
        // Every arrival, for a closer look: device, then its times.
        if (!qEnvironmentVariableIsEmpty("KVC_BENCH_ARRIVALS")) {
            QFile dump(qEnvironmentVariable("KVC_BENCH_ARRIVALS"));
            if (dump.open(QIODevice::WriteOnly)) {
                for (const auto &device : receivers.arrivals) {
                    QByteArray line = QByteArray::number(device.first);
                    for (double at : device.second)
                        line += ' ' + QByteArray::number(at - wallStart, 'f', 4);
                    dump.write(line + '\n');
                }
            }
        }
        for (std::size_t i = 0; i < std::min<std::size_t>(5, slips.size()); ++i) {
            std::printf("  gap %.3f s of device %d, ending at %.3f s\n", slips[i].first,
                        slips[i].second.first, slips[i].second.second);
        }
    }
    Gaps sending;
    for (const auto &device : sender->sent)
        sending.add(device.second);

    if (mode != Mode::Window)
        std::printf("failed devices: %d\n", outcome.failed);
    std::printf("datagrams received: %d of %d (%ld bytes)\n", received, messages, receivers.bytes);
    std::printf("wall time: %.3f s, ideal %.3f s, over by %.3f s (%.3f %%; %.2f ms per pause)\n",
                wall, ideal, wall - ideal, 100.0 * (wall - ideal) / ideal,
                1000.0 * (wall - ideal) / (ideal / kvc::UploadWait));
    // Every pause is at least its length and never catches up, so a busy
    // machine's delays in waking the program add up; its load says how busy.
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s", load.readLine().constData());
    if (!windowParallel) {
        std::printf(
            "gap between two messages of one device, as sent: largest %.4f s, smallest %.4f s\n",
            sending.largest, sending.smallest);
    }
    std::printf(
        "gap between two messages of one device, as received: largest %.4f s, smallest %.4f s\n",
        arrival.largest, arrival.smallest);
    if (mode != Mode::Window)
        std::printf("longest console write: %.3f ms; ", 1000.0 * longestWrite);
    std::printf("console text %d characters\n", int(console.size()));
    // The window's parallel upload is judged by what the devices saw, within
    // 2 %: its wall time also holds Verify of 5000 lines, starting the upload
    // process and the console catching up with tens of megabytes of text.
    bool within = !returnedLate
                  && (windowParallel ? span - ideal <= 0.02 * ideal : wall - ideal <= 0.01 * ideal)
                  && received == messages
                  && (windowParallel ? arrival.smallest >= kvc::UploadWait
                                     : sending.smallest >= kvc::UploadWait);
    if (mode == Mode::Window) {
        const std::pair<double, double> busy = probe.longestAndP99();
        std::printf("event loop during the upload: %zu probe events; longest wait %.2f ms "
                    "(target < 50 ms), 99 %% under %.2f ms\n",
                    probe.waits.size(), 1000.0 * busy.first, 1000.0 * busy.second);
        within = within && busy.first < 0.050;
    }
    std::printf("%s\n", within ? "within the targets" : "NOT within the targets");
    return within ? 0 : 1;
}
