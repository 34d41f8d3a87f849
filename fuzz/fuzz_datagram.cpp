// The device's datagram reader on any bytes: never a crash, and a verdict
// that holds together: a fault named for every refusal, and for every
// message an address, its type tags, and one argument per tag.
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
    if (!decoded.fault.isEmpty() || !decoded.path.startsWith('/') || !decoded.tags.startsWith(','))
        std::abort();
    const int arguments = decoded.tags.size() - 1;
    if (decoded.arguments.size() != arguments)
        std::abort();
    if (!decoded.ints.empty() && int(decoded.ints.size()) != arguments)
        std::abort();
    // A message is never longer than the datagram that held it.
    if (decoded.path.size() + decoded.tags.size() > bytes.size())
        std::abort();
    return 0;
}
