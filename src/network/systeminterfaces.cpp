#include "systeminterfaces.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

namespace kvc {

InterfaceList systemInterfaces()
{
    InterfaceList interfaces;
    try {
        const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &interface : all) {
            if (!interface.isValid())
                continue;
            QStringList ipv4;
            const QList<QNetworkAddressEntry> entries = interface.addressEntries();
            for (const QNetworkAddressEntry &entry : entries) {
                const QHostAddress address = entry.ip();
                if (address.protocol() == QAbstractSocket::IPv4Protocol)
                    ipv4.append(address.toString());
            }
            interfaces.emplace_back(interface.name(), ipv4);
        }
    } catch (...) {
        // Running out of memory while listing interfaces is no reason to
        // keep the window from coming up: it simply offers no network.
        return {};
    }
    return interfaces;
}

} // namespace kvc
