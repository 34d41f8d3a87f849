/*
 * Receives UDP datagrams on a set of bound IPv4 sockets and works out for each one when it arrived
 * and how many were dropped before it. bind() adds a socket to a shared list; wait() sleeps in
 * ppoll() over that list and readQueued() reads without sleeping, and both go through readSocket()
 * and then sort the result into one sequence. The drop count kept with each socket links
 * readSocket() and lossesSinceLastDatagram(): each reports the difference from it and moves it on.
 * SIGINT and SIGTERM reach wait() through a process-wide flag and signal mask, which
 * catchInterrupts() sets up.
 */
#include "udplistener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace kvc {

namespace {

// The receive buffer each socket asks for: some 8 MB of kernel memory.
const int ReceiveBuffer = 4 * 1024 * 1024;

// Nothing here sets this back to 0, so after the first signal each later wait() returns
// Interrupted at once.
volatile std::sig_atomic_t interrupted = 0;
// The mask ppoll() installs while it sleeps: the one in force before catchInterrupts(), less the
// two signals.
sigset_t waitMask;

extern "C" void onInterrupt(int)
{
    interrupted = 1;
}

qint64 microseconds(const timespec &time)
{
    // Cuts to whole microseconds: 2 s and 1999 ns give 2000001.
    return qint64(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

UdpListener::~UdpListener()
{
    // The list owns the descriptors; copying is deleted, so no second listener closes them again.
    for (const Socket &socket : sockets)
        ::close(socket.fd);
}

bool UdpListener::bind(const QString &address, int port, QString *error)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(quint16(port));
    // Takes numeric addresses alone: a host name is refused, not looked up.
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr) != 1) {
        *error = QStringLiteral("not an IPv4 address");
        return false;
    }
    // Non-blocking, because ppoll() can report a datagram that the kernel then discards for a bad
    // checksum; a blocking read would hang there.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    const int on = 1;
    // Timestamps are switched on before the bind, so that the first datagram already carries one.
    // The error text is built before close(), which may change errno.
    if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
        *error = systemError(errno);
        ::close(fd);
        return false;
    }
    // Drops are reported, not prevented: a system without the counter
    // still listens.
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    // Room for a burst. Only the superuser may pass the system's bound
    // (net.core.rmem_max); anyone else gets up to it.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBuffer, sizeof ReceiveBuffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    // Reached on success alone, so a failed bind leaves the list as it was.
    sockets.push_back({fd, address});
    return true;
}

void UdpListener::catchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Blocked except inside ppoll(), so that a signal either ends the wait
    // or stays pending until the next one: none slips in between.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &block, &waitMask);
    // Taken out even if the caller had them blocked already; otherwise ppoll() would sleep through
    // them.
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
}

UdpListener::Outcome UdpListener::wait(int timeoutMs, std::vector<Datagram> *received)
{
    received->clear();
    if (interrupted)
        return Outcome::Interrupted;
    // Built in the order of `sockets`, so that index i means the same socket in both.
    std::vector<pollfd> polled;
    for (const Socket &socket : sockets)
        polled.push_back({socket.fd, POLLIN, 0});
    // 1500 ms become 1 s and 500000000 ns. A negative timeout passes a null pointer instead, and
    // this value goes unused.
    timespec timeout{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000};
    const int ready = ::ppoll(polled.data(), polled.size(), timeoutMs < 0 ? nullptr : &timeout,
                              &waitMask);
    // Another signal's handler can also end the wait: that gives Received with an empty list,
    // which callers must accept.
    if (interrupted || (ready < 0 && errno == EINTR))
        return interrupted ? Outcome::Interrupted : Outcome::Received;
    if (ready <= 0)
        return Outcome::Silence;

    for (std::size_t i = 0; i < polled.size(); ++i) {
        if (polled[i].revents & POLLIN)
            readSocket(i, -1, received);
    }
    sortByArrival(received);
    return Outcome::Received;
}

void UdpListener::readQueued(int atMost, std::vector<Datagram> *received)
{
    received->clear();
    // Does not look at `interrupted`, so the queues can still be emptied after a signal.
    for (std::size_t i = 0; i < sockets.size(); ++i)
        readSocket(i, atMost, received);
    sortByArrival(received);
}

std::vector<std::pair<QString, qint64>> UdpListener::discardQueued(int atMost)
{
    std::vector<std::pair<QString, qint64>> discarded;
    char byte = 0;
    for (const Socket &socket : sockets) {
        qint64 count = 0;
        // One byte of room is enough: the rest of a datagram is thrown away with the read. An
        // empty datagram returns 0 and is counted too. The socket's drop count is left alone, so
        // lossesSinceLastDatagram() still reports those drops.
        while ((atMost < 0 || count < atMost) && ::recv(socket.fd, &byte, 1, MSG_DONTWAIT) >= 0)
            ++count;
        if (count > 0)
            discarded.emplace_back(socket.address, count);
    }
    return discarded;
}

void UdpListener::sortByArrival(std::vector<Datagram> *received)
{
    // Stable, so datagrams of the same microsecond keep the order in which they were read from
    // their socket.
    std::stable_sort(received->begin(), received->end(), [](const Datagram &a, const Datagram &b) {
        return a.steadyArrival < b.steadyArrival;
    });
}

void UdpListener::readSocket(std::size_t i, int atMost, std::vector<Datagram> *received)
{
    // Larger than any UDP datagram over IPv4, so none is ever cut.
    QByteArray buffer(65536, '\0');
    for (int taken = 0; atMost < 0 || taken < atMost; ++taken) {
        iovec part{buffer.data(), std::size_t(buffer.size())};
        // Room for both control items, the timestamp and the drop count. It is set up afresh for
        // each datagram, as recvmsg() overwrites the lengths in the header.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(quint32))];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t size = ::recvmsg(sockets[i].fd, &header, MSG_DONTWAIT);
        if (size < 0)
            break;
        timespec now{};
        timespec steadyNow{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        ::clock_gettime(CLOCK_MONOTONIC, &steadyNow);
        // Without a timestamp item the time of reading stands in, and the wait in the queue comes
        // out as 0.
        timespec arrival = now;
        // Starts from the last count seen, so a datagram without a counter item reports no loss.
        quint32 dropped = sockets[i].dropped;
        for (cmsghdr *item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
            if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS)
                std::memcpy(&arrival, CMSG_DATA(item), sizeof arrival);
            else if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SO_RXQ_OVFL)
                std::memcpy(&dropped, CMSG_DATA(item), sizeof dropped);
        }
        // The kernel's count only grows, and wraps around at 2^32.
        const qint64 lost = quint32(dropped - sockets[i].dropped);
        // Unsigned subtraction carries the difference over the wrap: from 4294967290 to 5 is 11
        // lost.
        sockets[i].dropped = dropped;
        // The kernel stamps arrivals on the real-time clock; only the
        // short wait in the queue is taken from it.
        const qint64 queued = std::max<qint64>(0, microseconds(now) - microseconds(arrival));
        // Read at 5000300 with a stamp of 5000000, it queued for 300; a steady clock at 900000
        // then gives 899700. The lower bound of 0 covers a real-time clock set back in between.
        received->push_back({sockets[i].address, microseconds(arrival),
                             microseconds(steadyNow) - queued, buffer.left(int(size)), lost});
    }
}

// Call it once the queues are empty: a datagram still queued carries an older count than the one
// stored here, and its difference would wrap to a huge number.
std::vector<std::pair<QString, qint64>> UdpListener::lossesSinceLastDatagram()
{
    std::vector<std::pair<QString, qint64>> losses;
    for (Socket &socket : sockets) {
        // The kernel's own count of the socket's drops, the one each
        // datagram carries.
        quint32 memory[SK_MEMINFO_VARS] = {};
        socklen_t size = sizeof memory;
        // The kernel writes back how much it filled in; a shorter answer has no drop entry, and
        // the socket is passed over.
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_MEMINFO, memory, &size) != 0
            || size <= SK_MEMINFO_DROPS * sizeof(quint32))
            continue;
        const qint64 lost = quint32(memory[SK_MEMINFO_DROPS] - socket.dropped);
        // Moved on, so that a second call reports new drops alone.
        socket.dropped = memory[SK_MEMINFO_DROPS];
        if (lost > 0)
            losses.emplace_back(socket.address, lost);
    }
    return losses;
}

} // namespace kvc
