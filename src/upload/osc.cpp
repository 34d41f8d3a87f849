/*
 * Builds the device messages as plain path-and-integer values and turns them into wire bytes or
 * console text on request. The values hold no liblo object, so they can be copied and compared
 * freely; oscDatagram() makes a temporary liblo message and frees it before returning.
 */
#include "osc.h"

#include <lo/lo.h>

#include <memory>

namespace kvc {

namespace {

template <std::size_t N>
OscMessage recordMessage(const char *path, const std::array<int, N> &record)
{
    OscMessage message{path, {}};
    message.args.assign(record.begin(), record.end());
    return message;
}

struct MessageFree {
    void operator()(lo_message message) const { lo_message_free(message); }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree>;

} // namespace

OscMessage initprogMessage()
{
    return {"/initprog", {0}};
}
OscMessage sendMessage(const SendRecord &record)
{
    return recordMessage("/send", record);
}
OscMessage receiveMessage(const ReceiveRecord &record)
{
    return recordMessage("/receive", record);
}
OscMessage commitMessage()
{
    return {"/commit", {0}};
}
OscMessage endprogMessage()
{
    return {"/endprog", {0}};
}

QByteArray oscDatagram(const OscMessage &message)
{
    MessagePtr built(lo_message_new());
    // A failed allocation gives an empty array, which no built message can give, as its path alone
    // takes bytes.
    if (!built)
        return {};
    for (std::int32_t value : message.args)
        lo_message_add_int32(built.get(), value);
    const char *path = message.path.constData();
    // lo_message_serialise() doesn't check the buffer's room, so the length must come from the
    // same path: "/commit" with one integer takes 8 + 4 + 4 = 16 bytes.
    QByteArray bytes(int(lo_message_length(built.get(), path)), '\0');
    std::size_t size = 0;
    lo_message_serialise(built.get(), path, bytes.data(), &size);
    bytes.truncate(int(size));
    return bytes;
}

QString messageText(const OscMessage &message)
{
    QString text = QString::fromLatin1(message.path);
    for (std::int32_t value : message.args)
        text += QLatin1Char(' ') + QString::number(value);
    return text;
}

} // namespace kvc
