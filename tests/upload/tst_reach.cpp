// The verdict rules as a table, the texts the user reads, and the watch over
// real sockets on loopback addresses, where port unreachable comes back at
// once.

#include "pacing.h"
#include "reach.h"
#include "reachcheck.h"
#include "reachreport.h"
#include "reachwatch.h"
#include "socketsender.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

#include <thread>

using kvc::Reach;
using kvc::ReachNeighbour;
using kvc::ReachRoute;

// QTest::addColumn and QFETCH keep the values in QVariants, which need the types declared as
// metatypes. The declarations must stand at global scope and ahead of the first use.
Q_DECLARE_METATYPE(kvc::Reach)
Q_DECLARE_METATYPE(kvc::ReachRoute)
Q_DECLARE_METATYPE(kvc::ReachNeighbour)

class TestReach : public QObject
{
    Q_OBJECT

private slots:
    void judge_data();
    void judge();
    void texts();
    void message();
    void checkMessage_data();
    void checkMessage();
    void checkOnLoopback();
    void checkEndsAtItsWait();
    void loopbackVerdicts();
    void errorLeftOverIsNoLostDatagram();
};

void TestReach::judge_data()
{
    QTest::addColumn<ReachRoute>("route");
    QTest::addColumn<ReachNeighbour>("neighbour");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("hostUnreachable");
    QTest::addColumn<bool>("confirmed");
    // Seconds without any news, as a bare number, so the rows need no real waiting.
    QTest::addColumn<double>("quiet");
    QTest::addColumn<Reach>("early"); // while the wait goes on
    QTest::addColumn<Reach>("final"); // once it ends

    const auto D = ReachRoute::Direct;
    // 0.3 s of quiet is enough for a verdict while 0.1 s in the next row is not, so the limit lies
    // between the two.
    QTest::newRow("resolved, quiet") << D << ReachNeighbour::Reachable << false << false << true
                                     << 0.3 << Reach::Reached << Reach::Reached;
    // The device resolved, but a port unreachable could still be on its way. If the wait ends this
    // early, the answer is Unknown rather than a guess at Reached.
    QTest::newRow("resolved, an error may still come")
        << D << ReachNeighbour::Reachable << false << false << true << 0.1 << Reach::Pending
        << Reach::Unknown;
    // A refusal is proof in itself and needs no quiet time, hence 0.0.
    QTest::newRow("port unreachable") << D << ReachNeighbour::Reachable << true << false << true
                                      << 0.0 << Reach::Refused << Reach::Refused;
    // The socket's error decides at once, although the neighbour table still says Incomplete.
    QTest::newRow("resolution failed, by the socket")
        << D << ReachNeighbour::Incomplete << false << true << false << 0.0 << Reach::NoAnswer
        << Reach::NoAnswer;
    // The opposite case: no error came from the socket, and the failed table entry is enough
    // alone.
    QTest::newRow("resolution failed, by the table")
        << D << ReachNeighbour::Failed << false << false << false << 2.0 << Reach::NoAnswer
        << Reach::NoAnswer;
    // Quiet alone proves nothing. Without a resolved neighbour even 2 s of silence stays Pending,
    // and becomes Unknown at the end.
    QTest::newRow("still resolving") << D << ReachNeighbour::Incomplete << false << false << false
                                     << 2.0 << Reach::Pending << Reach::Unknown;
    QTest::newRow("no entry yet") << D << ReachNeighbour::Absent << false << false << false << 2.0
                                  << Reach::Pending << Reach::Unknown;
    // A stale entry may date from before the device was switched off, so it counts only when it
    // was confirmed after the first datagram, as in the next row.
    QTest::newRow("known from before, not confirmed since")
        << D << ReachNeighbour::Stale << false << false << false << 2.0 << Reach::Pending
        << Reach::Unknown;
    QTest::newRow("known from before, confirmed since")
        << D << ReachNeighbour::Stale << false << false << true << 2.0 << Reach::Reached
        << Reach::Reached;
    // A static entry is set by hand and is not confirmed by traffic, so it must not wait for a
    // confirmation.
    QTest::newRow("a static entry") << D << ReachNeighbour::Static << false << false << false << 1.0
                                    << Reach::Reached << Reach::Reached;
    // Addresses of this machine have no neighbour entry, so Absent does not hold back the verdict
    // on a local route.
    QTest::newRow("this machine") << ReachRoute::Local << ReachNeighbour::Absent << false << false
                                  << false << 0.5 << Reach::Reached << Reach::Reached;
    QTest::newRow("this machine, nothing listens")
        << ReachRoute::Local << ReachNeighbour::Absent << true << false << false << 0.5
        << Reach::Refused << Reach::Refused;
    // A router's answers say nothing certain about the device behind it.
    QTest::newRow("behind a router, host unreachable")
        << ReachRoute::Gateway << ReachNeighbour::Absent << false << true << false << 2.0
        << Reach::Unknown << Reach::Unknown;
    QTest::newRow("behind a router, refused")
        << ReachRoute::Gateway << ReachNeighbour::Reachable << true << false << true << 2.0
        << Reach::Unknown << Reach::Unknown;
    // Without a route nothing can come back, so Unknown is given at once instead of waiting for
    // the end.
    QTest::newRow("no route") << ReachRoute::None << ReachNeighbour::Absent << false << false
                              << false << 2.0 << Reach::Unknown << Reach::Unknown;
}

void TestReach::judge()
{
    kvc::ReachEvidence evidence;
    QFETCH(ReachRoute, route);
    QFETCH(ReachNeighbour, neighbour);
    QFETCH(bool, refused);
    QFETCH(bool, hostUnreachable);
    QFETCH(bool, confirmed);
    QFETCH(double, quiet);
    QFETCH(Reach, early);
    QFETCH(Reach, final);
    evidence.route = route;
    evidence.neighbour = neighbour;
    evidence.refused = refused;
    evidence.hostUnreachable = hostUnreachable;
    evidence.confirmedSinceFirst = confirmed;
    evidence.quiet = quiet;
    // The same evidence is judged twice, during the wait and at its end. In the table only Pending
    // changes between the two, and it turns into Unknown; a verdict once reached stays.
    QCOMPARE(kvc::judgeReach(evidence, false), early);
    QCOMPARE(kvc::judgeReach(evidence, true), final);
}

void TestReach::texts()
{
    QCOMPARE(kvc::reachWord(Reach::Reached), QStringLiteral("reached"));
    QCOMPARE(kvc::reachWord(Reach::NoAnswer), QStringLiteral("no answer"));
    QCOMPARE(kvc::reachWord(Reach::Refused), QStringLiteral("refused"));
    QCOMPARE(kvc::reachWord(Reach::Unknown), QStringLiteral("unknown"));
    // The key differs from the word shown to the user: it has a hyphen in place of the blank.
    QCOMPARE(kvc::reachKey(Reach::NoAnswer), QStringLiteral("no-answer"));
    QCOMPARE(kvc::reachMeaning(Reach::NoAnswer, 12000),
             QStringLiteral("switched off, absent or wrong address?"));
    QCOMPARE(kvc::reachMeaning(Reach::Refused, 12000),
             QStringLiteral("the device is there, but nothing listens on port 12000"));
    // Only the two verdicts that prove a failed delivery count as unreached. Unknown does not, so
    // a device behind a router is not reported as failed.
    QVERIFY(kvc::isUnreached(Reach::NoAnswer) && kvc::isUnreached(Reach::Refused));
    QVERIFY(!kvc::isUnreached(Reach::Unknown) && !kvc::isUnreached(Reach::Reached));
}

void TestReach::message()
{
    using Device = kvc::ReachWatch::Device;
    // Of the four devices only 7 and 8 are named. The count also decides between "They cannot have
    // received their" and "It cannot have received its", as the next case shows.
    QCOMPARE(kvc::unreachedMessage({Device{2, "198.51.100.2", Reach::Reached},
                                    Device{7, "198.51.100.7", Reach::NoAnswer},
                                    Device{8, "198.51.100.8", Reach::Refused},
                                    Device{200, "198.51.100.200", Reach::Unknown}}),
             QStringLiteral("2 devices did not answer: 7 (198.51.100.7), 8 (198.51.100.8). They "
                            "cannot have received their configuration."));
    QCOMPARE(kvc::unreachedMessage({Device{7, "198.51.100.7", Reach::NoAnswer}}),
             QStringLiteral("1 device did not answer: 7 (198.51.100.7). It cannot have received "
                            "its configuration."));
    // An empty text means there is nothing to report.
    QCOMPARE(kvc::unreachedMessage({Device{2, "198.51.100.2", Reach::Reached}}), QString());
}

using Devices = std::vector<kvc::ReachWatch::Device>;
using Failures = std::map<int, QString>;
// The aliases are needed because Q_DECLARE_METATYPE is a macro: the comma in std::map<int,
// QString> would split it into two arguments.
Q_DECLARE_METATYPE(Devices)
Q_DECLARE_METATYPE(Failures)

void TestReach::checkMessage_data()
{
    using Device = kvc::ReachWatch::Device;
    QTest::addColumn<Devices>("devices");
    QTest::addColumn<Failures>("failures");
    QTest::addColumn<QString>("text");
    QTest::newRow("all answered") << Devices{Device{3, "198.51.100.3", Reach::Reached},
                                             Device{4, "198.51.100.4", Reach::Reached}}
                                  << Failures{} << "Check Devices: 2 of 2 devices answered.";
    // The noun follows the total, not the number that answered: "1 of 1 device", but "2 of 3
    // devices".
    QTest::newRow("one device") << Devices{Device{3, "198.51.100.3", Reach::Reached}} << Failures{}
                                << "Check Devices: 1 of 1 device answered.";
    QTest::newRow("one silent") << Devices{Device{3, "198.51.100.3", Reach::Reached},
                                           Device{4, "198.51.100.4", Reach::Reached},
                                           Device{5, "198.51.100.5", Reach::NoAnswer}}
                                << Failures{}
                                << "Check Devices: 2 of 3 devices answered. Did not answer: 5 "
                                   "(198.51.100.5): switched off, "
                                   "absent or wrong address?";
    // Devices 7 and 200 are both Unknown. 7 has an entry in the failures, so it is listed with
    // that reason and left out of the "No verdict" part, where only 200 remains.
    QTest::newRow("silent, routed and unsendable")
        << Devices{Device{5, "198.51.100.5", Reach::NoAnswer},
                   Device{6, "198.51.100.6", Reach::NoAnswer},
                   Device{7, "198.51.100.7", Reach::Unknown},
                   Device{200, "198.51.100.200", Reach::Unknown}}
        << Failures{{7, "Network is unreachable"}}
        << "Check Devices: 0 of 4 devices answered. Did not answer: 5 (198.51.100.5), 6 "
           "(198.51.100.6): switched off, absent or wrong address? No verdict for 200 "
           "(198.51.100.200): not on a directly connected network, or no answer in time. Could "
           "not check 7 (198.51.100.7): Network is unreachable.";
    QTest::newRow("nothing to check")
        << Devices{} << Failures{}
        << "Check Devices: the configuration names no device with an address (device IDs 2-254).";
}

void TestReach::checkMessage()
{
    QFETCH(Devices, devices);
    QFETCH(Failures, failures);
    QFETCH(QString, text);
    QCOMPARE(kvc::reachCheckMessage(devices, failures), text);
}

// Nothing listens on port 9 of 127.0.3.N: port unreachable there proves the
// device is there. ID 300 has no address and is left out.
void TestReach::checkOnLoopback()
{
    QStringList probed;
    // The probe is handed in as a function, so the test can record the addresses and still send
    // through the real one.
    kvc::ReachCheck check(
        [&probed](kvc::ReachWatch &watch, int id, const QString &address, QString *reason) {
            probed << address;
            return kvc::sendReachProbe(watch, id, address, reason);
        });
    check.start(QStringLiteral("127.0.3."), {4, 2, 300});
    // Probes go out in the order the IDs were given, 4 before 2, while devices() below lists them
    // by ID.
    QCOMPARE(probed, (QStringList{"127.0.3.4", "127.0.3.2"}));
    // start only sends; the answers are taken in by the run below.
    QVERIFY(!check.done());
    QElapsedTimer clock;
    clock.start();
    check.run([](double deadline) {
        // The deadline is on the clock of monotonicSeconds, so that clock must be used for the
        // difference. A deadline already past gives a negative time, and sleep_for then returns at
        // once.
        const double left = deadline - kvc::monotonicSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
    });
    QVERIFY(check.done());
    // Decided by the answers, not by the end of the wait.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    const Devices devices = check.devices();
    QCOMPARE(int(devices.size()), 2);
    QCOMPARE(devices[0].id, 2);
    QCOMPARE(devices[0].address, QStringLiteral("127.0.3.2"));
    QCOMPARE(devices[0].reach, Reach::Reached);
    QCOMPARE(devices[1].id, 4);
    QCOMPARE(devices[1].reach, Reach::Reached);
    QVERIFY(check.failures().empty());
    // Once the check is done, a further step still reports true.
    QVERIFY(check.step());
}

// A probe that could not be sent leaves its device without a verdict, which
// the wait's end turns into Unknown, on the check's own clock.
void TestReach::checkEndsAtItsWait()
{
    // The check reads this variable as its clock, so the test decides when time passes and does
    // not wait for real.
    double clock = 100.0;
    kvc::ReachCheck check(
        [](kvc::ReachWatch &watch, int id, const QString &address, QString *reason) {
            // Registers the device with the watch but sends no datagram, so no evidence can ever
            // arrive and only the end of the wait can close the case.
            watch.release(watch.track(id, address));
            *reason = QStringLiteral("refused by the test");
            return false;
        },
        [&clock] { return clock; });
    check.start(QStringLiteral("127.0.3."), {5});
    QVERIFY(!check.step());
    // Just short of the end the check must neither finish nor give a verdict.
    clock += kvc::ReachCheck::Wait - 0.01;
    QVERIFY(!check.step());
    QCOMPARE(check.devices().at(0).reach, Reach::Pending);
    QVERIFY(kvc::ReachCheck::Wait >= kvc::ReachSettle);
    std::vector<double> waits;
    // Moving the clock to the deadline stands in for sleeping. Nothing else advances it, so the
    // callback has to.
    check.run([&](double deadline) {
        waits.push_back(deadline);
        clock = deadline;
    });
    // With no answer to look for, the check asks for one single wait, to the very end: 100.0 plus
    // Wait.
    QCOMPARE(waits.size(), std::size_t(1));
    QCOMPARE(waits.front(), 100.0 + kvc::ReachCheck::Wait);
    QCOMPARE(check.devices().at(0).reach, Reach::Unknown);
    QCOMPARE(check.failures(), (Failures{{5, "refused by the test"}}));
}

// 127.0.3.2 has a socket on the port, 127.0.3.3 none: every address 127.x is
// this machine, so the second answers port unreachable at once.
void TestReach::loopbackVerdicts()
{
    QUdpSocket device;
    QVERIFY(device.bind(QHostAddress(QStringLiteral("127.0.3.2")), 0));
    const int port = device.localPort();
    // The sender refers to the watch, so the watch is declared first and outlives it.
    kvc::ReachWatch watch;
    kvc::SocketSender sender(watch);
    for (const char *address : {"127.0.3.2", "127.0.3.3"}) {
        QString reason;
        // Only the address is passed, yet the verdicts below are asked for by ID: 2 and 3 are the
        // last numbers of the addresses. The client goes away at the end of each turn, so the
        // watch must be able to judge without it.
        auto client = sender.client(QString::fromLatin1(address), port, &reason);
        QVERIFY(client);
        for (const kvc::OscMessage &message : {kvc::initprogMessage(), kvc::commitMessage()})
            QVERIFY2(client->send(message, &reason), qPrintable(reason));
    }
    QVERIFY(watch.pending());
    watch.settle(kvc::ReachSettle, [](double deadline) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(deadline - kvc::monotonicSeconds()));
    });
    QCOMPARE(watch.reach(2), Reach::Reached);
    QCOMPARE(watch.reach(3), Reach::Refused);
    QCOMPARE(watch.unreached(), std::vector<int>{3});
    QCOMPARE(kvc::unreachedLines(QStringLiteral("kvc upload"), watch, port),
             QStringList{QStringLiteral("kvc upload: device 3 (127.0.3.3): refused: the device is "
                                        "there, but nothing listens on port %1")
                             .arg(port)});
    QCOMPARE(kvc::unreachedSummary(watch), QStringLiteral("not reached: 3 (refused)"));
    // Both datagrams reached the device that listens, in order.
    QStringList received;
    // Stops after 50 ms without a new datagram, so an unexpected third one would be collected too
    // and fail the comparison.
    while (device.hasPendingDatagrams() || device.waitForReadyRead(50)) {
        // The buffer takes the size of the waiting datagram, since readDatagram drops whatever
        // does not fit.
        QByteArray bytes(int(device.pendingDatagramSize()), '\0');
        device.readDatagram(bytes.data(), bytes.size());
        received << QString::fromLatin1(bytes.toHex());
    }
    QCOMPARE(received,
             (QStringList{QString::fromLatin1(kvc::oscDatagram(kvc::initprogMessage()).toHex()),
                          QString::fromLatin1(kvc::oscDatagram(kvc::commitMessage()).toHex())}));
}

// The error the network sent back for one datagram is returned by the next
// send, which then sends nothing: the client notes it and sends that
// datagram again, so that a device that begins to listen in the middle of its
// sequence still gets every later message.
void TestReach::errorLeftOverIsNoLostDatagram()
{
    // Binds only to learn a free port number, which the device takes over further down.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress(QStringLiteral("127.0.3.4")), 0));
    const int port = probe.localPort();
    probe.close(); // nothing listens now
    kvc::ReachWatch watch;
    kvc::SocketSender sender(watch);
    QString reason;
    auto client = sender.client(QStringLiteral("127.0.3.4"), port, &reason);
    // This datagram meets a closed port and is lost, but send still reports success: the refusal
    // comes back only afterwards.
    QVERIFY(client->send(kvc::initprogMessage(), &reason));
    QUdpSocket device;
    // The bind must come after the first send. With a listener there from the start no error would
    // be left over and the second send would have nothing to overcome.
    QVERIFY(device.bind(QHostAddress(QStringLiteral("127.0.3.4")), port));
    QVERIFY2(client->send(kvc::commitMessage(), &reason), qPrintable(reason));
    QVERIFY(device.waitForReadyRead(1000));
    QByteArray bytes(int(device.pendingDatagramSize()), '\0');
    device.readDatagram(bytes.data(), bytes.size());
    // The first datagram to arrive is the commit message, which shows that the send that met the
    // old error was repeated.
    QCOMPARE(bytes, kvc::oscDatagram(kvc::commitMessage()));
    // The client is gone before the last poll, so the verdict has to come from what the watch has
    // kept.
    client.reset();
    watch.poll(true);
    // The device listens by now and got the second message, but the first was refused, so its
    // sequence is incomplete and the verdict stays Refused.
    QCOMPARE(watch.reach(4), Reach::Refused);
}

// Works without an application object because the tests sleep or use waitForReadyRead, and neither
// needs a running event loop.
QTEST_APPLESS_MAIN(TestReach)
#include "tst_reach.moc"
