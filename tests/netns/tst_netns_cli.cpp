// kvc upload and kvc reach in two network namespaces of their own, so that
// the verdicts come from a real kernel: devices whose addresses exist and
// listen, one that exists with nothing listening, IDs without an address, and
// a half of the network that lies behind a router.

#include "netns.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Devices 2 and 3 listen, 4 is there with nothing on port 12000, 5 has no
// address, 200 lies behind the router.
const QByteArray Configuration =
    "2->t1:3\n3<-t1:2@Play\n3<-ax:2@Vol\n4->t2:3\n5->t3:3\n200->t1:3\n";

// The expected standard error lines are compared whole. Device 4's address is on v1 but no socket
// is bound to port 12000 there, so the kernel of the devices namespace answers with port
// unreachable, which is a definite refusal.
const QString Refused4 = QStringLiteral("kvc upload: device 4 (198.51.100.4): refused: the device "
                                        "is there, but nothing listens on port 12000");
const QString NoAnswer5 = QStringLiteral("kvc upload: device 5 (198.51.100.5): no answer: switched "
                                         "off, absent or wrong address?");
const QString Unknown200 = QStringLiteral(
    "kvc upload: no verdict for device 200: not on a directly "
    "connected network, or no answer in time");

// The outcome of one finished kvc process. A status of -1 stands for a run that timed out or
// crashed, so it cannot be taken for an exit code.
struct Run {
    int status = -1;
    QString out;
    QString err;
    qint64 msecs = 0;
};

// Drains the socket and gives one hex string per datagram, in order of arrival. It stops once
// nothing has come for waitMsecs; with 0 it takes only what is already there. An empty datagram
// still counts and gives an empty string, which reach() relies on.
QStringList hexOf(QUdpSocket &socket, int waitMsecs = 50)
{
    QStringList datagrams;
    while (socket.hasPendingDatagrams() || socket.waitForReadyRead(waitMsecs)) {
        QByteArray bytes(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(bytes.data(), bytes.size());
        datagrams << QString::fromLatin1(bytes.toHex());
    }
    return datagrams;
}

} // namespace

// Qt Test runs initTestCase() first, init() before each test function and data row, and
// cleanupTestCase() last. All tests share the one pair of namespaces, so a test that adds an
// address must take it away again, as deviceDisappears() does with device 6.
class TestNetnsCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void upload_data();
    void upload();
    void deviceDisappears();
    void reach_data();
    void reach();

private:
    QString file(const QByteArray &text);
    void start(QProcess &process, const QString &name, const QStringList &args);
    Run finish(QProcess &process, const QElapsedTimer &clock, int msecs = 30000);
    Run kvc(const QStringList &args);
    // `kvc plan`'s console lines and its datagrams to `address`, as hex.
    void plan(const QString &path, QString *console, QMap<QString, QStringList> *datagrams);

    NetworkNamespaces namespaces;
    QTemporaryDir dir;
    // Numbers the configuration files, so that no test or data row overwrites the file of another.
    int files = 0;
};

void TestNetnsCli::initTestCase()
{
    QVERIFY(dir.isValid());
    // A reason returned here skips every test in the program. cleanupTestCase() still runs then,
    // and remove() copes with namespaces that were never made or only half set up.
    const QString why = namespaces.create();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    // Device 2 is not added here: create() already gave v1 that address for the router, and adding
    // it twice would fail.
    QVERIFY2(namespaces.addDevice(3, &error), qPrintable(error));
    QVERIFY2(namespaces.addDevice(4, &error), qPrintable(error));
}

// Every test starts from a kernel that has resolved nothing yet.
void TestNetnsCli::init()
{
    QVERIFY(NetworkNamespaces::ip({"-n", namespaces.upload, "neigh", "flush", "all"}));
}

void TestNetnsCli::cleanupTestCase()
{
    namespaces.remove();
}

// Writes the text to a new file in the temporary directory, config1.kvc for the first call. The
// file is closed when the function returns, so a kvc started afterwards reads all of it.
QString TestNetnsCli::file(const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("config%1.kvc").arg(++files));
    QFile out(path);
    if (out.open(QIODevice::WriteOnly))
        out.write(text);
    return path;
}

// Starts kvc through "ip netns exec" and does not wait, so a test can act while it runs. ip
// replaces itself with kvc, so the exit code and a kill() concern kvc itself.
void TestNetnsCli::start(QProcess &process, const QString &name, const QStringList &args)
{
    process.start(QStringLiteral("ip"), namespaces.in(name, QStringList{KVC_PATH} + args));
}

// The caller starts the clock before the process, so msecs covers the start-up and whatever the
// test did in between. On a timeout the Run keeps its defaults, with status -1 and empty output.
Run TestNetnsCli::finish(QProcess &process, const QElapsedTimer &clock, int msecs)
{
    Run run;
    if (!process.waitForFinished(msecs))
        return run;
    run.msecs = clock.elapsed();
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Blocks until kvc ends. Datagrams sent meanwhile wait in the receive buffers of the test's
// sockets until hexOf() reads them.
Run TestNetnsCli::kvc(const QStringList &args)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    start(process, namespaces.upload, args);
    return finish(process, clock);
}

void TestNetnsCli::plan(const QString &path, QString *console,
                        QMap<QString, QStringList> *datagrams)
{
    const Run run = kvc({"plan", "--network", NetworkNamespaces::prefix(), path});
    QCOMPARE(run.status, 0);
    // Everything before this heading is the console text that an upload should print as well; the
    // datagram list follows it.
    const int split = run.out.indexOf(QLatin1String("datagrams:\n"));
    QVERIFY(split > 0);
    *console = run.out.left(split);
    // mid(1) drops the heading itself and leaves one line per datagram.
    const QStringList lines = run.out.mid(split).split('\n', Qt::SkipEmptyParts).mid(1);
    for (const QString &line : lines) {
        const QStringList parts = line.split(' ');
        datagrams->operator[](parts[0].section(':', 0, 0)) << parts[1];
    }
}

void TestNetnsCli::upload_data()
{
    QTest::addColumn<QByteArray>("configuration");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("errors");    // standard error, line by line
    QTest::addColumn<bool>("wholeConsole");     // standard output is plan's console
    QTest::addColumn<QList<int>>("programmed"); // of devices 2 and 3

    QTest::newRow("one device after the other")
        << Configuration << QStringList{} << 3 << QStringList{Refused4, NoAnswer5, Unknown200}
        << true << QList<int>{2, 3};
    QTest::newRow("all at once") << Configuration << QStringList{"--parallel"} << 3
                                 << QStringList{Refused4, NoAnswer5, Unknown200} << true
                                 << QList<int>{2, 3};
    // Devices 4 and 200 are not chosen, so they get no error line although the configuration has
    // them. Device 5 alone makes the status 3.
    QTest::newRow("chosen devices, one not reached")
        << Configuration << QStringList{"--device", "3,5"} << 3 << QStringList{NoAnswer5} << false
        << QList<int>{3};
    QTest::newRow("chosen devices, all reached") << Configuration << QStringList{"--device", "2-3"}
                                                 << 0 << QStringList{} << false << QList<int>{2, 3};
    QTest::newRow("a network behind a router")
        << QByteArray("150->t1:151\n151<-t1:150@Play\n") << QStringList{} << 0
        << QStringList{"kvc upload: no verdict for devices 150, 151: not on a directly connected "
                       "network, or no answer in time"}
        << true << QList<int>{};
}

void TestNetnsCli::upload()
{
    QFETCH(QByteArray, configuration);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QStringList, errors);
    QFETCH(bool, wholeConsole);
    QFETCH(QList<int>, programmed);
    const QString path = file(configuration);
    QString console;
    QMap<QString, QStringList> datagrams;
    plan(path, &console, &datagrams);

    // Device 2 is kvc listen, device 3 a socket that keeps the bytes.
    QProcess listener;
    start(listener, namespaces.devices,
          {"listen", "--count", "1", "--timeout", "20", NetworkNamespaces::address(2)});
    // The upload must not start before the listener has bound its port, or device 2 would be
    // refused. Reading this first line also takes it out of the output checked later.
    QVERIFY(listener.waitForReadyRead(10000));
    QVERIFY(listener.readLine().startsWith("Listening on port 12000"));
    const std::unique_ptr<QUdpSocket> device3 = namespaces.deviceSocket(3, 12000);
    QVERIFY(device3);

    const Run run = kvc(QStringList{"upload"} + options
                        + QStringList{"--network", NetworkNamespaces::prefix(), path});
    QCOMPARE(run.status, status);
    // Skipping empty parts removes the piece after the last newline. The order of the lines
    // counts, and an empty list means that nothing was reported.
    QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts), errors);
    if (wholeConsole)
        QCOMPARE(run.out, console);
    else
        QVERIFY2(run.out.contains(QLatin1String("\nUploaded... OK.\nProgrammed ")),
                 qPrintable(run.out));

    QCOMPARE(hexOf(*device3), programmed.contains(3)
                                  ? datagrams.value(NetworkNamespaces::address(3))
                                  : QStringList{});
    if (programmed.contains(2)) {
        // One whole, clean sequence at the right pace.
        QVERIFY(listener.waitForFinished(10000));
        QCOMPARE(listener.exitCode(), 0);
        const QString heard = QString::fromUtf8(listener.readAllStandardOutput());
        QVERIFY2(heard.contains(QLatin1String("complete sequences: 1, faults: 0")),
                 qPrintable(heard));
    } else {
        // The listener got no sequence and would go on waiting. It is ended first so that its
        // output is complete when searched for a programming message.
        listener.kill();
        listener.waitForFinished(5000);
        QVERIFY(!listener.readAllStandardOutput().contains("/initprog"));
    }
}

// Device 3 stops listening after its first message, and device 6, there when
// the upload began, is gone before its turn: the rest of the upload runs as
// ever and both are named.
void TestNetnsCli::deviceDisappears()
{
    QString error;
    QVERIFY2(namespaces.addDevice(6, &error), qPrintable(error));
    const QString path = file("2->t1:3\n3<-t1:2@Play\n3<-ax:2@Vol\n6->t1:3\n");
    QString console;
    QMap<QString, QStringList> datagrams;
    plan(path, &console, &datagrams);
    const std::unique_ptr<QUdpSocket> device2 = namespaces.deviceSocket(2, 12000);
    std::unique_ptr<QUdpSocket> device3 = namespaces.deviceSocket(3, 12000);
    QVERIFY(device2 && device3);

    QProcess upload;
    QElapsedTimer clock;
    clock.start();
    start(upload, namespaces.upload, {"upload", "--network", NetworkNamespaces::prefix(), path});
    // The first datagram for device 3 is the signal to act: the upload is under way, and device 6
    // still has its turn to come.
    QVERIFY(device3->waitForReadyRead(10000));
    const QStringList first3 = hexOf(*device3, 0);
    // Closing the socket frees the port while the address stays, so the next datagram draws a port
    // unreachable.
    device3.reset();
    const bool removed = namespaces.removeDevice(6, &error);
    const Run run = finish(upload, clock);
    QVERIFY2(removed, qPrintable(error));

    QCOMPARE(run.status, 3);
    QCOMPARE(run.out, console);
    QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts),
             (QStringList{"kvc upload: device 3 (198.51.100.3): refused: the device is there, but "
                          "nothing listens on port 12000",
                          "kvc upload: device 6 (198.51.100.6): no answer: switched off, absent "
                          "or wrong address?"}));
    QCOMPARE(hexOf(*device2), datagrams.value(NetworkNamespaces::address(2)));
    // Exactly one datagram may have arrived before the socket closed; a second one would make the
    // lists differ.
    QCOMPARE(first3, datagrams.value(NetworkNamespaces::address(3)).mid(0, 1));
}

// The expected lines name the devices left of an arrow: "130->t1:131" gives a line for 130 and
// none for 131, which is only a target.
void TestNetnsCli::reach_data()
{
    QTest::addColumn<QByteArray>("configuration");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("status");
    const QString unknown = QStringLiteral(
        ": unknown: no verdict from the network (a routed network, or none in time)");
    QTest::newRow("every verdict")
        << Configuration
        << QStringList{"2: 198.51.100.2: reached", "3: 198.51.100.3: reached",
                       "4: 198.51.100.4: reached",
                       "5: 198.51.100.5: no answer: switched off, absent or wrong address?",
                       "200: 198.51.100.200" + unknown}
        << 3;
    QTest::newRow("all there") << QByteArray("2->t1:3\n4<-t1:2@Play\n")
                               << QStringList{"2: 198.51.100.2: reached",
                                              "4: 198.51.100.4: reached"}
                               << 0;
    QTest::newRow("behind a router")
        << QByteArray("130->t1:131\n") << QStringList{"130: 198.51.100.130" + unknown} << 3;
}

// Nothing reaches port 12000 of any device; device 2 gets one empty datagram
// on its port 9, where something listens, and device 3 answers on port 9
// with port unreachable: both are reached.
void TestNetnsCli::reach()
{
    QFETCH(QByteArray, configuration);
    QFETCH(QStringList, lines);
    QFETCH(int, status);
    const QString path = file(configuration);
    const std::unique_ptr<QUdpSocket> device2 = namespaces.deviceSocket(2, 12000);
    const std::unique_ptr<QUdpSocket> device3 = namespaces.deviceSocket(3, 12000);
    const std::unique_ptr<QUdpSocket> device4 = namespaces.deviceSocket(4, 12000);
    const std::unique_ptr<QUdpSocket> discard2 = namespaces.deviceSocket(2, 9);
    QVERIFY(device2 && device3 && device4 && discard2);

    const Run run = kvc({"reach", "--network", NetworkNamespaces::prefix(), path});
    QCOMPARE(run.status, status);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts), lines);
    // Device 5 takes about three seconds to be given up, so the limit leaves little room beyond
    // that one wait.
    QVERIFY2(run.msecs < 4000, qPrintable(QString::number(run.msecs)));
    QCOMPARE(hexOf(*device2), QStringList{});
    QCOMPARE(hexOf(*device3, 0), QStringList{});
    QCOMPARE(hexOf(*device4, 0), QStringList{});
    // A list with one empty string means one datagram of zero bytes, which differs from no
    // datagram at all. The row behind the router has no device 2 and expects none.
    QCOMPARE(hexOf(*discard2, 0),
             configuration.startsWith("2->") ? QStringList{""} : QStringList{});

    // The same verdicts as one JSON document.
    QVERIFY(NetworkNamespaces::ip({"-n", namespaces.upload, "neigh", "flush", "all"}));
    const Run json = kvc(
        {"reach", "--format=json", "--network", NetworkNamespaces::prefix(), path});
    QCOMPARE(json.status, status);
    const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(document.value("command").toString(), QStringLiteral("reach"));
    QCOMPARE(document.value("status").toString(), QString(status == 0 ? "reached" : "unreached"));
    const QJsonArray devices = document.value("devices").toArray();
    QCOMPARE(devices.size(), lines.size());
    for (int index = 0; index < lines.size(); ++index) {
        const QJsonObject device = devices.at(index).toObject();
        const QString verdict = lines[index].section(": ", 2, 2);
        QCOMPARE(device.value("verdict").toString(), QString(verdict).replace(' ', '-'));
        QVERIFY(lines[index].startsWith(QString::number(device.value("id").toInt()) + ": "
                                        + device.value("address").toString() + ": "));
    }
}

QTEST_GUILESS_MAIN(TestNetnsCli)
#include "tst_netns_cli.moc"
