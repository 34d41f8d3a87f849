/*
 * Starts kvc listen as a child process, sends UDP datagrams to port 12000 and compares the text
 * and exit status it leaves behind. Tests that send follow one order: start() first, since UDP
 * keeps nothing for a port that is not yet bound, then the datagrams, then finish() for the exit
 * status, and only then the collected output. Expected datagrams come either from a real kvc
 * upload or from byte arrays built here, so the listener is checked against both. The flood tests
 * add pause() and resume() around the sending, to fill the receive buffers while nothing is read.
 * Exit status 0 stands for a run without faults, 1 for faults or missing sequences, 2 for a
 * command that could not start listening.
 */
#include "kvcprocess.h"
#include "listenprocess.h"

#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

// kvc listen as a process on 127.0.0.N: fed by kvc upload, and fed faulty
// datagrams by the test itself.

namespace {

// One datagram and the wait that precedes it. The order in a Steps list is the order of sending,
// so a row can be faulty through its bytes, its order or its timing.
struct Step {
    int pauseMs; // before this datagram
    QByteArray bytes;
};
using Steps = QVector<Step>;

// Datagrams as kvc upload sends them.
// "/ini" "tpro" "g\0\0\0" ",i\0\0" 0
const QByteArray initprog = QByteArray::fromHex("2f696e697470726f670000002c69000000000000");
// "/com" "mit\0" ",i\0\0" 0
const QByteArray commit = QByteArray::fromHex("2f636f6d6d6974002c69000000000000");
// "/end" "prog" "\0\0\0\0" ",i\0\0" 0
const QByteArray endprog = QByteArray::fromHex("2f656e6470726f67000000002c69000000000000");
// 52 bytes: the address with its zeros takes 8, the nine characters of the type tags are filled up
// to 12, and eight big-endian 32-bit integers take 32. The truncated row depends on this layout.
const QByteArray send0113 = QByteArray::fromHex(
    // "/sen" "d\0\0\0" ",iii" "iiii" "i\0\0\0"
    "2f73656e"
    "64000000"
    "2c696969"
    "69696969"
    "69000000"
    // 0 1 3 3 0 0 0 0
    "00000000"
    "00000001"
    "00000003"
    "00000003"
    "00000000"
    "00000000"
    "00000000"
    "00000000");
// The address has exactly eight characters, yet a string needs at least one closing zero, so four
// more bytes follow it. With 8 bytes of type tags and five integers this makes 40 bytes.
const QByteArray receive02 = QByteArray::fromHex(
    // "/rec" "eive" "\0\0\0\0" ",iii" "ii\0\0"
    "2f726563"
    "65697665"
    "00000000"
    "2c696969"
    "69690000"
    // 0 2 0 255 255
    "00000000"
    "00000002"
    "00000000"
    "000000ff"
    "000000ff");

// Paced a little more than 0.25 s apart, as an upload sends them.
Steps paced(const QList<QByteArray> &datagrams)
{
    Steps steps;
    // The list is still empty when the first element is built, so the first datagram goes out at
    // once and the later ones wait 260 ms. Four datagrams thus take about 780 ms. Going below 250
    // ms would add "less than 0.25 s" faults to the expected lines.
    for (const QByteArray &bytes : datagrams)
        steps.push_back({steps.isEmpty() ? 0 : 260, bytes});
    return steps;
}

} // namespace

// Lets QtTest store Steps in a data table column and QFETCH take it out again. The macro has to
// stand at global scope, outside the unnamed namespace, and before the first use of the column.
Q_DECLARE_METATYPE(Steps)

class TestListen : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this slot before the others and skips them if it fails. A slot whose name ends
    // in _data fills the rows for the slot of the same name without that ending, and is not run as
    // a test itself.
    void initTestCase();
    void uploadGivesTheCheckedTables();
    void readmeTryout();
    void faultyDatagrams_data();
    void faultyDatagrams();
    void interruptEndsWithASummary();
    void fewerSequencesThanCounted();
    void usage_data();
    void usage();
    void addressInUse();
    void sentTextNeverForgesALine();
    void burstLossesAreReported();
    void floodIsShownOrCountedAtTheEnd_data();
    void floodIsShownOrCountedAtTheEnd();

private:
    // Sends to 127.0.0.2:12000 only: the test never sends beyond loopback.
    void sendToDevice2(const Steps &steps)
    {
        // One socket serves the whole list, so the datagrams of a call share one source port. The
        // checks below return from this helper only: after a failure the calling test still goes
        // on to its next statement.
        QUdpSocket socket;
        const QHostAddress device(QStringLiteral("127.0.0.2"));
        QVERIFY(device.isLoopback());
        for (const Step &step : steps) {
            QThread::msleep(ulong(step.pauseMs));
            // writeDatagram gives -1 on an error and otherwise the bytes handed to the system, so
            // this catches a refused or shortened send. It says nothing about arrival.
            QCOMPARE(socket.writeDatagram(step.bytes, device, 12000), qint64(step.bytes.size()));
        }
    }
    KvcProcess process;
};

void TestListen::initTestCase()
{
    QVERIFY(process.isValid());
}

// The upload's worked example, sent for real and paced: every device's
// records, and at the end the very tables kvc check --tables gives.
void TestListen::uploadGivesTheCheckedTables()
{
    // Worked through for device 2: in "0 129 3 5 9 9 0 0" the value 129 is 128 + 1, bits 7 and 0,
    // which match the 7 and 0 that ax and t1 give in device 3's receive rows. The range 3-5
    // becomes 3 5, the single 9 becomes 9 9, and the unused pair stays 0 0. Device 3's entry
    // without brackets ends in 255 255.
    const QString example = process.file("example.kvc", "2->t1,ax:3-5,9\n"
                                                        "4->gz:3\n"
                                                        "3<-t1:2@Play[0,127]\n"
                                                        "3<-ax:2@Vol\n");
    ListenProcess devices;
    // The count of three ends the run as soon as the third sequence is complete. The timeout is
    // only the way out if a sequence never arrives.
    QVERIFY(devices.start({"--count", "3", "--timeout", "20", "127.0.0.2-4"}));
    QCOMPARE(devices.ready, QStringLiteral("Listening on port 12000 of 127.0.0.2-4."));

    const KvcProcess::Run upload = process.run({"upload", "--network", "127.0.0.", example});
    QCOMPARE(upload.status, 0);
    QCOMPARE(devices.finish(), 0);
    QCOMPARE(devices.err, QString());
    // lines() gives the messages without their arrival times, which differ from run to run; the
    // times are checked on the raw output below. Each /endprog is followed by that device's own
    // tables, and the summary with the merged tables comes last.
    QCOMPARE(devices.lines(),
             (QStringList{"127.0.0.2 /initprog 0",
                          "127.0.0.2 /send 0 129 3 5 9 9 0 0",
                          "127.0.0.2 /commit 0",
                          "127.0.0.2 /endprog 0",
                          "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]]}",
                          "receive: {}",
                          "127.0.0.3 /initprog 0",
                          "127.0.0.3 /receive 0 2 0 0 127",
                          "127.0.0.3 /receive 7 2 5 255 255",
                          "127.0.0.3 /commit 0",
                          "127.0.0.3 /endprog 0",
                          "send: {}",
                          "receive: {3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]]}",
                          "127.0.0.4 /initprog 0",
                          "127.0.0.4 /send 16 0 3 3 0 0 0 0",
                          "127.0.0.4 /commit 0",
                          "127.0.0.4 /endprog 0",
                          "send: {4: [[16, 0, 3, 3, 0, 0, 0, 0]]}",
                          "receive: {}",
                          "Devices programmed: 3, complete sequences: 3, faults: 0.",
                          "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}",
                          "receive: {3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]]}",
                          "devices: [2, 3, 4]"}));
    // Every message line is led by its arrival time.
    QVERIFY(
        QRegularExpression(QStringLiteral(
                               "^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d 127\\.0\\.0\\.2 /initprog 0$"),
                           QRegularExpression::MultilineOption)
            .match(devices.out)
            .hasMatch());

    const KvcProcess::Run check = process.run({"check", "--tables", example});
    QCOMPARE(check.status, 0);
    const QStringList checked = check.out.trimmed().split('\n');
    // Both outputs end in the send, receive and devices lines, so only the last three of each are
    // compared. What precedes them differs between the two commands.
    QCOMPARE(devices.lines().mid(devices.lines().size() - 3), checked.mid(checked.size() - 3));
}

// The README's way to try an upload without devices, on the example it names.
void TestListen::readmeTryout()
{
    // EXAMPLES_DIR has to be a string literal set by the build, because it is joined to the file
    // name by literal concatenation.
    const QString gallery = QStringLiteral(EXAMPLES_DIR "/gallery.kvc");
    ListenProcess devices;
    QVERIFY(devices.start({"--count", "3", "127.0.0.2-4"}));
    QCOMPARE(process.run({"upload", "--network", "127.0.0.", gallery}).status, 0);
    QCOMPARE(devices.finish(), 0);
    const QStringList lines = devices.lines();
    // The space before and the colon after the word keep the summary out of this filter: "faults:
    // 0." has an s where the colon would be.
    QCOMPARE(lines.filter(" fault: "), QStringList());
    const KvcProcess::Run check = process.run({"check", "--tables", gallery});
    const QStringList checked = check.out.trimmed().split('\n');
    // Four lines are taken here, one more than from kvc check, because the summary stands before
    // the three tables.
    QCOMPARE(lines.mid(lines.size() - 4),
             QStringList{"Devices programmed: 3, complete sequences: 3, faults: 0."}
                 + checked.mid(checked.size() - 3));
}

void TestListen::faultyDatagrams_data()
{
    // The values streamed into each row must follow the order and the types of these columns, and
    // QFETCH finds them by these names.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("lines");

    // The first 40 of 52 bytes hold the 20 bytes of address and tags and five of the eight
    // integers. The datagram is reported in hex, adds nothing to the tables, and does not stop the
    // sequence from completing.
    QTest::newRow("truncated")
        << paced({initprog, send0113.left(40), commit, endprog})
        << QStringList{"127.0.0.2 /initprog 0",
                       "127.0.0.2 fault: malformed datagram of 40 bytes (truncated or invalid "
                       "argument for its type tag): "
                           + QString::fromLatin1(send0113.left(40).toHex()),
                       "127.0.0.2 /commit 0",
                       "127.0.0.2 /endprog 0",
                       "send: {}",
                       "receive: {}",
                       "Devices programmed: 1, complete sequences: 1, faults: 1.",
                       "send: {}",
                       "receive: {}",
                       "devices: []"};
    // This datagram is well formed, four tags with four integers, so its message is shown before
    // the fault. Its values stay out of the tables because /send needs eight integers.
    QTest::newRow("bad type tags")
        // "/sen" "d\0\0\0" ",iii" "i\0\0\0" 0 1 3 3
        << paced({initprog,
                  QByteArray::fromHex("2f73656e64000000"
                                      "2c69696969000000"
                                      "00000000000000010000000300000003"),
                  commit, endprog})
        << QStringList{"127.0.0.2 /initprog 0",
                       "127.0.0.2 /send 0 1 3 3",
                       "127.0.0.2 fault: /send with type tags ,iiii, not ,iiiiiiii",
                       "127.0.0.2 /commit 0",
                       "127.0.0.2 /endprog 0",
                       "send: {}",
                       "receive: {}",
                       "Devices programmed: 1, complete sequences: 1, faults: 1.",
                       "send: {}",
                       "receive: {}",
                       "devices: []"};
    // A fault of order only: both messages have valid arguments, so both are still entered in the
    // tables, unlike the two rows above.
    QTest::newRow("send after receive")
        << paced({initprog, receive02, send0113, commit, endprog})
        << QStringList{"127.0.0.2 /initprog 0",
                       "127.0.0.2 /receive 0 2 0 255 255",
                       "127.0.0.2 /send 0 1 3 3 0 0 0 0",
                       "127.0.0.2 fault: /send after /receive",
                       "127.0.0.2 /commit 0",
                       "127.0.0.2 /endprog 0",
                       "send: {2: [[0, 1, 3, 3, 0, 0, 0, 0]]}",
                       "receive: {2: [[0, 2, 0, 255, 255]]}",
                       "Devices programmed: 1, complete sequences: 1, faults: 1.",
                       "send: {2: [[0, 1, 3, 3, 0, 0, 0, 0]]}",
                       "receive: {2: [[0, 2, 0, 255, 255]]}",
                       "devices: [2]"};
    // Two separate faults from one run. The early /commit opens no sequence, and the second
    // /initprog replaces the open one, so a single /endprog leaves one complete sequence.
    QTest::newRow("before initprog, and a new sequence over an open one")
        << paced({commit, initprog, initprog, commit, endprog})
        << QStringList{"127.0.0.2 /commit 0",
                       "127.0.0.2 fault: /commit before /initprog",
                       "127.0.0.2 /initprog 0",
                       "127.0.0.2 /initprog 0",
                       "127.0.0.2 fault: /initprog before the previous sequence's /endprog",
                       "127.0.0.2 /commit 0",
                       "127.0.0.2 /endprog 0",
                       "send: {}",
                       "receive: {}",
                       "Devices programmed: 1, complete sequences: 1, faults: 2.",
                       "send: {}",
                       "receive: {}",
                       "devices: []"};
    // Written out instead of using paced(), because /commit must follow /initprog with no wait.
    // The measured gap varies, so lines() has to give its decimals as xxx. The 260 ms before
    // /endprog keeps the faults at one.
    QTest::newRow("too fast")
        << Steps{{0, initprog}, {0, commit}, {260, endprog}}
        << QStringList{"127.0.0.2 /initprog 0",
                       "127.0.0.2 /commit 0",
                       "127.0.0.2 fault: 0.xxx s after the previous message, less than 0.25 s",
                       "127.0.0.2 /endprog 0",
                       "send: {}",
                       "receive: {}",
                       "Devices programmed: 1, complete sequences: 1, faults: 1.",
                       "send: {}",
                       "receive: {}",
                       "devices: []"};
}

void TestListen::faultyDatagrams()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, lines);
    // Every row ends with its one "/endprog", so no timing decides the end.
    ListenProcess devices;
    QVERIFY(devices.start({"--count", "1", "--timeout", "30", "127.0.0.2"}));
    sendToDevice2(steps);
    // Every row contains at least one fault, so the status is 1 even though the sequence was
    // completed.
    QCOMPARE(devices.finish(), 1);
    QCOMPARE(devices.lines(), lines);
    QCOMPARE(devices.err, QString());
}

// Ctrl+C ends listening at once, with the summary and the open sequence
// counted as a fault.
void TestListen::interruptEndsWithASummary()
{
    ListenProcess devices;
    QVERIFY(devices.start({"127.0.0.2"}));
    sendToDevice2(paced({initprog, send0113}));
    // The interrupt may only go out once the second datagram has been reported; otherwise it could
    // overtake datagrams still unread and the expected lines would be missing.
    QVERIFY(devices.waitForLine("/send 0 1 3 3 0 0 0 0"));
    devices.interrupt();
    // No --timeout or --count was given, so the interrupt is what has to end the run, within a
    // shorter limit than the flood tests allow.
    QCOMPARE(devices.finish(5000), 1);
    // The /send was shown, but its sequence never reached /endprog, so its values are absent from
    // the final tables and no tables of its own are printed.
    QCOMPARE(devices.lines(),
             (QStringList{"127.0.0.2 /initprog 0", "127.0.0.2 /send 0 1 3 3 0 0 0 0",
                          "127.0.0.2 fault: sequence unfinished, no /endprog",
                          "Devices programmed: 0, complete sequences: 0, faults: 1.", "send: {}",
                          "receive: {}", "devices: []"}));
}

// --count names the sequences expected: silence before they all came is a
// failure, even when what did come was clean.
void TestListen::fewerSequencesThanCounted()
{
    ListenProcess devices;
    QVERIFY(devices.start({"--count", "2", "--timeout", "2", "127.0.0.2"}));
    sendToDevice2(paced({initprog, commit, endprog}));
    // The status is 1 although the summary counts no faults: the shortfall alone decides it, and
    // it is named in the last line.
    QCOMPARE(devices.finish(), 1);
    QCOMPARE(devices.lines(),
             (QStringList{"127.0.0.2 /initprog 0", "127.0.0.2 /commit 0", "127.0.0.2 /endprog 0",
                          "send: {}", "receive: {}",
                          "Devices programmed: 1, complete sequences: 1, faults: 0.", "send: {}",
                          "receive: {}", "devices: []", "Expected 2 complete sequences, got 1."}));
}

void TestListen::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");

    // Ends every expected error text below, so a change of the synopsis needs an edit in this one
    // place.
    const QString usage = QStringLiteral(
        "usage: kvc listen [--count N] [--timeout S] ADDRESS...\n");
    QTest::newRow("no address") << QStringList{"listen"}
                                << "kvc listen: ADDRESS is missing (such as 127.0.0.2)\n" + usage;
    QTest::newRow("no IPv4 address")
        << QStringList{"listen", "127.0.0.2", "localhost"}
        << "kvc listen: 'localhost' is no IPv4 address such as 127.0.0.2 or range such as "
           "127.0.0.2-21\n"
               + usage;
    QTest::newRow("backwards range")
        << QStringList{"listen", "127.0.0.21-2"}
        << "kvc listen: the range '127.0.0.21-2' ends before it begins\n" + usage;
    QTest::newRow("count of 0")
        << QStringList{"listen", "--count", "0", "127.0.0.2"}
        << "kvc listen: --count needs a whole number of at least 1 (not '0')\n" + usage;
    QTest::newRow("timeout not a number")
        << QStringList{"listen", "--timeout", "soon", "127.0.0.2"}
        << "kvc listen: --timeout needs a number of seconds above 0 (not 'soon')\n" + usage;
    QTest::newRow("unknown option") << QStringList{"listen", "--port", "9", "127.0.0.2"}
                                    << "kvc listen: unknown option '--port'\n" + usage;
    // The option stands last, so no argument is left to be its value. If it stood before the
    // address, the address would be taken as the value and a different message would be due.
    QTest::newRow("count without its value") << QStringList{"listen", "127.0.0.2", "--count"}
                                             << "kvc listen: --count needs a number\n" + usage;
    QTest::newRow("timeout without its value")
        << QStringList{"listen", "127.0.0.2", "--timeout"}
        << "kvc listen: --timeout needs a number of seconds\n" + usage;
}

void TestListen::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    // These commands end by themselves before any listening begins, so the plain run() is enough
    // and no datagram is needed.
    const KvcProcess::Run run = process.run(args);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.status, 2);
}

void TestListen::addressInUse()
{
    // Holds the second address of the range, while the first is not taken by this test. It has to
    // stay in scope until the run below has ended, since its destructor frees the port.
    QUdpSocket taken;
    QVERIFY(
        taken.bind(QHostAddress(QStringLiteral("127.0.0.3")), 12000, QUdpSocket::DontShareAddress));
    // One address that cannot be bound fails the whole run, with nothing on standard output. The
    // short timeout bounds the run if the binding should succeed after all.
    const KvcProcess::Run run = process.run({"listen", "--timeout", "1", "127.0.0.2-3"});
    QCOMPARE(run.err,
             QStringLiteral(
                 "kvc listen: cannot listen on 127.0.0.3:12000: Address already in use\n"));
    QCOMPARE(run.out, QString());
    QCOMPARE(run.status, 2);
}

// Whatever bytes a sender puts in a character, a string or an address,
// standard output holds printable ASCII lines only, and no line that looks
// like a report except the reports themselves.
void TestListen::sentTextNeverForgesALine()
{
    // Adds one to four zeros, never none, so the text is closed and its length is a multiple of
    // four: "/note" grows from 5 to 8 bytes, ",c" from 2 to 4, and a text of 8 bytes would grow to
    // 12.
    const auto padded = [](const QByteArray &text) {
        return text + QByteArray(4 - text.size() % 4, '\0');
    };
    Steps steps;
    QList<quint32> characters;
    for (quint32 c = 0; c < 0x20; ++c)
        characters << c;
    for (quint32 c = 0x7f; c < 0xa0; ++c)
        characters << c;
    // The low bytes of 0x10a and 0x10d are line feed and carriage return, so they would break a
    // line if the value were cut to one byte. The last value has all 32 bits set. With the 32 and
    // 33 control codes above this makes 68 characters.
    characters << 0x10a << 0x10d << 0xffffffff;
    for (quint32 c : characters) {
        // Eight hex digits give the four bytes in big-endian order: 0x10a becomes "0000010a".
        // Without the leading zeros the value would be too short for its type tag.
        const QByteArray value = QByteArray::fromHex(
            QByteArray::number(c, 16).rightJustified(8, '0'));
        steps.push_back({0, padded("/note") + padded(",c") + value});
    }
    // A whole forged report in a string, and in the address itself.
    const QByteArray forged =
        "x\n12:00:00.000 127.0.0.2 /endprog 0\nsend: {2: [[0, 1, 3, 3, 0, 0, 0, 0]]}\r"
        "\x1b[2K\x9b"
        "2Kreceive: {}";
    // The text carries line breaks and terminal control bytes around lines that look like real
    // reports. Its literal is split after \x9b because a hex escape would otherwise take the
    // following 2 as a further digit.
    steps.push_back({0, padded("/note") + padded(",s") + padded(forged)});
    steps.push_back({0, padded("/note\n12:00:00.000 127.0.0.2 /endprog 0") + padded(",i")
                            + QByteArray(4, '\0')});
    ListenProcess devices;
    QVERIFY(devices.start({"--timeout", "2", "127.0.0.2"}));
    sendToDevice2(steps);
    QCOMPARE(devices.finish(), 1);

    static const QRegularExpression report(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    // Stricter than the pattern above: a line that begins with a time must also be a /note message
    // or a fault. A forged /endprog line would match the first pattern and fail this one. The
    // backslash is allowed after /note for the address whose line feed is shown escaped.
    static const QRegularExpression line(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d 127\\.0\\.0\\.2 (/note[ \\\\]|fault: )"));
    int messages = 0;
    QStringList rest;
    // The raw output is used because the arrival times are needed. Splitting at line feeds alone
    // leaves a carriage return inside the text, where the character check finds it.
    const QStringList lines = devices.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &text : lines) {
        for (const QChar c : text)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7f, qPrintable(text));
        if (report.match(text).hasMatch()) {
            QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
            // Fault lines have "fault:" after the address, so they are not counted as messages.
            messages += text.contains(QLatin1String(" 127.0.0.2 /note")) ? 1 : 0;
        } else {
            rest << text;
        }
    }
    // 68 characters and two forged texts make 70 datagrams, each of which must give exactly one
    // message line.
    QCOMPARE(messages, steps.size());
    // The summary and the three tables are the only lines without a time. A forged table line that
    // broke out of its string would make this five or more.
    QCOMPARE(rest.size(), 4);
    // The number of faults is left open, since the datagrams are sent without pauses and the gaps
    // measured between them depend on the machine.
    QVERIFY2(rest.at(0).startsWith("Devices programmed: 0, complete sequences: 0, faults: "),
             qPrintable(rest.at(0)));
    QCOMPARE(rest.mid(1), (QStringList{"send: {}", "receive: {}", "devices: []"}));
}

// A burst the receive buffer cannot hold while kvc listen is held up: every
// datagram is either shown or counted as lost, as faults and in the summary.
void TestListen::burstLossesAreReported()
{
    ListenProcess devices;
    QVERIFY(devices.start({"--timeout", "2", "127.0.0.2"}));
    // Nothing is read from here until resume(), so the burst piles up in the receive buffer until
    // the system has to drop datagrams.
    devices.pause();
    QUdpSocket socket;
    const QHostAddress device(QStringLiteral("127.0.0.2"));
    QVERIFY(device.isLoopback());
    int sent = 0;
    // The comparison adds 1 only for a datagram accepted whole, so refused sends do not enter the
    // balance at the end.
    for (int i = 0; i < 200000; ++i)
        sent += socket.writeDatagram(commit, device, 12000) == commit.size();
    devices.resume();
    QCOMPARE(devices.finish(60000), 1);

    // A loss is reported in two forms: ahead of the next datagram that was read, or at the end
    // when none followed. Both counts have to be added up.
    static const QRegularExpression lostFault(QStringLiteral(
        "^127\\.0\\.0\\.2 fault: (\\d+) datagrams lost (before this one|after the last one read): "
        "the receive buffer was full$"));
    static const QRegularExpression summary(
        QStringLiteral("^Datagrams lost before they could be read: (\\d+)\\.$"));
    qint64 shown = 0;
    qint64 lost = 0;
    // Starts at -1, which no sum of losses can equal, so a missing summary line fails the
    // comparison below.
    qint64 total = -1;
    const QStringList lines = devices.lines();
    for (const QString &text : lines) {
        if (text == QLatin1String("127.0.0.2 /commit 0"))
            ++shown;
        if (const auto match = lostFault.match(text); match.hasMatch())
            lost += match.captured(1).toLongLong();
        if (const auto match = summary.match(text); match.hasMatch())
            total = match.captured(1).toLongLong();
    }
    qInfo("%d sent, %lld shown, %lld lost", sent, shown, lost);
    // The burst must really overflow the buffer, or the sums below would hold without testing any
    // loss.
    QVERIFY(lost > 0);
    QCOMPARE(total, lost);
    // If all 200000 were sent and 1000 of them shown, the faults would have to add up to 199000.
    QCOMPARE(shown + lost, qint64(sent));
}

void TestListen::floodIsShownOrCountedAtTheEnd_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("perDevice");
    // Ended by silence after a flood that takes longer to report than the
    // timeout, and by Ctrl+C with the queues full.
    QTest::newRow("timeout, 253 devices") << false << 253 << 400;
    // 253 addresses with 400 datagrams each make 101200 in total, spread thinly over many queues.
    // The 20 devices below get 60000 or, beyond the buffers, 500000.
    QTest::newRow("Ctrl+C, 253 devices") << true << 253 << 400;
    QTest::newRow("Ctrl+C, 20 devices") << true << 20 << 3000;
    // More than the receive buffers hold: the system drops some, which
    // count as lost beside what is shown.
    QTest::newRow("timeout, beyond the buffers") << false << 20 << 25000;
    QTest::newRow("Ctrl+C, beyond the buffers") << true << 20 << 25000;
}

// A flood to many addresses while kvc listen is held up, then its end by
// --timeout or Ctrl+C: every datagram the flood handed to the system is
// either shown or counted as lost, in the faults and in the summary. On
// loopback the system hands each datagram to the socket's queue or to its
// drop count, so the sender's count is what a plain receiver would count.
void TestListen::floodIsShownOrCountedAtTheEnd()
{
    QFETCH(bool, interrupt);
    QFETCH(int, devices);
    QFETCH(int, perDevice);
    ListenProcess listen;
    // Numbering starts at 2, so the last address is the count plus one: 253 devices give the range
    // 2-254, 20 give 2-21.
    const QString range = QStringLiteral("127.0.93.2-%1").arg(devices + 1);
    QVERIFY(listen.start({"--timeout", "1", range}));
    listen.pause();
    QUdpSocket socket;
    std::vector<QHostAddress> addresses;
    // The addresses are parsed once, ahead of the loop that sends up to 500000 datagrams.
    for (int id = 2; id <= devices + 1; ++id)
        addresses.emplace_back(QStringLiteral("127.0.93.%1").arg(id));
    qint64 sent = 0;
    // Each round sends one datagram to every address, so the queues fill side by side and not one
    // after another.
    for (int round = 0; round < perDevice; ++round) {
        for (const QHostAddress &address : addresses)
            sent += socket.writeDatagram(commit, address, 12000) == commit.size();
    }
    // Comes before resume(), so the interrupt is already waiting when listening goes on and the
    // queues are still full.
    if (interrupt)
        listen.interrupt();
    listen.resume();
    QCOMPARE(listen.finish(90000), 1);

    static const QRegularExpression shownLine(QStringLiteral("^127\\.0\\.93\\.\\d+ /commit 0$"));
    static const QRegularExpression lostFault(QStringLiteral(
        "^127\\.0\\.93\\.\\d+ fault: (\\d+) datagrams lost (before this one|after the last one "
        "read): the receive buffer was full$"));
    static const QRegularExpression summary(
        QStringLiteral("^Datagrams lost before they could be read: (\\d+)\\.$"));
    qint64 shown = 0;
    qint64 lost = 0;
    // Starts at 0, not -1 as in the burst test: a row may lose nothing, and then no summary line
    // of losses is required.
    qint64 total = 0;
    for (const QString &text : listen.lines()) {
        if (shownLine.match(text).hasMatch())
            ++shown;
        if (const auto match = lostFault.match(text); match.hasMatch())
            lost += match.captured(1).toLongLong();
        if (const auto match = summary.match(text); match.hasMatch())
            total = match.captured(1).toLongLong();
    }
    qInfo("%lld sent, %lld shown, %lld lost", sent, shown, lost);
    QVERIFY(sent > 0);
    // Guards against a balance reached by counting everything as lost: part of the flood must have
    // been read and reported.
    QVERIFY(shown > 0);
    QCOMPARE(total, lost);
    QCOMPARE(shown + lost, sent);
}

// Runs the slots under a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code for the Q_OBJECT class defined in this source file, and has to follow the
// class.
QTEST_GUILESS_MAIN(TestListen)
#include "tst_listen.moc"
