/*
 * Collects socket errors, routes and neighbour entries for each tracked address and lets
 * judgeReach() turn them into a verdict. A device goes through track(), adopt(), sent() for each
 * datagram and release(), while poll() or settle() moves it out of Pending; poll() then leaves it
 * alone. The watch owns the adopted sockets, and the handle that joins these calls is an index
 * into `tracked`.
 */
#include "reachwatch.h"

#include "kerneltables.h"
#include "pacing.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kvc {

// The record of one address. The error flags are set but not cleared, so an error drained in one
// poll still counts in a later one.
struct ReachWatch::Tracked {
    int id = 0;
    QString address;
    std::uint32_t ip = 0; // network byte order
    int socket = -1;
    bool released = false;
    bool routed = false; // `route` has been read
    KernelTables::Route route;
    // Negative means that nothing was sent yet; poll() judges no verdict from evidence until
    // sent() has set it.
    double firstSent = -1.0;
    double lastSent = -1.0;
    bool refused = false;
    bool hostUnreachable = false;
    Reach reach = Reach::Pending;
};

ReachWatch::ReachWatch(std::function<double()> now, bool refusedMeansReached)
    : now(now ? std::move(now) : std::function<double()>(monotonicSeconds)),
      refusedMeansReached(refusedMeansReached),
      tables(std::make_unique<KernelTables>())
{
}

// Defined here, where Tracked and KernelTables are complete types, as destroying the vector and
// the unique_ptr requires.
ReachWatch::~ReachWatch()
{
    for (Tracked &device : tracked)
        closeSocket(device);
}

void ReachWatch::closeSocket(Tracked &device)
{
    if (device.socket >= 0)
        ::close(device.socket);
    // With -1 a second call does nothing; otherwise it could close a descriptor number that the
    // system has since given to another file.
    device.socket = -1;
}

int ReachWatch::track(int id, const QString &address)
{
    // A repeated address keeps the ID it was first tracked with.
    for (std::size_t index = 0; index < tracked.size(); ++index) {
        if (tracked[index].address == address)
            return int(index);
    }
    Tracked device;
    device.id = id;
    device.address = address;
    in_addr parsed{};
    // Text that is no IPv4 address leaves `ip` at 0.
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &parsed) == 1)
        device.ip = parsed.s_addr;
    // Growing the vector may move its elements, so callers hold an index and not a pointer;
    // entries are not removed, which keeps every handle valid.
    tracked.push_back(device);
    return int(tracked.size()) - 1;
}

void ReachWatch::adopt(int handle, int socket)
{
    Tracked &device = tracked.at(handle);
    // Adopting the same socket again must not close it; a different one replaces the old, which is
    // closed here as the watch owns it.
    if (device.socket >= 0 && device.socket != socket)
        ::close(device.socket);
    device.socket = socket;
    device.released = false;
}

void ReachWatch::sent(int handle)
{
    Tracked &device = tracked.at(handle);
    device.lastSent = now();
    if (device.firstSent < 0)
        device.firstSent = device.lastSent;
}

void ReachWatch::noteError(int handle, int error)
{
    Tracked &device = tracked.at(handle);
    // Other errno values are dropped: they leave the verdict to the neighbour table and the quiet
    // time.
    if (error == ECONNREFUSED)
        device.refused = true;
    else if (error == EHOSTUNREACH)
        device.hostUnreachable = true;
}

void ReachWatch::drain(int handle)
{
    Tracked &device = tracked.at(handle);
    if (device.socket < 0)
        return;
    // Each error that came back waits in the socket's error queue; reading
    // it also clears the error the next send would otherwise return.
    for (;;) {
        char data[64];
        char control[512];
        iovec piece{data, sizeof data};
        msghdr message{};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_DONTWAIT makes an empty queue fail at once, which ends the loop. The error itself
        // arrives in the control data, so it does not matter if the returned datagram is cut at 64
        // bytes.
        if (::recvmsg(device.socket, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            break;
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_IP && header->cmsg_type == IP_RECVERR) {
                const auto *error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(header));
                noteError(handle, int(error->ee_errno));
            }
        }
    }
    // A pending error can also stand in SO_ERROR; reading the option clears it.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(device.socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0)
        noteError(handle, error);
}

void ReachWatch::release(int handle)
{
    Tracked &device = tracked.at(handle);
    device.released = true;
    // Without a verdict the socket stays open for late errors, and poll() closes it once it has
    // decided.
    if (device.reach != Reach::Pending)
        closeSocket(device);
}

// Works in two passes: the first gathers errors and routes and finds out whether any device needs
// the neighbour table, so that one read of the table serves all the devices judged in the second.
void ReachWatch::poll(bool final)
{
    const double at = now();
    bool neighboursWanted = false;
    for (std::size_t index = 0; index < tracked.size(); ++index) {
        Tracked &device = tracked[index];
        if (device.reach != Reach::Pending)
            continue;
        drain(int(index));
        if (!device.routed) {
            device.route = tables->route(device.ip);
            device.routed = true;
        }
        if (device.route.kind == ReachRoute::Direct && !device.refused && !device.hostUnreachable)
            neighboursWanted = true;
    }
    if (neighboursWanted && (final || neighboursRead < 0 || at - neighboursRead >= 0.1)) {
        // The time is noted only after a successful read, so a failed one is tried again at the
        // next poll and not 0.1 s later.
        if (tables->readNeighbours())
            neighboursRead = at;
    }
    for (Tracked &device : tracked) {
        if (device.reach != Reach::Pending)
            continue;
        if (device.firstSent < 0) {
            // Nothing went out: there is nothing to judge.
            if (final)
                device.reach = Reach::Unknown;
            continue;
        }
        ReachEvidence evidence;
        evidence.route = device.route.kind;
        evidence.refused = device.refused;
        evidence.hostUnreachable = device.hostUnreachable;
        const KernelTables::Neighbour neighbour = tables->neighbour(device.ip,
                                                                    device.route.interface);
        evidence.neighbour = neighbour.state;
        const double sinceFirst = at - device.firstSent;
        // The table's clock ticks in hundredths of a second.
        evidence.confirmedSinceFirst = neighbour.confirmedAgo >= 0
                                       && neighbour.confirmedAgo <= sinceFirst + 0.02;
        // Reached waits for the last datagram's grace, and for the device to
        // send no more: a device that goes away in the middle of its sequence
        // is told by the errors its later datagrams bring back.
        evidence.quiet = device.released ? at - device.lastSent : 0.0;
        Reach reach = judgeReach(evidence, final);
        if (reach == Reach::Reached && !device.released)
            reach = Reach::Pending;
        // Applied after judgeReach(), so a refusal counts as Reached at once, without waiting for
        // the quiet time.
        if (reach == Reach::Refused && refusedMeansReached)
            reach = Reach::Reached;
        device.reach = reach;
        // A device that is not released may still be sending through this socket; release() closes
        // it later.
        if (reach != Reach::Pending && device.released)
            closeSocket(device);
    }
}

void ReachWatch::settle(double seconds, const std::function<void(double)> &waitUntil,
                        const std::function<bool()> &stop)
{
    const double deadline = now() + seconds;
    for (;;) {
        poll();
        if (!pending() || (stop && stop()))
            break;
        const double at = now();
        if (at >= deadline)
            break;
        // Waits in turns of at most 0.02 s, so that a verdict or `stop` is noticed soon and the
        // last turn ends at the deadline.
        waitUntil(std::min(deadline, at + 0.02));
    }
    // Runs however the loop ended, also after `stop`, so no device is left Pending.
    poll(true);
}

bool ReachWatch::pending() const
{
    return std::any_of(tracked.begin(), tracked.end(),
                       [](const Tracked &device) { return device.reach == Reach::Pending; });
}

std::vector<ReachWatch::Device> ReachWatch::devices() const
{
    std::vector<Device> list;
    list.reserve(tracked.size());
    for (const Tracked &device : tracked)
        list.push_back({device.id, device.address, device.reach});
    return list;
}

Reach ReachWatch::reach(int id) const
{
    for (const Tracked &device : tracked) {
        if (device.id == id)
            return device.reach;
    }
    // An ID that is not tracked looks the same as one still undecided.
    return Reach::Pending;
}

std::vector<int> ReachWatch::unreached() const
{
    std::vector<int> ids;
    for (const Tracked &device : tracked) {
        if (isUnreached(device.reach))
            ids.push_back(device.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace kvc
