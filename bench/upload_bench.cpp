// Uploads 20 devices (IDs 2-21) to receivers on 127.0.0.2-21:12000 with the
// real pause, and compares the wall time with 0.25 s per message.
//
//   bench_upload              100 records in all: 3 send and 2 receive records per device
//   bench_upload N            N records per device, alternating send and receive
//
// Nothing leaves the machine: every destination is checked to be 127.x.

#include "address.h"
#include "pacing.h"
#include "runner.h"
#include "sender.h"
#include "verifier.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int FirstDevice = 2;
constexpr int Devices = 20;
const QString Prefix = QStringLiteral("127.0.0.");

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

    std::map<QString, std::vector<double>> sent;  // address -> send times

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

    std::map<int, std::vector<double>> arrivals;  // device -> arrival times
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
                while ((n = ::recv(fds[i].fd, buffer, sizeof buffer, 0)) >= 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    arrivals[FirstDevice + int(i)].push_back(now());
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool hundredInAll = argc < 2;
    const int perDevice = hundredInAll ? 5 : std::atoi(argv[1]);
    if (perDevice < 1) {
        std::fprintf(stderr, "usage: bench_upload [RECORDS_PER_DEVICE]\n");
        return 2;
    }

    const kvc::Verification v = kvc::verifyText(configuration(perDevice, hundredInAll));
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
    kvc::UploadHooks hooks;
    hooks.prefix = [] { return Prefix; };
    hooks.write = [&console, &longestWrite](const QString &text) {
        const double start = now();
        console += text;
        longestWrite = std::max(longestWrite, now() - start);
    };
    hooks.scroll = [] {};
    hooks.pause = kvc::pauseFor;
    hooks.processEvents = [] { QCoreApplication::processEvents(); };
    hooks.stopped = [] { return false; };

    LoopbackOnlySender sender;
    std::printf("uploading %d devices, %d records in all, %d messages; ideal %.2f s\n", Devices,
                Devices * perDevice, messages, messages * kvc::UploadWait);
    std::fflush(stdout);
    const double start = now();
    const kvc::UploadOutcome outcome =
        kvc::uploadDevices(v.send, v.receive, v.keylist, sender, hooks);
    const double wall = now() - start;
    kvc::pauseFor(0.2); // let the last datagrams reach the receiver thread
    receivers.close();

    const double ideal = messages * kvc::UploadWait;
    int received = 0;
    Gaps arrival;
    for (const auto &device : receivers.arrivals) {
        received += int(device.second.size());
        arrival.add(device.second);
    }
    Gaps sending;
    for (const auto &device : sender.sent)
        sending.add(device.second);

    std::printf("failed devices: %d\n", outcome.failed);
    std::printf("datagrams received: %d of %d (%ld bytes)\n", received, messages, receivers.bytes);
    std::printf("wall time: %.3f s, ideal %.3f s, over by %.3f s (%.3f %%; %.3f ms per message)\n",
                wall, ideal, wall - ideal, 100.0 * (wall - ideal) / ideal,
                1000.0 * (wall - ideal) / messages);
    std::printf("gap between two messages of one device, as sent: largest %.4f s, smallest %.4f s\n",
                sending.largest, sending.smallest);
    std::printf("gap between two messages of one device, as received: largest %.4f s, smallest %.4f s\n",
                arrival.largest, arrival.smallest);
    std::printf("longest console write: %.3f ms; console text %d characters\n",
                1000.0 * longestWrite, int(console.size()));
    const bool within = wall - ideal <= 0.01 * ideal && received == messages;
    std::printf("%s\n", within ? "within 1 % of the ideal" : "NOT within 1 % of the ideal");
    return within ? 0 : 1;
}
