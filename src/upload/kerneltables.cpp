/*
 * Asks the kernel over one netlink socket how an IPv4 address is routed and which neighbours it
 * knows. route() sends a query on each call, whereas readNeighbours() fetches the whole table and
 * neighbour() only looks into that copy, so the table must be read first and again for newer
 * states. Both queries draw on one sequence counter, by which readAnswers() tells their answers
 * from leftovers. Without a usable socket, route() gives a default Route and readNeighbours()
 * returns false.
 */
#include "kerneltables.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace kvc {

namespace {

// Appends at the aligned end of the message and grows nlmsg_len to match; the caller must have
// left room behind the header. With a 4-byte address after an rtmsg, the length goes from 28 to
// 36.
void addAttribute(nlmsghdr *header, int type, const void *data, int length)
{
    auto *attribute = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(header)
                                                 + NLMSG_ALIGN(header->nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = RTA_LENGTH(length);
    std::memcpy(RTA_DATA(attribute), data, length);
    header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// The state is a bit mask, so the first test that matches decides. No bit set gives Absent.
ReachNeighbour neighbourState(int state)
{
    if (state & NUD_FAILED)
        return ReachNeighbour::Failed;
    if (state & NUD_INCOMPLETE)
        return ReachNeighbour::Incomplete;
    if (state & NUD_REACHABLE)
        return ReachNeighbour::Reachable;
    if (state & (NUD_STALE | NUD_DELAY | NUD_PROBE))
        return ReachNeighbour::Stale;
    if (state & (NUD_PERMANENT | NUD_NOARP))
        return ReachNeighbour::Static;
    return ReachNeighbour::Absent;
}

} // namespace

KernelTables::KernelTables()
{
    socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket >= 0) {
        sockaddr_nl local{};
        // The port ID stays 0, which lets the kernel assign a unique one.
        local.nl_family = AF_NETLINK;
        if (::bind(socket, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            ::close(socket);
            // From here on -1 makes request() fail and keeps the destructor from closing the
            // descriptor again.
            socket = -1;
        }
    }
}

KernelTables::~KernelTables()
{
    if (socket >= 0)
        ::close(socket);
}

bool KernelTables::request(const void *message, std::size_t size)
{
    if (socket < 0)
        return false;
    sockaddr_nl kernel{};
    // Port ID 0 as the destination is the kernel itself.
    kernel.nl_family = AF_NETLINK;
    return ::sendto(socket, message, size, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
           == ssize_t(size);
}

namespace {

// Reads the answers to request `sequence` until the last one, handing each
// message to `take`. False on an error answer or a failed read.
bool readAnswers(int socket, std::uint32_t sequence, bool dump,
                 const std::function<void(const nlmsghdr *)> &take)
{
    // A dump comes as several datagrams, each with one or more whole messages, hence a loop over
    // reads and one over messages.
    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t size = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            return false;
        int left = int(size);
        for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer.data());
             NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
            // route() stops at its first answer, so something may still be queued when the next
            // request goes out; without this check it would be taken for the new answer.
            if (header->nlmsg_seq != sequence)
                continue; // a late answer to an earlier request
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
                // An error code of 0 is an acknowledgement: success, though nothing was handed to
                // `take`.
                return error->error == 0;
            }
            take(header);
            // A single answer has no closing NLMSG_DONE, so waiting for one would block in recv().
            if (!dump)
                return true;
        }
    }
}

} // namespace

KernelTables::Route KernelTables::route(std::uint32_t address)
{
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } message{};
    message.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    message.header.nlmsg_type = RTM_GETROUTE;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++sequence;
    message.route.rtm_family = AF_INET;
    // All 32 bits count: the route for this one host is wanted. The address is copied as it is, so
    // it must be in network byte order.
    message.route.rtm_dst_len = 32;
    addAttribute(&message.header, RTA_DST, &address, sizeof address);

    Route found;
    if (!request(&message, message.header.nlmsg_len))
        return found;
    const bool ok = readAnswers(socket, sequence, false, [&found](const nlmsghdr *header) {
        if (header->nlmsg_type != RTM_NEWROUTE)
            return;
        const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(header));
        // Attributes come in no promised order, so the kind is settled only after all have been
        // seen.
        bool gateway = false;
        int length = int(RTM_PAYLOAD(header));
        for (const rtattr *attribute = RTM_RTA(route); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_GATEWAY || attribute->rta_type == RTA_VIA
                || attribute->rta_type == RTA_MULTIPATH)
                gateway = true;
            else if (attribute->rta_type == RTA_OIF)
                std::memcpy(&found.interface, RTA_DATA(attribute), sizeof found.interface);
        }
        // Other types, such as unreachable or blackhole routes, leave the kind at its default.
        if (route->rtm_type == RTN_LOCAL)
            found.kind = ReachRoute::Local;
        else if (route->rtm_type == RTN_UNICAST)
            found.kind = gateway ? ReachRoute::Gateway : ReachRoute::Direct;
    });
    // An error answer, as for an address without a route, gives a default Route.
    if (!ok)
        return Route();
    return found;
}

bool KernelTables::readNeighbours()
{
    struct {
        nlmsghdr header;
        ndmsg neighbour;
    } message{};
    message.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    message.header.nlmsg_type = RTM_GETNEIGH;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = ++sequence;
    message.neighbour.ndm_family = AF_INET;
    if (!request(&message, message.header.nlmsg_len))
        return false;

    // The kernel gives the age in clock ticks: at 100 per second, 250 ticks are 2.5 seconds.
    static const double tick = double(::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100);
    // Filled apart from the member, so a dump that fails halfway leaves the previous table intact.
    std::map<std::pair<int, std::uint32_t>, Neighbour> read;
    const bool ok = readAnswers(socket, sequence, true, [&read](const nlmsghdr *header) {
        if (header->nlmsg_type != RTM_NEWNEIGH)
            return;
        const auto *entry = static_cast<const ndmsg *>(NLMSG_DATA(header));
        if (entry->ndm_family != AF_INET)
            return;
        std::uint32_t address = 0;
        bool hasAddress = false;
        Neighbour neighbour;
        neighbour.state = neighbourState(entry->ndm_state);
        // What remains for attributes once both headers are taken off; RTA_NEXT counts it down and
        // RTA_OK ends the loop by it.
        int length = int(header->nlmsg_len) - int(NLMSG_LENGTH(sizeof(ndmsg)));
        for (auto *attribute = reinterpret_cast<const rtattr *>(
                 reinterpret_cast<const char *>(entry) + NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == sizeof address) {
                std::memcpy(&address, RTA_DATA(attribute), sizeof address);
                hasAddress = true;
            } else if (attribute->rta_type == NDA_CACHEINFO
                       && RTA_PAYLOAD(attribute) >= sizeof(nda_cacheinfo)) {
                nda_cacheinfo info{};
                std::memcpy(&info, RTA_DATA(attribute), sizeof info);
                neighbour.confirmedAgo = info.ndm_confirmed / tick;
            }
        }
        // An entry without an IPv4 destination has no key to be found by and is dropped.
        if (hasAddress)
            read[{entry->ndm_ifindex, address}] = neighbour;
    });
    if (!ok)
        return false;
    neighbours = std::move(read);
    return true;
}

KernelTables::Neighbour KernelTables::neighbour(std::uint32_t address, int interface) const
{
    // The interface is part of the key because the same address can be a neighbour on several
    // links. An unknown pair gives a default Neighbour.
    const auto found = neighbours.find({interface, address});
    return found == neighbours.end() ? Neighbour() : found->second;
}

} // namespace kvc
