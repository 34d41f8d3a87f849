#pragma once

// What tests that send need: a sender that refuses any destination outside
// 127.0.0.0/8 before liblo sees it, and receivers that stand in for devices.

#include "address.h"
#include "sender.h"
#include "socketsender.h"

#include <QHostAddress>
#include <QStringList>
#include <QUdpSocket>

#include <initializer_list>
#include <map>
#include <memory>

// Everything a test sends stays on this machine: 127.0.0.0/8 is loopback as
// a whole, and any other destination ends the test at once.
class LoopbackOnlySender : public kvc::OscSender
{
public:
    std::unique_ptr<kvc::OscClient> client(const QString &address, int port,
                                           QString *reason) override
    {
        if (!address.startsWith(QLatin1String("127.")))
            qFatal("refusing to send to %s outside the loopback network", qPrintable(address));
        return liblo.client(address, port, reason);
    }

private:
    kvc::LibloSender liblo;
};

// Check Devices' probe (an empty datagram to port 9), on loopback only.
inline bool loopbackOnlyProbe(kvc::ReachWatch &watch, int id, const QString &address,
                              QString *reason)
{
    if (!address.startsWith(QLatin1String("127.")))
        qFatal("refusing to probe %s outside the loopback network", qPrintable(address));
    return kvc::sendReachProbe(watch, id, address, reason);
}

// What device N would receive: a UDP socket on <prefix>N:12000, where the
// prefix is a loopback network such as 127.0.0.
class Devices
{
public:
    explicit Devices(const QString &prefix = QStringLiteral("127.0.0.")) : prefix(prefix) {}

    bool listen(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            auto socket = std::make_unique<QUdpSocket>();
            const QHostAddress address(prefix + QString::number(id));
            if (!socket->bind(address, kvc::UploadPort, QUdpSocket::DontShareAddress)) {
                qWarning("cannot listen on %s:%d: %s", qPrintable(address.toString()),
                         kvc::UploadPort, qPrintable(socket->errorString()));
                return false;
            }
            sockets[id] = std::move(socket);
        }
        return true;
    }

    // The datagrams device `id` got, in arrival order, as hex.
    QStringList received(int id)
    {
        QStringList datagrams;
        QUdpSocket &socket = *sockets.at(id);
        while (socket.hasPendingDatagrams() || socket.waitForReadyRead(50)) {
            QByteArray bytes(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(bytes.data(), bytes.size());
            datagrams << QString::fromLatin1(bytes.toHex());
        }
        return datagrams;
    }

private:
    QString prefix;
    std::map<int, std::unique_ptr<QUdpSocket>> sockets;
};
