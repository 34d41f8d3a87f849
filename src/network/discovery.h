#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kvc {

// The machine's interfaces as the system lists them: each with its name and
// its IPv4 address texts (dotted decimal) in the system's order.
using InterfaceList = std::vector<std::pair<QString, QStringList>>;

// The local addresses offered for selection: the first IPv4 address of every
// interface, in interface order, except an interface whose first address is
// exactly "127.0.0.1". Other loopback addresses (127.0.1.1) stay, and so do
// duplicates; netmasks play no part.
QStringList discoverAddresses(const InterfaceList &interfaces);

// The address up to and including its last dot: 192.168.1.37 gives 192.168.1.
// Devices are addressed as this prefix followed by their ID, whatever the
// interface's real netmask.
QString networkPrefix(const QString &address);

// The status line for a selected address:
// "NETWORK 192.168.1.0   IP 192.168.1.37    ".
QString statusLineText(const QString &address);

// The status line when no interface gave an address.
QString noNetworkStatusText();

// The IP submenu entry for an address: "192.168.1.37 (192.168.1.0)".
QString ipEntryText(const QString &address);

} // namespace kvc
