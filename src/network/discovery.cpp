#include "discovery.h"

namespace kvc {

QStringList discoverAddresses(const InterfaceList &interfaces)
{
    QStringList ips;
    for (const auto &interface : interfaces) {
        const QStringList &addresses = interface.second;
        if (addresses.isEmpty())
            continue;
        // Only the whole text counts as the loopback to leave out: a host
        // name mapped to 127.0.1.1 still shows up, as the user may want it.
        if (addresses.first() != QLatin1String("127.0.0.1"))
            ips.append(addresses.first());
    }
    return ips;
}

QString networkPrefix(const QString &address)
{
    return address.left(address.lastIndexOf(QLatin1Char('.')) + 1);
}

QString statusLineText(const QString &address)
{
    return QLatin1String("NETWORK ") + networkPrefix(address) + QLatin1String("0 ")
           + QLatin1String("  IP ") + address + QLatin1String("    ");
}

QString noNetworkStatusText()
{
    return QStringLiteral("NETWORK none   IP none (no IPv4 network found)    ");
}

QString ipEntryText(const QString &address)
{
    return address + QLatin1String(" (") + networkPrefix(address) + QLatin1String("0)");
}

} // namespace kvc
