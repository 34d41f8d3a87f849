// The device's datagram reader on any bytes: never a crash, and a verdict
// that holds together: a fault named for every refusal, and for every
// message its type tags, the arguments shown, and one int per tag when all are ints.
#include "datagram.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const kvc::DecodedDatagram decoded = kvc::decodeDatagram(bytes);
    if (!decoded.ok) {
        if (decoded.fault.isEmpty())
            std::abort();
        return 0;
    }
    // liblo takes any address, "/" or not, even an empty one; what a device
    // makes of it is the follower's business. The type tags begin with their comma.
    if (!decoded.fault.isEmpty() || !decoded.tags.startsWith(','))
        std::abort();
    const int arguments = decoded.tags.size() - 1;
    // The shown arguments stop after the first ones of a long message.
    if (decoded.arguments.isEmpty() != (arguments == 0) || decoded.arguments.size() > arguments)
        std::abort();
    if (!decoded.ints.empty() && int(decoded.ints.size()) != arguments)
        std::abort();
    // A message is never longer than the datagram that held it.
    if (decoded.path.size() + decoded.tags.size() > bytes.size())
        std::abort();
    return 0;
}
