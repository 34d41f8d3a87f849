#include "udplistener.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

// The listener's socket layer on the loopback network: a burst larger than
// the receive buffer is counted, datagram by datagram, not lost in silence.

class TestUdpListener : public QObject
{
    Q_OBJECT

private slots:
    void burstLossesAreCounted();
    void lossesAreToldByTheNextDatagram();
};

void TestUdpListener::burstLossesAreCounted()
{
    const QString address = QStringLiteral("127.0.0.3");
    QVERIFY(QHostAddress(address).isLoopback());
    kvc::UdpListener listener;
    QString error;
    QVERIFY2(listener.bind(address, 12000, &error), qPrintable(error));

    // Sent while nobody reads: far more than any receive buffer holds.
    QUdpSocket sender;
    const QByteArray datagram = QByteArray::fromHex("2f636f6d6d6974002c69000000000000");
    constexpr int Burst = 200000;
    int sent = 0;
    for (int i = 0; i < Burst; ++i) {
        if (sender.writeDatagram(datagram, QHostAddress(address), 12000) == datagram.size())
            ++sent;
    }
    QVERIFY(sent > Burst / 2);

    qint64 received = 0;
    qint64 lost = 0;
    std::vector<kvc::UdpListener::Datagram> datagrams;
    while (listener.wait(200, &datagrams) == kvc::UdpListener::Outcome::Received) {
        for (const auto &one : datagrams) {
            QCOMPARE(one.address, address);
            QCOMPARE(one.bytes, datagram);
            received += 1;
            lost += one.lostBefore;
        }
    }
    // The losses after the last datagram in the queue are told by the next
    // one, or asked for when listening ends.
    const auto late = listener.lossesSinceLastDatagram();
    QCOMPARE(int(late.size()), 1);
    QCOMPARE(late.front().first, address);
    lost += late.front().second;
    qInfo("%d sent, %lld received, %lld counted as lost", sent, received, lost);
    QVERIFY(lost > 0);
    QCOMPARE(received + lost, qint64(sent));
    QVERIFY(listener.lossesSinceLastDatagram().empty());

    // Once the queue is read, nothing more is lost.
    QCOMPARE(sender.writeDatagram(datagram, QHostAddress(address), 12000), qint64(datagram.size()));
    QCOMPARE(listener.wait(5000, &datagrams), kvc::UdpListener::Outcome::Received);
    QCOMPARE(int(datagrams.size()), 1);
    QCOMPARE(datagrams.front().lostBefore, qint64(0));
}

void TestUdpListener::lossesAreToldByTheNextDatagram()
{
    // A burst that fills the queue, then one datagram after it was read:
    // that one tells how many the burst lost.
    const QString address = QStringLiteral("127.0.0.3");
    kvc::UdpListener listener;
    QString error;
    QVERIFY2(listener.bind(address, 12000, &error), qPrintable(error));
    QUdpSocket sender;
    const QByteArray datagram = QByteArray::fromHex("2f636f6d6d6974002c69000000000000");
    int sent = 0;
    for (int i = 0; i < 200000; ++i)
        sent += sender.writeDatagram(datagram, QHostAddress(address), 12000) == datagram.size();
    qint64 received = 0;
    std::vector<kvc::UdpListener::Datagram> datagrams;
    while (listener.wait(200, &datagrams) == kvc::UdpListener::Outcome::Received)
        received += qint64(datagrams.size());
    QCOMPARE(sender.writeDatagram(datagram, QHostAddress(address), 12000), qint64(datagram.size()));
    QCOMPARE(listener.wait(5000, &datagrams), kvc::UdpListener::Outcome::Received);
    QCOMPARE(int(datagrams.size()), 1);
    QVERIFY(datagrams.front().lostBefore > 0);
    QCOMPARE(received + datagrams.front().lostBefore, qint64(sent));
    QVERIFY(listener.lossesSinceLastDatagram().empty());
}

QTEST_GUILESS_MAIN(TestUdpListener)
#include "tst_udplistener.moc"
