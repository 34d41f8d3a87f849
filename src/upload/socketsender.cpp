#include "socketsender.h"

#include "reachwatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvc {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The ID is the address's last number.
int idOf(const QString &address)
{
    return address.mid(address.lastIndexOf(QLatin1Char('.')) + 1).toInt();
}

// A UDP socket connected to `address`:`port` that hears the errors coming
// back for its datagrams; -1 with `error` set when the system refuses.
int connectedSocket(const QString &address, int port, int *error)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &destination.sin_addr) != 1) {
        *error = EINVAL;
        return -1;
    }
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        *error = errno;
        return -1;
    }
    const int on = 1;
    ::setsockopt(socket, SOL_IP, IP_RECVERR, &on, sizeof on);
    if (::connect(socket, reinterpret_cast<sockaddr *>(&destination), sizeof destination) != 0) {
        *error = errno;
        ::close(socket);
        return -1;
    }
    return socket;
}

// Sends one datagram. An error that came back for an earlier datagram is
// returned by this send instead, and this datagram did not go: the error is
// the network's verdict, noted, and the datagram goes again once.
bool sendDatagram(ReachWatch &watch, int handle, int socket, const QByteArray &bytes, int *error)
{
    watch.drain(handle);
    bool again = true;
    for (;;) {
        const ssize_t sent = ::send(socket, bytes.constData(), std::size_t(bytes.size()),
                                    MSG_NOSIGNAL);
        if (sent == ssize_t(bytes.size())) {
            watch.sent(handle);
            return true;
        }
        *error = sent < 0 ? errno : EMSGSIZE;
        if (sent < 0 && errno == EINTR)
            continue;
        if (again && sent < 0 && (errno == ECONNREFUSED || errno == EHOSTUNREACH)) {
            watch.noteError(handle, errno);
            again = false;
            continue;
        }
        return false;
    }
}

class SocketClient : public OscClient
{
public:
    SocketClient(ReachWatch &watch, int handle, const QString &address, int port)
        : watch(watch), handle(handle), address(address), port(port)
    {
    }
    ~SocketClient() override { watch.release(handle); }
    SocketClient(const SocketClient &) = delete;
    SocketClient &operator=(const SocketClient &) = delete;

    bool send(const OscMessage &message, QString *reason) override
    {
        int error = 0;
        // Connected at the first message, as liblo opens its socket then: a
        // missing route is the failure of that send.
        if (socket < 0) {
            socket = connectedSocket(address, port, &error);
            if (socket < 0) {
                *reason = systemText(error);
                return false;
            }
            watch.adopt(handle, socket);
        }
        const QByteArray bytes = oscDatagram(message);
        if (bytes.isEmpty()) {
            *reason = systemText(ENOMEM);
            return false;
        }
        if (!sendDatagram(watch, handle, socket, bytes, &error)) {
            *reason = systemText(error);
            return false;
        }
        return true;
    }

private:
    ReachWatch &watch;
    const int handle;
    const QString address;
    const int port;
    int socket = -1; // the watch's once adopted
};

} // namespace

SocketSender::SocketSender(ReachWatch &watch) : watch(watch) {}

std::unique_ptr<OscClient> SocketSender::client(const QString &address, int port, QString *)
{
    const int handle = watch.track(idOf(address), address);
    return std::make_unique<SocketClient>(watch, handle, address, port);
}

bool sendReachProbe(ReachWatch &watch, int id, const QString &address, QString *reason)
{
    const int handle = watch.track(id, address);
    int error = 0;
    const int socket = connectedSocket(address, ReachProbePort, &error);
    if (socket < 0) {
        *reason = systemText(error);
        watch.release(handle);
        return false;
    }
    watch.adopt(handle, socket);
    const bool sent = sendDatagram(watch, handle, socket, QByteArray(), &error);
    watch.release(handle);
    if (!sent)
        *reason = systemText(error);
    return sent;
}

} // namespace kvc
