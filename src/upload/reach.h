#pragma once

#include <QString>

namespace kvc {

// What the network said about a device, read from the kernel: the errors that
// came back on the socket that sent the device's datagrams and the state of
// its address resolution. Nothing is read back from the device's program, so
// Reached says that the device's network answered, not that the device
// accepted its records.
enum class Reach {
    Pending,  // no verdict yet
    Reached,  // its address resolved and no error came back
    NoAnswer, // address resolution failed: switched off, absent or a wrong address
    Refused,  // port unreachable: the device is there but nothing listens on the port
    Unknown   // the kernel gave no verdict (a routed network, or none in time)
};

// "reached", "no answer", "refused", "unknown".
QString reachWord(Reach reach);
// The word for a JSON document: "reached", "no-answer", "refused", "unknown".
QString reachKey(Reach reach);
// What the verdict means for the user, for the given port.
QString reachMeaning(Reach reach, int port);

// How the kernel routes to a device address.
enum class ReachRoute {
    Direct,  // on a directly connected network: its own address is resolved
    Local,   // an address of this machine (loopback): nothing to resolve
    Gateway, // through a router: any answer would be the router's
    None     // no route, or the route could not be read
};

// The kernel's entry for the device address in its neighbour table.
enum class ReachNeighbour {
    Absent,     // no entry (yet)
    Incomplete, // resolution under way
    Failed,     // resolution failed
    Reachable,  // resolved and confirmed recently
    Stale,      // resolved earlier, not confirmed lately (stale, delay, probe)
    Static      // needs no resolution (permanent, noarp)
};

// Everything known about one device address at one moment.
struct ReachEvidence {
    ReachRoute route = ReachRoute::Direct;
    ReachNeighbour neighbour = ReachNeighbour::Absent;
    bool refused = false;         // ECONNREFUSED came back
    bool hostUnreachable = false; // EHOSTUNREACH came back
    // The neighbour answered resolution after the first datagram went out.
    bool confirmedSinceFirst = false;
    // Seconds since the last datagram; 0 while more are to come.
    double quiet = 0.0;
};

// Seconds an error from a device's network is given to come back after its
// last datagram before silence counts as an answer.
constexpr double ReachGrace = 0.25;

// The longest wait for verdicts after an upload's last message, in seconds:
// the kernel gives up resolving an address 3 s after the first datagram (three
// requests a second apart), and every device's first datagram went out at
// least 0.75 s before its last.
constexpr double ReachSettle = 3.0;

// The verdict for `evidence`: Pending while the kernel may still answer, and
// once `final` is set, Unknown instead of Pending.
Reach judgeReach(const ReachEvidence &evidence, bool final);

// Not reached in a way the user must hear about: NoAnswer or Refused.
bool isUnreached(Reach reach);

} // namespace kvc
