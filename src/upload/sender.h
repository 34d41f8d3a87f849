#pragma once

#include "osc.h"

#include <QString>

#include <memory>

namespace kvc {

// The OSC client of one device: created when the device's turn begins and
// dropped when its sequence ends.
class OscClient
{
public:
    virtual ~OscClient() = default;
    // Sends one message as one datagram. On failure returns false and sets
    // `reason` to the system's description.
    virtual bool send(const OscMessage &message, QString *reason) = 0;
};

// Makes the clients; the upload asks for one per device.
class OscSender
{
public:
    virtual ~OscSender() = default;
    // `address` is a checked numeric IPv4 address. Returns null and sets
    // `reason` when no client can be made.
    virtual std::unique_ptr<OscClient> client(const QString &address, int port,
                                              QString *reason) = 0;
};

// Sends through liblo over UDP. No server is ever created, so each client
// sends from a socket of its own, closed when the client goes.
class LibloSender : public OscSender
{
public:
    std::unique_ptr<OscClient> client(const QString &address, int port, QString *reason) override;
};

} // namespace kvc
