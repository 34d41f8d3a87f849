#pragma once

#include "sender.h"

namespace kvc {

class ReachWatch;

// Sends each device's datagrams through a UDP socket of its own, connected to
// the device's address, so that the errors the network sends back for them
// (port unreachable, a failed address resolution) come to that socket; the
// watch reads them. The bytes are liblo's, the datagrams the same as
// LibloSender's, and none is added: a send that returns an error left over
// from an earlier datagram notes it and sends the same datagram again.
class SocketSender : public OscSender
{
public:
    explicit SocketSender(ReachWatch &watch);
    std::unique_ptr<OscClient> client(const QString &address, int port, QString *reason) override;

private:
    ReachWatch &watch;
};

// Makes the kernel resolve `address` for a check, without sending anything to
// the devices' port: one empty UDP datagram to the discard port 9, through a
// connected socket that the watch then reads. False with `reason` when the
// system refuses it.
constexpr int ReachProbePort = 9;
bool sendReachProbe(ReachWatch &watch, int id, const QString &address, QString *reason);

} // namespace kvc
