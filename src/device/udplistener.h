#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kvc {

// UDP sockets bound to the device addresses: the thin edge between the
// system and the programming follower. Arrival times come from the kernel
// (SO_TIMESTAMPNS), so a slow reader never makes two paced messages look
// closer together than they arrived. Each socket asks for a large receive
// buffer, and the kernel counts what it still had to drop (SO_RXQ_OVFL):
// every datagram says how many were lost before it.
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
        QString address; // the address it was sent to
        qint64 arrival;  // microseconds since the epoch, to show
        // The same moment in microseconds on the monotonic clock, to measure
        // gaps with: no clock setting or slewing moves it.
        qint64 steadyArrival;
        QByteArray bytes;
        // Datagrams to the same address that the system dropped since the
        // one before.
        qint64 lostBefore = 0;
    };
    enum class Outcome { Received, Silence, Interrupted };

    // Makes SIGINT and SIGTERM end a wait instead of the process. Call once
    // before the first wait.
    static void catchInterrupts();

    // Waits up to `timeoutMs` (-1: without limit) and gives every datagram
    // that has arrived, oldest first.
    Outcome wait(int timeoutMs, std::vector<Datagram> *received);

    // Without waiting, and also after an interrupt: gives what the sockets
    // hold now, at most `atMost` datagrams of each (-1: all), oldest first.
    // For a listener that ends, so that nothing queued goes unseen.
    void readQueued(int atMost, std::vector<Datagram> *received);
    // Reads and throws away up to `atMost` queued datagrams of each socket
    // (-1: all), and gives the addresses that had some, with how many: what
    // a listener that must end now never read.
    std::vector<std::pair<QString, qint64>> discardQueued(int atMost);

    // Datagrams dropped since the last one each address received, which no
    // later datagram has told of yet: to ask once listening ends. Gives the
    // addresses that lost some, with how many.
    std::vector<std::pair<QString, qint64>> lossesSinceLastDatagram();

private:
    void readSocket(std::size_t index, int atMost, std::vector<Datagram> *received);
    static void sortByArrival(std::vector<Datagram> *received);

    struct Socket {
        int fd;
        QString address;
        quint32 dropped = 0; // the kernel's count of drops, as last seen
    };
    std::vector<Socket> sockets;
};

} // namespace kvc
