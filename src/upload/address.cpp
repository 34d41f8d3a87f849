#include "address.h"

#include <QRegularExpression>

#include <arpa/inet.h>

namespace kvc {

bool isNetworkPrefix(const QString &prefix)
{
    // ASCII digits only: the text becomes part of an address for the system.
    static const QRegularExpression pattern(
        QStringLiteral("^(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.$"));
    const QRegularExpressionMatch match = pattern.match(prefix);
    if (!match.hasMatch())
        return false;
    for (int group = 1; group <= 3; ++group) {
        if (match.captured(group).toInt() > 255)
            return false;
    }
    return true;
}

QString deviceAddressText(const QString &prefix, int id)
{
    return prefix + QString::number(id);
}

QString checkedDeviceAddress(const QString &prefix, int id)
{
    if (!isDeviceId(id) || !isNetworkPrefix(prefix))
        return {};
    const QString address = deviceAddressText(prefix, id);
    // liblo would take a host name, or a loose form such as "127.1", and
    // resolve it with a blocking lookup on every send; only a text the
    // system reads as exactly four numbers goes through.
    in_addr parsed{};
    if (inet_pton(AF_INET, address.toLatin1().constData(), &parsed) != 1)
        return {};
    return address;
}

} // namespace kvc
