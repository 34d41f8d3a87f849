/*
 * Runs the kvc program as a child process and holds its standard output, standard error, exit
 * status and datagrams against literal expected values. Table rows made by the _data slots feed
 * the slot of the same name; both write their configuration files through one shared KvcProcess
 * before the program is started. The plan tests read the datagrams as hex text from standard
 * output. The upload tests bind UDP sockets on loopback addresses first, run the program to its
 * end, and then drain what the sockets have queued. Expected texts are compared to the letter, so
 * a change of wording in the program needs the same change here.
 */
#include <QHostAddress>
#include <QUdpSocket>
#include "kvcprocess.h"

#include <QtTest>

#include <map>
#include <memory>

// kvc plan and kvc upload run as processes: their console lines, their
// datagrams and their exit status.
class TestPlanUpload : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this slot before the others, and runs each slot that has a partner ending in
    // _data once for every row the partner adds.
    void initTestCase();
    void plan_data();
    void plan();
    void configurationError();
    void usage_data();
    void usage();
    void uploadSendsOverLoopback();
    void uploadChosenDevices_data();
    void uploadChosenDevices();

private:
    // With the default empty input a test passes nothing on standard input; rows that name "-" as
    // the file supply the configuration here instead.
    KvcProcess::Run kvc(const QStringList &args, const QByteArray &input = {})
    {
        return process.run(args, input);
    }
    QString file(const QString &name, const QByteArray &bytes) { return process.file(name, bytes); }
    // One instance serves the whole class, so a file written by one test is still there for the
    // next, and writing the same name again replaces its text. Tests therefore use names of their
    // own, and missing.kvc must stay unwritten.
    KvcProcess process;
};

void TestPlanUpload::initTestCase()
{
    // When this check fails QtTest skips the remaining tests, so none of them reports a misleading
    // difference in output.
    QVERIFY(process.isValid());
}

void TestPlanUpload::plan_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    // The expected standard output, one entry per line and without line ends; plan() adds those.
    QTest::addColumn<QStringList>("out");

    // One configuration covers the forms a record takes. The range 3-5 becomes the pair 3, 5, the
    // single target 9 becomes 9, 9, and the unused third pair stays 0, 0. The sensors t1 and ax
    // together give 129, which is 1 + 128, bits 0 and 7, matching the 0 and 7 that open the two
    // receive records. Play[0,127] ends its record with 0, 127, while Vol, which has no range,
    // ends with 255, 255.
    const QByteArray threeDevices = "2->t1,ax:3-5,9\n"
                                    "4->gz:3\n"
                                    "3<-t1:2@Play[0,127]\n"
                                    "3<-ax:2@Vol\n";
    // plan sends nothing, so a real home network may be named here.
    QTest::newRow("three devices")
        << QStringList{"plan", "--network", "192.168.1.", file("example.kvc", threeDevices)}
        << QByteArray()
        << QStringList{
               "Parsing...",
               "Verified... OK.",
               "",
               "Uploading...",
               "",
               "2: 192.168.1.2",
               "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}",
               "send: [0, 129, 3, 5, 9, 9, 0, 0]",
               "",
               "3: 192.168.1.3",
               "receive: {3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]]}",
               "receive: [0, 2, 0, 0, 127]",
               "receive: [7, 2, 5, 255, 255]",
               "",
               "4: 192.168.1.4",
               "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}",
               "send: [16, 0, 3, 3, 0, 0, 0, 0]",
               "",
               "Uploaded... OK.",
               "datagrams:",
               // "/ini" "tpro" "g\0\0\0" ",i\0\0" 0
               "192.168.1.2:12000 2f696e697470726f670000002c69000000000000",
               // "/sen" "d\0\0\0" ",iii" "iiii" "i\0\0\0" 0 129 3 5 9 9 0 0
               "192.168.1.2:12000 "
               "2f73656e"
               "64000000"
               "2c696969"
               "69696969"
               "69000000"
               "00000000"
               "00000081"
               "00000003"
               "00000005"
               "00000009"
               "00000009"
               "00000000"
               "00000000",
               // "/com" "mit\0" ",i\0\0" 0
               "192.168.1.2:12000 2f636f6d6d6974002c69000000000000",
               // "/end" "prog" "\0\0\0\0" ",i\0\0" 0
               "192.168.1.2:12000 2f656e6470726f67000000002c69000000000000",
               "192.168.1.3:12000 2f696e697470726f670000002c69000000000000",
               // "/rec" "eive" "\0\0\0\0" ",iii" "ii\0\0" 0 2 0 0 127
               "192.168.1.3:12000 "
               "2f726563"
               "65697665"
               "00000000"
               "2c696969"
               "69690000"
               "00000000"
               "00000002"
               "00000000"
               "00000000"
               "0000007f",
               // the same address and tags, 7 2 5 255 255
               "192.168.1.3:12000 "
               "2f726563"
               "65697665"
               "00000000"
               "2c696969"
               "69690000"
               "00000007"
               "00000002"
               "00000005"
               "000000ff"
               "000000ff",
               "192.168.1.3:12000 2f636f6d6d6974002c69000000000000",
               "192.168.1.3:12000 2f656e6470726f67000000002c69000000000000",
               "192.168.1.4:12000 2f696e697470726f670000002c69000000000000",
               // "/send" as above, 16 0 3 3 0 0 0 0
               "192.168.1.4:12000 "
               "2f73656e"
               "64000000"
               "2c696969"
               "69696969"
               "69000000"
               "00000010"
               "00000000"
               "00000003"
               "00000003"
               "00000000"
               "00000000"
               "00000000"
               "00000000",
               "192.168.1.4:12000 2f636f6d6d6974002c69000000000000",
               "192.168.1.4:12000 2f656e6470726f67000000002c69000000000000",
           };
    // Device 1 lies outside 2-254, so it gets a line saying so and no datagrams, yet the run still
    // succeeds. Device 2 keeps its record that listens to device 1.
    QTest::newRow("standard input, a skipped device, prefix after =")
        << QStringList{"plan", "--network=10.0.0.", "-"} << QByteArray("1->t1:2\n2<-t1:1@Play\n")
        << QStringList{"Parsing...", "Verified... OK.", "", "Uploading...", "",
                       "1: skipped, device IDs are 2-254", "", "2: 10.0.0.2",
                       "receive: {2: [[0, 1, 0, 255, 255]]}", "receive: [0, 1, 0, 255, 255]", "",
                       "Uploaded... OK.",
                       "datagrams:", "10.0.0.2:12000 2f696e697470726f670000002c69000000000000",
                       // "/rec" "eive" "\0\0\0\0" ",iii" "ii\0\0" 0 1 0 255 255
                       "10.0.0.2:12000 "
                       "2f726563"
                       "65697665"
                       "00000000"
                       "2c696969"
                       "69690000"
                       "00000000"
                       "00000001"
                       "00000000"
                       "000000ff"
                       "000000ff",
                       "10.0.0.2:12000 2f636f6d6d6974002c69000000000000",
                       "10.0.0.2:12000 2f656e6470726f67000000002c69000000000000"};
    // A file with only a comment verifies and ends with status 0. The "datagrams:" heading is
    // printed even though nothing follows it.
    QTest::newRow("nothing to upload")
        << QStringList{"plan", "--network", "10.0.0.", file("empty.kvc", "# no routes yet\n")}
        << QByteArray() << QStringList{"Parsing...", "Verified... OK.", "",          "Uploading...",
                                       "",           "Uploaded... OK.", "datagrams:"};
}

// Every row of the table is a successful run, so silence on standard error and status 0 are fixed
// here and have no column.
void TestPlanUpload::plan()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, out);
    const KvcProcess::Run run = kvc(args, input);
    // Standard error is compared first because a failed run explains itself there, and QCOMPARE
    // leaves the test at the first difference.
    QCOMPARE(run.err, QString());
    // The whole output is compared as one string, so an extra, missing or reordered line fails, as
    // does a missing final line end.
    QCOMPARE(run.out, out.join('\n') + '\n');
    QCOMPARE(run.status, 0);
}

void TestPlanUpload::configurationError()
{
    // Both commands must stop at the same error in the same words. The prefix is on loopback
    // because upload would really send if it got past the check.
    for (const QString &command : {QStringLiteral("plan"), QStringLiteral("upload")}) {
        const KvcProcess::Run run = kvc({command, "--network", "127.0.0.", "-"},
                                        "2->t1:3\n3<-t9:2@Play\n");
        QCOMPARE(run.out,
                 QStringLiteral("Parsing...\n"
                                "Error: sensor must be valid. In line 2 \"3<-t9:2@Play\"\n"));
        QCOMPARE(run.status, 1);
    }
}

void TestPlanUpload::usage_data()
{
    QTest::addColumn<QStringList>("args");
    // The complete standard error, including the final line end.
    QTest::addColumn<QString>("err");

    // Written once, when the table is built, and shared by the rows. It is a sound configuration,
    // so each row that uses it can fail only through its arguments.
    const QString valid = file("valid.kvc", "2->t1:3\n");
    const QString prefixError = QStringLiteral(
        "kvc plan: the network prefix must be three dotted numbers 0-255 and a final dot, "
        "such as 192.168.1. (not '%1')\n");
    // This line follows mistakes in the arguments themselves. A malformed prefix or a file that
    // cannot be opened gets its own message without it.
    const QString usage = QStringLiteral(
        "usage: kvc plan [--format=console|json] --network PREFIX FILE\n");
    QTest::newRow("no final dot") << QStringList{"plan", "--network", "192.168.1", valid}
                                  << prefixError.arg("192.168.1");
    QTest::newRow("four numbers") << QStringList{"plan", "--network", "192.168.1.0.", valid}
                                  << prefixError.arg("192.168.1.0.");
    QTest::newRow("number above 255")
        << QStringList{"plan", "--network", "10.0.256.", valid} << prefixError.arg("10.0.256.");
    QTest::newRow("host name") << QStringList{"plan", "--network=localhost", valid}
                               << prefixError.arg("localhost");
    // The arguments hold no --network at all, whereas the next row gives the option as the last
    // word with nothing after it; the two have different messages.
    QTest::newRow("no prefix") << QStringList{"plan", valid}
                               << "kvc plan: --network PREFIX is missing\n" + usage;
    QTest::newRow("prefix missing its value")
        << QStringList{"plan", "--network"} << "kvc plan: --network needs a prefix\n" + usage;
    QTest::newRow("no file") << QStringList{"plan", "--network", "10.0.0."}
                             << "kvc plan: FILE is missing (\"-\" reads standard input)\n" + usage;
    QTest::newRow("two files") << QStringList{"plan", "--network", "10.0.0.", valid, valid}
                               << "kvc plan: one FILE only, not 2\n" + usage;
    // A shortened option name is refused and not completed to --network.
    QTest::newRow("unknown option") << QStringList{"plan", "--net", "10.0.0.", valid}
                                    << "kvc plan: unknown option '--net'\n" + usage;
    // The arguments are in order here and only opening the file fails, so the message begins with
    // "kvc:" and not with "kvc plan:".
    QTest::newRow("missing file") << QStringList{"plan", "--network", "10.0.0.", "missing.kvc"}
                                  << "kvc: missing.kvc: No such file or directory\n";
    // The same prefix check serves upload, and the message must carry the name of the command that
    // was called.
    QTest::newRow("upload names itself")
        << QStringList{"upload", "--network", "192.168.1", valid}
        << "kvc upload: the network prefix must be three dotted numbers 0-255 and a final dot, "
           "such as 192.168.1. (not '192.168.1')\n";
}

void TestPlanUpload::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const KvcProcess::Run run = kvc(args);
    QCOMPARE(run.err, err);
    // Standard output stays empty in every row, even without "Parsing...", so a script reading it
    // never takes a refused call for a result.
    QCOMPARE(run.out, QString());
    QCOMPARE(run.status, 2);
}

// The one test here that sends, with the real pause: three messages to
// device 5 at 127.0.1.5, on the loopback network.
void TestPlanUpload::uploadSendsOverLoopback()
{
    const QString prefix = QStringLiteral("127.0.1.");
    // Guards against an edit of the prefix above that would send real datagrams to a network
    // outside loopback.
    QVERIFY(prefix.startsWith(QLatin1String("127.")));
    QUdpSocket device5;
    // The socket must be bound before kvc starts, since a datagram sent to an unbound port is
    // lost. DontShareAddress makes the bind fail if another program holds the port, so that no
    // other receiver can take part of the messages.
    QVERIFY2(device5.bind(QHostAddress(prefix + '5'), 12000, QUdpSocket::DontShareAddress),
             qPrintable(device5.errorString()));

    // Device 1 is only named as a source and has no record of its own, so device 5 is the only one
    // programmed.
    const KvcProcess::Run run = kvc(
        {"upload", "--network", prefix, file("device5.kvc", "5<-t1:1@Play\n")});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("Parsing...\n"
                                     "Verified... OK.\n"
                                     "\n"
                                     "Uploading...\n"
                                     "\n"
                                     "5: 127.0.1.5\n"
                                     "receive: {5: [[0, 1, 0, 255, 255]]}\n"
                                     "receive: [0, 1, 0, 255, 255]\n"
                                     "\n"
                                     "Uploaded... OK.\n"));
    QCOMPARE(run.status, 0);

    QStringList received;
    // The upload has already ended and its datagrams wait in the socket's queue. The loop takes
    // them one by one and stops once 100 ms pass without another, so an unexpected extra message
    // is collected too.
    while (device5.hasPendingDatagrams() || device5.waitForReadyRead(100)) {
        QByteArray bytes(int(device5.pendingDatagramSize()), '\0');
        device5.readDatagram(bytes.data(), bytes.size());
        received << QString::fromLatin1(bytes.toHex());
    }
    // Comparing the list fixes the number, the bytes and the order: the opening message, the one
    // record, the commit and the closing message.
    QCOMPARE(received, (QStringList{"2f696e697470726f670000002c69000000000000",
                                    // "/rec" "eive" "\0\0\0\0" ",iii" "ii\0\0" 0 1 0 255 255
                                    "2f726563"
                                    "65697665"
                                    "00000000"
                                    "2c696969"
                                    "69690000"
                                    "00000000"
                                    "00000001"
                                    "00000000"
                                    "000000ff"
                                    "000000ff",
                                    "2f636f6d6d6974002c69000000000000",
                                    "2f656e6470726f67000000002c69000000000000"}));
}

void TestPlanUpload::uploadChosenDevices_data()
{
    // The configuration programs devices 2, 3 and 5 (one record each) and
    // names 255, which no upload programs.
    QTest::addColumn<QStringList>("lists"); // one --device option each
    // Also selects the stream that uploadChosenDevices() reads: standard output for 0, standard
    // error for anything else.
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("programmed");
    QTest::addColumn<QString>("lastLine"); // of standard output, or standard error when refused
    // The total is 3 although the file names four devices, because 255 is not counted.
    const QString ofThree = QStringLiteral("Programmed %1 of the 3 devices in the configuration.");
    QTest::newRow("one") << QStringList{"3"} << 0 << QList<int>{3} << ofThree.arg(1);
    QTest::newRow("a range") << QStringList{"2-3"} << 0 << QList<int>{2, 3} << ofThree.arg(2);
    QTest::newRow("a list with blanks")
        << QStringList{"5, 2"} << 0 << QList<int>{2, 5} << ofThree.arg(2);
    // The lists of repeated options are joined and device 2, named in both, is programmed once:
    // its socket must see 4 datagrams and not 8.
    QTest::newRow("twice the option, once a device")
        << QStringList{"2", "2,5"} << 0 << QList<int>{2, 5} << ofThree.arg(2);
    QTest::newRow("all of them") << QStringList{"2-3,5"} << 0 << QList<int>{2, 3, 5}
                                 << ofThree.arg(3);
    // One device that cannot be programmed refuses the whole call. With "1-3" the message names
    // only 1, and devices 2 and 3, though valid, receive nothing either.
    const QString refused = QStringLiteral("kvc upload: --device names devices that devices.kvc "
                                           "does not program: %1; nothing was sent.");
    QTest::newRow("not in the configuration")
        << QStringList{"4"} << 2 << QList<int>{} << refused.arg("4");
    QTest::newRow("a range reaching past it")
        << QStringList{"1-3"} << 2 << QList<int>{} << refused.arg("1");
    // Device 255 does stand in the file, with a route of its own, but is refused like a device
    // that does not.
    QTest::newRow("skipped by every upload")
        << QStringList{"2,255"} << 2 << QList<int>{} << refused.arg("255");
    const QString usage = QStringLiteral(
        "usage: kvc upload [--parallel] [--device LIST] [--no-wait] "
        "--network PREFIX FILE");
    QTest::newRow("a word") << QStringList{"three"} << 2 << QList<int>{} << usage;
    QTest::newRow("downwards") << QStringList{"3-2"} << 2 << QList<int>{} << usage;
    QTest::newRow("an empty piece") << QStringList{"2,,3"} << 2 << QList<int>{} << usage;
    // The length alone makes the piece invalid: read as a number it would be 2, a device that the
    // file programs.
    QTest::newRow("four digits") << QStringList{"0002"} << 2 << QList<int>{} << usage;
}

// Sends with the real pause, one device at a time, to 127.0.1.2-5.
void TestPlanUpload::uploadChosenDevices()
{
    QFETCH(QStringList, lists);
    QFETCH(int, status);
    QFETCH(QList<int>, programmed);
    QFETCH(QString, lastLine);
    const QString prefix = QStringLiteral("127.0.1.");
    // The map holds pointers because a QUdpSocket can be neither copied nor moved. Its sockets
    // close when the test returns, which frees the port for the next row.
    std::map<int, std::unique_ptr<QUdpSocket>> devices;
    // Device 4 is not in the file, but it has a socket as well, so a datagram sent to it by
    // mistake would be noticed.
    for (int id : {2, 3, 4, 5}) {
        devices[id] = std::make_unique<QUdpSocket>();
        QVERIFY(devices[id]->bind(QHostAddress(prefix + QString::number(id)), 12000,
                                  QUdpSocket::DontShareAddress));
    }
    QStringList args{"upload", "--network", prefix};
    for (const QString &list : lists)
        args << "--device" << list;
    // Devices 2, 3 and 5 have exactly one route each, which the datagram count at the end relies
    // on.
    args << file("devices.kvc", "2->t1:3\n3<-t1:2@Play\n5->t2:3\n255->t1:2\n");
    const KvcProcess::Run run = kvc(args);
    QCOMPARE(run.status, status);
    // Dropping empty parts removes the one after the final line end, so that last() is the last
    // line with text, and removes blank lines between the closing lines.
    const QStringList lines = (status == 0 ? run.out : run.err).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
    if (status == 0) {
        QCOMPARE(lines.last(), lastLine);
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Uploaded... OK."));
        QCOMPARE(run.out.count(
                     QRegularExpression("^\\d+: 127", QRegularExpression::MultilineOption)),
                 programmed.size());
    } else {
        // The line may stand anywhere in standard error, since a usage line comes after a message
        // about the mistake.
        QVERIFY2(lines.contains(lastLine), qPrintable(run.err));
        QVERIFY(!run.out.contains(QLatin1String("Uploading...")));
    }
    for (auto &[id, socket] : devices) {
        int received = 0;
        while (socket->hasPendingDatagrams() || socket->waitForReadyRead(50)) {
            // Reading with size 0 discards the datagram; only the number matters in this test, as
            // uploadSendsOverLoopback() compares the bytes.
            socket->readDatagram(nullptr, 0);
            ++received;
        }
        // Four datagrams make up one device's upload: opening, one record, commit and closing. A
        // second route for a device in the file above would raise its number. Devices not chosen
        // must have received none.
        QCOMPARE(received, programmed.contains(id) ? 4 : 0);
    }
}

// The main function creates a QCoreApplication, which needs no display. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlanUpload)
#include "tst_plan_upload.moc"
