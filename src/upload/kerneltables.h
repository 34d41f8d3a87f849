#pragma once

#include "reach.h"

#include <cstdint>
#include <map>
#include <utility>

namespace kvc {

// What the kernel's routing and neighbour tables say about IPv4 addresses,
// read over rtnetlink. Reading these tables needs no privilege and changes
// nothing.
class KernelTables
{
public:
    KernelTables();
    ~KernelTables();
    KernelTables(const KernelTables &) = delete;
    KernelTables &operator=(const KernelTables &) = delete;

    struct Route {
        ReachRoute kind = ReachRoute::None;
        int interface = 0; // the outgoing interface's index
    };
    struct Neighbour {
        ReachNeighbour state = ReachNeighbour::Absent;
        double confirmedAgo = -1.0; // seconds since its last confirmation; < 0 unknown
    };

    // How the kernel routes to `address` (in network byte order).
    Route route(std::uint32_t address);
    // Reads the whole IPv4 neighbour table afresh. False when it cannot be read.
    bool readNeighbours();
    // The entry as last read, for `address` (network byte order) on `interface`.
    Neighbour neighbour(std::uint32_t address, int interface) const;

private:
    bool request(const void *message, std::size_t size);

    int socket = -1;
    std::uint32_t sequence = 0;
    std::map<std::pair<int, std::uint32_t>, Neighbour> neighbours;
};

} // namespace kvc
