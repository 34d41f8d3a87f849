/*
 * Sends OSC messages through liblo. `LibloSender::client` makes the address and hands it to a
 * `LibloClient`, which owns it, builds a fresh liblo message for each send and turns failures into
 * readable text.
 */
#include "sender.h"

#include <lo/lo.h>

#include <cerrno>
#include <cstring>

namespace kvc {

namespace {

QString systemText(const char *text)
{
    return QString::fromLocal8Bit(text ? text : "unknown error");
}

class LibloClient : public OscClient
{
public:
    explicit LibloClient(lo_address address) : address(address) {}
    ~LibloClient() override { lo_address_free(address); }
    LibloClient(const LibloClient &) = delete;
    LibloClient &operator=(const LibloClient &) = delete;

    // `reason` must point to a string; it is written only on failure.
    bool send(const OscMessage &message, QString *reason) override
    {
        lo_message built = lo_message_new();
        if (!built) {
            *reason = systemText(std::strerror(ENOMEM));
            return false;
        }
        for (std::int32_t value : message.args)
            lo_message_add_int32(built, value);
        const int sent = lo_send_message(address, message.path.constData(), built);
        // Freed before the result is looked at, so both ways out let it go; the error text comes
        // from the address, not the message.
        lo_message_free(built);
        if (sent < 0) {
            *reason = systemText(lo_address_errstr(address));
            return false;
        }
        return true;
    }

private:
    lo_address address;
};

} // namespace

std::unique_ptr<OscClient> LibloSender::client(const QString &address, int port, QString *reason)
{
    lo_address created = lo_address_new(address.toLatin1().constData(),
                                        QByteArray::number(port).constData());
    // `errno` may still be 0 here, which would read as a success, so ENOMEM is used instead.
    if (!created) {
        *reason = systemText(std::strerror(errno ? errno : ENOMEM));
        return nullptr;
    }
    return std::make_unique<LibloClient>(created);
}

} // namespace kvc
