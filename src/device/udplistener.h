#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kvc {

// UDP sockets bound to the device addresses: the thin edge between the
// system and the programming follower. Arrival times come from the kernel
// (SO_TIMESTAMPNS), so a slow reader never makes two paced messages look
// closer together than they arrived.
class UdpListener
{
public:
    UdpListener() = default;
    UdpListener(const UdpListener &) = delete;
    UdpListener &operator=(const UdpListener &) = delete;
    ~UdpListener();

    // Binds `address`:`port`; on failure gives the system's reason.
    bool bind(const QString &address, int port, QString *error);

    struct Datagram {
        QString address;  // the address it was sent to
        qint64 arrival;   // microseconds since the epoch, to show
        // The same moment in microseconds on the monotonic clock, to measure
        // gaps with: no clock setting or slewing moves it.
        qint64 steadyArrival;
        QByteArray bytes;
    };
    enum class Outcome { Received, Silence, Interrupted };

    // Makes SIGINT and SIGTERM end a wait instead of the process. Call once
    // before the first wait.
    static void catchInterrupts();

    // Waits up to `timeoutMs` (-1: without limit) and gives every datagram
    // that has arrived, oldest first.
    Outcome wait(int timeoutMs, std::vector<Datagram> *received);

private:
    struct Socket {
        int fd;
        QString address;
    };
    std::vector<Socket> sockets;
};

} // namespace kvc
