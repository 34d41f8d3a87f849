/*
 * Checks how IPv4 addresses are picked from an interface list and how an address becomes a network
 * prefix and the texts shown for it. The list and text tests use fixed input, so they give the
 * same result on every machine. The last test alone reads the machine's real interfaces and holds
 * them against what Qt reports. The tests share no state and can run in any order.
 */
#include "discovery.h"
#include "systeminterfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QtTest>

using kvc::InterfaceList;

// The data table stores its cells as QVariant, so the type must be declared here, ahead of its use
// as a column in addresses_data().
Q_DECLARE_METATYPE(InterfaceList)

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void prefixAndTexts_data();
    void prefixAndTexts();
    void noNetworkStatusSaysSo();
    void systemListIsInSystemOrder();
};

void TestDiscovery::addresses_data()
{
    QTest::addColumn<InterfaceList>("interfaces");
    QTest::addColumn<QStringList>("ips");

    QTest::newRow("loopback and ethernet")
        << InterfaceList{{"lo", {"127.0.0.1"}}, {"eth0", {"192.168.1.37"}}}
        << QStringList{"192.168.1.37"};
    // eth1 stands before eth0 in input and result, so sorting by name would fail this row.
    QTest::newRow("two interfaces keep the system's order")
        << InterfaceList{{"eth1", {"10.1.2.3"}}, {"eth0", {"192.168.1.37"}}}
        << QStringList{"10.1.2.3", "192.168.1.37"};
    QTest::newRow("another loopback address is listed")
        << InterfaceList{{"lo", {"127.0.0.1"}}, {"lo:1", {"127.0.1.1"}}}
        << QStringList{"127.0.1.1"};
    QTest::newRow("loopback first hides the interface's further addresses")
        << InterfaceList{{"lo", {"127.0.0.1", "10.9.8.7"}}, {"eth0", {"172.16.0.4"}}}
        << QStringList{"172.16.0.4"};
    QTest::newRow("loopback second is still listed as the first is not loopback")
        << InterfaceList{{"eth0", {"192.168.1.37", "127.0.0.1"}}} << QStringList{"192.168.1.37"};
    // An interface without IPv4 comes as an empty list, which must be passed over before a first
    // element is read.
    QTest::newRow("interface with IPv6 addresses only")
        << InterfaceList{{"wg0", {}}, {"eth0", {"192.168.1.37"}}} << QStringList{"192.168.1.37"};
    QTest::newRow("only the first of two IPv4 addresses")
        << InterfaceList{{"eth0", {"192.168.1.37", "192.168.2.4"}}} << QStringList{"192.168.1.37"};
    QTest::newRow("the same address first on two interfaces is listed twice")
        << InterfaceList{{"br0", {"10.0.0.5"}}, {"eth0", {"10.0.0.5"}}}
        << QStringList{"10.0.0.5", "10.0.0.5"};
    QTest::newRow("no address at all")
        << InterfaceList{{"lo", {"127.0.0.1"}}, {"wg0", {}}} << QStringList{};
    QTest::newRow("no interface at all") << InterfaceList{} << QStringList{};
}

void TestDiscovery::addresses()
{
    QFETCH(InterfaceList, interfaces);
    QFETCH(QStringList, ips);
    QCOMPARE(kvc::discoverAddresses(interfaces), ips);
}

// The prefix keeps its final dot, so that a device number can be put straight behind it. The
// blanks at the end of the status are part of the expected text.
void TestDiscovery::prefixAndTexts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("entry");

    QTest::newRow("home network") << "192.168.1.37"
                                  << "192.168.1."
                                  << "NETWORK 192.168.1.0   IP 192.168.1.37    "
                                  << "192.168.1.37 (192.168.1.0)";
    // The netmask plays no part: a /8 network still gets a three-number prefix.
    QTest::newRow("wide netmask") << "10.0.0.5"
                                  << "10.0.0."
                                  << "NETWORK 10.0.0.0   IP 10.0.0.5    "
                                  << "10.0.0.5 (10.0.0.0)";
    QTest::newRow("second of two interfaces") << "10.1.2.3"
                                              << "10.1.2."
                                              << "NETWORK 10.1.2.0   IP 10.1.2.3    "
                                              << "10.1.2.3 (10.1.2.0)";
}

void TestDiscovery::prefixAndTexts()
{
    QFETCH(QString, address);
    QFETCH(QString, prefix);
    QFETCH(QString, status);
    QFETCH(QString, entry);
    QCOMPARE(kvc::networkPrefix(address), prefix);
    QCOMPARE(kvc::statusLineText(address), status);
    QCOMPARE(kvc::ipEntryText(address), entry);
}

void TestDiscovery::noNetworkStatusSaysSo()
{
    QCOMPARE(kvc::noNetworkStatusText(),
             QStringLiteral("NETWORK none   IP none (no IPv4 network found)    "));
}

// Interfaces without an IPv4 address must appear too, with an empty list, because the names are
// compared with all that Qt reports. The machine needs at least one interface.
void TestDiscovery::systemListIsInSystemOrder()
{
    const InterfaceList interfaces = kvc::systemInterfaces();
    QStringList names;
    for (const auto &interface : interfaces) {
        names << interface.first;
        for (const QString &text : interface.second) {
            const QHostAddress address(text);
            QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
            // The round trip through QHostAddress shows that the text is a bare address in its
            // usual spelling.
            QCOMPARE(address.toString(), text);
        }
    }
    QStringList systemNames;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : all)
        systemNames << interface.name();
    QVERIFY(!names.isEmpty());
    QCOMPARE(names, systemNames);
}

QTEST_APPLESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
