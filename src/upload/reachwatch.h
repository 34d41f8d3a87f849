#pragma once

#include "reach.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kvc {

class KernelTables;

// Gathers the network's verdict on each device of an upload (or a check)
// from the connected UDP sockets that sent the device's own datagrams and
// from the kernel's neighbour table. It sends nothing itself.
//
// What holds:
// 1. A device's socket stays open after its last datagram until its verdict
//    is in, or until settle() ends, so that errors that come back late (a
//    failed resolution takes 3 s) still reach it.
// 2. NoAnswer and Refused are kept once seen; Reached is given only after
//    the device's last datagram had ReachGrace seconds for an error to come
//    back.
// 3. An address that is routed through a gateway is Unknown: an error from a
//    router says nothing certain about the device.
class ReachWatch
{
public:
    // `refusedMeansReached`: for a check that sends to a port where nothing
    // is expected to listen, port unreachable proves the device is there.
    explicit ReachWatch(std::function<double()> now = {}, bool refusedMeansReached = false);
    ~ReachWatch();
    ReachWatch(const ReachWatch &) = delete;
    ReachWatch &operator=(const ReachWatch &) = delete;

    // A device to watch, by its ID and numeric address. Returns its handle.
    // The same address twice gives the same handle.
    int track(int id, const QString &address);
    // The connected socket that sends its datagrams; the watch closes it.
    void adopt(int handle, int socket);
    // One of its datagrams went out.
    void sent(int handle);
    // An errno that a send, or the socket, returned for it.
    void noteError(int handle, int error);
    // Reads the errors waiting on its socket.
    void drain(int handle);
    // It sends no more; its socket closes once its verdict is in.
    void release(int handle);

    // Decides what can be decided now. Reads the neighbour table at most ten
    // times a second unless `final`, which turns what is undecided into
    // Unknown.
    void poll(bool final = false);
    // Waits, by `waitUntil`, until every verdict is in or `seconds` have
    // passed, then decides the rest. `stop`, optional, ends the wait early.
    void settle(double seconds, const std::function<void(double deadline)> &waitUntil,
                const std::function<bool()> &stop = {});

    bool pending() const;

    struct Device {
        int id = 0;
        QString address;
        Reach reach = Reach::Pending;
    };
    // In the order the devices were first tracked.
    std::vector<Device> devices() const;
    Reach reach(int id) const;
    // IDs of the devices whose verdict is NoAnswer or Refused, ascending.
    std::vector<int> unreached() const;

private:
    struct Tracked;
    void closeSocket(Tracked &tracked);

    std::function<double()> now;
    bool refusedMeansReached = false;
    std::vector<Tracked> tracked;
    std::unique_ptr<KernelTables> tables;
    double neighboursRead = -1.0;
};

} // namespace kvc
