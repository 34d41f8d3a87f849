/*
 * Builds OSC datagrams as raw bytes, hands them to a kvc::ProgrammingFollower under a device
 * address and an arrival time, and compares the report lines, fault counts and gathered tables
 * with expected text. Small builders make the bytes, paced() gives them arrival times, and
 * follow() pushes them through the follower and collects its lines. The follower keeps state per
 * address between calls, so the order of calls on one follower matters, and a test that needs a
 * clean start makes its own. Two tests go straight to kvc::decodeDatagram instead, with cut or
 * altered bytes.
 */
#include "datagram.h"
#include "follower.h"
#include "osc.h"

#include <QtTest>

// The device side of the programming protocol, fed datagrams directly: what
// each one prints, and the faults a device would see in it.

namespace {

struct Arrival {
    // In milliseconds, and also the prefix of the lines printed for this datagram; follow() turns
    // it into the microseconds that the follower takes.
    int ms; // arrival time
    QByteArray bytes;
};
using Arrivals = QVector<Arrival>;

// Takes int32 arguments only. Other argument types, and bytes that break the format, are written
// as hex or built with oscMessage().
QByteArray message(const char *path, std::vector<std::int32_t> args)
{
    return kvc::oscDatagram({path, std::move(args)});
}
const QByteArray initprog = message("/initprog", {0});
const QByteArray commit = message("/commit", {0});
const QByteArray endprog = message("/endprog", {0});
// A full record has eight values and makes 52 bytes: 8 for the padded address, 12 for the padded
// ",iiiiiiii" and 32 for the values. The rows that cut a datagram rely on this layout.
QByteArray send(std::vector<std::int32_t> args)
{
    return message("/send", std::move(args));
}
// A full record has five values and makes 40 bytes: "/receive" fills 8 bytes and so takes four
// more NULs, ",iiiii" pads to 8, and the values take 20.
QByteArray receive(std::vector<std::int32_t> args)
{
    return message("/receive", std::move(args));
}

// Arrivals 0.25 s apart, as an upload paces them.
Arrivals paced(const QList<QByteArray> &datagrams)
{
    Arrivals arrivals;
    // The size is read before the new element is in, so the first datagram arrives at 0 ms, the
    // second at 250 and the third at 500.
    for (const QByteArray &bytes : datagrams)
        arrivals.push_back({250 * arrivals.size(), bytes});
    return arrivals;
}

// The follower belongs to the caller and keeps its state, so a second call continues where the
// first one stopped. Times may start again at 0 for a new address, because pacing is judged per
// address.
QStringList follow(kvc::ProgrammingFollower &follower, const QString &address,
                   const Arrivals &arrivals)
{
    QStringList lines;
    for (const Arrival &arrival : arrivals) {
        // The follower counts in microseconds: 250 ms becomes 250000. The cast comes before the
        // multiplication so that the product is computed in 64 bits.
        const kvc::DeviceReport report = follower.datagram(address, qint64(arrival.ms) * 1000,
                                                           arrival.bytes);
        lines << kvc::reportLines(QString::number(arrival.ms), report);
    }
    return lines;
}

// An OSC string: its bytes, a NUL, and NULs up to a multiple of 4.
QByteArray padded(const QByteArray &text)
{
    // Adds one to four NULs, never none, since the string needs its terminator: "/send" (5 bytes)
    // gets three and "/receive" (8 bytes) gets four.
    return text + QByteArray(4 - text.size() % 4, '\0');
}

QByteArray bigEndian(quint32 value)
{
    // Goes through hex text: 0x10a becomes "10a", then "0000010a", then the bytes 00 00 01 0a.
    // Without the filling zeros a small value would give fewer than four bytes.
    return QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(8, '0'));
}

// A message of any type tags, its arguments given as their bytes.
QByteArray oscMessage(const QByteArray &path, const QByteArray &tags, const QByteArray &arguments)
{
    // The comma belongs to the type tag string and is counted in its padding, so callers pass the
    // tags without it. The arguments are appended untouched and must already be encoded and
    // padded.
    return padded(path) + padded(',' + tags) + arguments;
}

// Printable ASCII only: no line break, no escape, no C1 control.
bool printableLine(const QString &line)
{
    for (const QChar c : line) {
        // The upper bound takes out DEL, the C1 controls and all other non-ASCII characters in one
        // test.
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

} // namespace

// addColumn() and QFETCH store the value through Qt's meta-type system, which needs this
// declaration. It has to stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(Arrivals)

class TestFollower : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot whose name ends in _data first, then calls the slot without that ending
    // once for each row it made.
    void datagrams_data();
    void datagrams();
    void everyCutIsMalformed();
    void changedBytesAreSafe();
    void unfinishedAtTheEnd();
    void tablesOfSeveralDevices();
    void addresses_data();
    void addresses();
    void argumentsAreEscaped_data();
    void argumentsAreEscaped();
    void longAddressesAreCut();
    void floodOfRecordsIsBounded();
    void lostDatagramsAreFaults();
};

void TestFollower::datagrams_data()
{
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("faults");

    QTest::newRow("a whole sequence") << paced({initprog, send({0, 129, 3, 5, 9, 9, 0, 0}),
                                                receive({7, 999, 5, 255, 255}), commit, endprog})
                                      << QStringList{"0 /initprog 0",
                                                     "250 /send 0 129 3 5 9 9 0 0",
                                                     "500 /receive 7 999 5 255 255",
                                                     "750 /commit 0",
                                                     "1000 /endprog 0",
                                                     "send: {3: [[0, 129, 3, 5, 9, 9, 0, 0]]}",
                                                     "receive: {3: [[7, 999, 5, 255, 255]]}"}
                                      << 0;
    // A sequence without records is no fault: it still closes and prints both tables, empty.
    QTest::newRow("a device without records")
        << paced({initprog, commit, endprog})
        << QStringList{"0 /initprog 0", "250 /commit 0", "500 /endprog 0", "send: {}",
                       "receive: {}"}
        << 0;

    // Malformed datagrams: each one alone, so only its own fault shows.
    const QByteArray sendBytes = send({0, 1, 3, 3, 0, 0, 0, 0});
    // 40 is a multiple of 4, so the length check passes. After 20 bytes of address and tags only
    // 20 of the 32 argument bytes are left, five values where the tags promise eight.
    QTest::newRow("truncated inside the arguments")
        << Arrivals{{0, sendBytes.left(40)}}
        << QStringList{"0 fault: malformed datagram of 40 bytes (truncated or invalid "
                       "argument for its type tag): "
                       + QString::fromLatin1(sendBytes.left(40).toHex())}
        << 1;
    // The cut falls inside the type tags, yet the fault names the length: that check comes before
    // any look at the content.
    QTest::newRow("cut at an odd length")
        << Arrivals{{0, sendBytes.left(18)}}
        << QStringList{"0 fault: malformed datagram of 18 bytes (18 bytes, not a multiple of 4): "
                       + QString::fromLatin1(sendBytes.left(18).toHex())}
        << 1;
    // Four bytes pass the length check, but no NUL ends the address within them.
    QTest::newRow("cut inside the address")
        // "/ini"
        << Arrivals{{0, QByteArray::fromHex("2f696e69")}}
        << QStringList{"0 fault: malformed datagram of 4 bytes (the OSC address is not a padded string): 2f696e69"}
        << 1;
    // The address is whole and padded, and the datagram ends right behind it.
    QTest::newRow("no type tags")
        // "/com" "mit\0"
        << Arrivals{{0, QByteArray::fromHex("2f636f6d6d697400")}}
        << QStringList{"0 fault: malformed datagram of 8 bytes (no type tags): 2f636f6d6d697400"}
        << 1;
    QTest::newRow("type tags without their comma")
        // "/com" "mit\0" "i\0\0\0" 0
        << Arrivals{{0, QByteArray::fromHex("2f636f6d6d697400"
                                            "69000000"
                                            "00000000")}}
        << QStringList{"0 fault: malformed datagram of 16 bytes (the type tags do not begin with a comma): "
                       "2f636f6d6d6974006900000000000000"}
        << 1;
    // The four extra bytes keep the length a multiple of 4 (16 + 4 = 20), so the surplus shows
    // only once the one declared argument has been read.
    QTest::newRow("bytes after the last argument")
        << Arrivals{{0, commit + QByteArray(4, '\0')}}
        << QStringList{"0 fault: malformed datagram of 20 bytes (bytes left after the last "
                       "argument): 2f636f6d6d6974002c6900000000000000000000"}
        << 1;
    QTest::newRow("a bundle")
        // "#bun" "dle\0" timetag 1 (immediately), no elements
        << Arrivals{{0, QByteArray::fromHex("2362756e"
                                            "646c6500"
                                            "00000000"
                                            "00000001")}}
        << QStringList{"0 fault: malformed datagram of 16 bytes (an OSC bundle, not a message): "
                       "2362756e646c65000000000000000001"}
        << 1;
    // Only the first 64 bytes are shown in hex, followed by dots; the size in the text is still
    // the full 100.
    QTest::newRow("long garbage")
        << Arrivals{{0, QByteArray(100, 'x')}}
        << QStringList{"0 fault: malformed datagram of 100 bytes (the OSC address is not a padded "
                       "string): "
                       + QString("78").repeated(64) + "..."}
        << 1;
    // Zero is a multiple of 4, so an empty datagram needs a reason of its own. With no bytes to
    // show, the line ends in the blank after the colon.
    QTest::newRow("empty")
        << Arrivals{{0, QByteArray()}}
        << QStringList{"0 fault: malformed datagram of 0 bytes (empty datagram): "} << 1;

    // Well-formed OSC that is no device message.
    QTest::newRow("unknown address")
        << Arrivals{{0, message("/reset", {0})}}
        << QStringList{"0 /reset 0", "0 fault: unknown OSC address /reset"} << 1;
    // The backslash is escaped as well, so text that merely looks like an escape cannot be taken
    // for one. The fault repeats the address in the same escaped form as the message line.
    QTest::newRow("text that would break the line")
        // "/a\nb" "\0\0\0\0" ",s\0\0" "x\ny\\" "\0\0\0\0"
        << Arrivals{{0, QByteArray::fromHex("2f610a62"
                                            "00000000"
                                            "2c730000"
                                            "780a795c"
                                            "00000000")}}
        << QStringList{"0 /a\\x0ab \"x\\x0ay\\x5c\"", "0 fault: unknown OSC address /a\\x0ab"} << 1;
    // The mistyped /commit is a fault but still counts as the commit: the /endprog after it brings
    // no "before /commit" fault.
    QTest::newRow("a float for an int")
        // "/com" "mit\0" ",f\0\0" 1.5
        << paced({initprog,
                  QByteArray::fromHex("2f636f6d6d697400"
                                      "2c660000"
                                      "3fc00000"),
                  endprog})
        << QStringList{"0 /initprog 0",
                       "250 /commit 1.5",
                       "250 fault: /commit with type tags ,f, not ,i",
                       "500 /endprog 0",
                       "send: {}",
                       "receive: {}"}
        << 1;
    // Well-formed OSC, so the message is shown, but four values make no record and the send table
    // stays empty.
    QTest::newRow("a short send record")
        << paced({initprog, message("/send", {0, 1, 3, 3}), commit, endprog})
        << QStringList{"0 /initprog 0",
                       "250 /send 0 1 3 3",
                       "250 fault: /send with type tags ,iiii, not ,iiiiiiii",
                       "500 /commit 0",
                       "750 /endprog 0",
                       "send: {}",
                       "receive: {}"}
        << 1;
    // Each bad value is a fault of its own, with arguments numbered from 1. The record is kept in
    // the table as it was sent.
    QTest::newRow("values outside 0-999")
        << paced({initprog, send({0, 1, 3, 3, 0, 0, 1000, -1}), commit, endprog})
        << QStringList{"0 /initprog 0",
                       "250 /send 0 1 3 3 0 0 1000 -1",
                       "250 fault: /send value 1000 (argument 7) outside 0-999",
                       "250 fault: /send value -1 (argument 8) outside 0-999",
                       "500 /commit 0",
                       "750 /endprog 0",
                       "send: {3: [[0, 1, 3, 3, 0, 0, 1000, -1]]}",
                       "receive: {}"}
        << 2;
    // The wrong value is reported, yet the sequence opens: the messages after it are not faulted
    // as coming before /initprog.
    QTest::newRow("an initprog that is not 0")
        << paced({message("/initprog", {1}), commit, endprog})
        << QStringList{"0 /initprog 1", "0 fault: /initprog carries 1, not 0",
                       "250 /commit 0", "500 /endprog 0",
                       "send: {}",      "receive: {}"}
        << 1;

    // Out of order.
    QTest::newRow("send after receive") << paced(
        {initprog, receive({0, 2, 0, 255, 255}), send({0, 1, 3, 3, 0, 0, 0, 0}), commit, endprog})
                                        << QStringList{"0 /initprog 0",
                                                       "250 /receive 0 2 0 255 255",
                                                       "500 /send 0 1 3 3 0 0 0 0",
                                                       "500 fault: /send after /receive",
                                                       "750 /commit 0",
                                                       "1000 /endprog 0",
                                                       "send: {3: [[0, 1, 3, 3, 0, 0, 0, 0]]}",
                                                       "receive: {3: [[0, 2, 0, 255, 255]]}"}
                                        << 1;
    // Without an open sequence each message is a fault, and /endprog has nothing to close, so no
    // tables are printed.
    QTest::newRow("records before initprog")
        << paced({send({0, 1, 3, 3, 0, 0, 0, 0}), commit, endprog})
        << QStringList{"0 /send 0 1 3 3 0 0 0 0", "0 fault: /send before /initprog",
                       "250 /commit 0",           "250 fault: /commit before /initprog",
                       "500 /endprog 0",          "500 fault: /endprog before /initprog"}
        << 3;
    // The second /initprog starts over and drops the record gathered before it, hence the empty
    // send table at the end.
    QTest::newRow("a new sequence before the last one ended")
        << paced({initprog, send({0, 1, 3, 3, 0, 0, 0, 0}), initprog, commit, endprog})
        << QStringList{"0 /initprog 0",
                       "250 /send 0 1 3 3 0 0 0 0",
                       "500 /initprog 0",
                       "500 fault: /initprog before the previous sequence's /endprog",
                       "750 /commit 0",
                       "1000 /endprog 0",
                       "send: {}",
                       "receive: {}"}
        << 1;
    // A missing commit does not keep the sequence open: /endprog closes it and the tables are
    // printed.
    QTest::newRow("endprog without commit")
        << paced({initprog, endprog})
        << QStringList{"0 /initprog 0", "250 /endprog 0", "250 fault: /endprog before /commit",
                       "send: {}", "receive: {}"}
        << 1;
    // Late records are faults but still enter the tables, so the output shows what was really
    // sent.
    QTest::newRow("records after commit")
        << paced({initprog, commit, send({0, 1, 3, 3, 0, 0, 0, 0}), receive({0, 2, 0, 255, 255}),
                  commit, endprog})
        << QStringList{"0 /initprog 0",
                       "250 /commit 0",
                       "500 /send 0 1 3 3 0 0 0 0",
                       "500 fault: /send after /commit",
                       "750 /receive 0 2 0 255 255",
                       "750 fault: /receive after /commit",
                       "1000 /commit 0",
                       "1000 fault: a second /commit",
                       "1250 /endprog 0",
                       "send: {3: [[0, 1, 3, 3, 0, 0, 0, 0]]}",
                       "receive: {3: [[0, 2, 0, 255, 255]]}"}
        << 3;

    // Pacing: 0.25 s is enough, a hair less is not.
    QTest::newRow("too fast")
        << Arrivals{{0, initprog}, {100, commit}, {350, endprog}}
        << QStringList{"0 /initprog 0",
                       "100 /commit 0",
                       "100 fault: 0.100 s after the previous message, less than 0.25 s",
                       "350 /endprog 0",
                       "send: {}",
                       "receive: {}"}
        << 1;
    // Pacing applies to malformed datagrams too, and its fault comes before the one about the
    // content.
    QTest::newRow("a malformed datagram too fast")
        << Arrivals{{0, initprog}, {249, QByteArray("x")}}
        << QStringList{"0 /initprog 0",
                       "249 fault: 0.249 s after the previous message, less than 0.25 s",
                       "249 fault: malformed datagram of 1 bytes (1 bytes, not a multiple of 4): 78"}
        << 2;
}

void TestFollower::datagrams()
{
    QFETCH(Arrivals, arrivals);
    QFETCH(QStringList, lines);
    QFETCH(int, faults);
    // Made anew for each row, so no open sequence or arrival time carries over from the row
    // before.
    kvc::ProgrammingFollower follower;
    QCOMPARE(follow(follower, QStringLiteral("127.0.0.3"), arrivals), lines);
    // Checks the follower's own counter against the number in the row, apart from the printed
    // fault lines.
    QCOMPARE(follower.faultCount(), faults);
}

// A device never reads past a datagram's end: every datagram cut anywhere
// short of its full length is refused, whatever its lengths claim.
void TestFollower::everyCutIsMalformed()
{
    const QList<QByteArray> whole{initprog, send({0, 129, 3, 5, 9, 9, 0, 0}),
                                  receive({7, 999, 5, 255, 255}), commit, endprog};
    for (const QByteArray &bytes : whole) {
        // The uncut datagram must decode first; otherwise a refusal below would say nothing about
        // the cut.
        QVERIFY(kvc::decodeDatagram(bytes).ok);
        // Runs from the empty datagram to one byte short. Cuts at a multiple of 4 matter most, as
        // they pass the length check: /commit cut to 12 bytes ends just where its argument should
        // begin.
        for (int size = 0; size < bytes.size(); ++size) {
            const kvc::DecodedDatagram cut = kvc::decodeDatagram(bytes.left(size));
            QVERIFY2(!cut.ok && !cut.fault.isEmpty(), bytes.left(size).toHex().constData());
        }
    }
}

// Any byte of a datagram changed to a value that upsets lengths, padding or
// type tags: the decoder either refuses the datagram or gives a message that
// accounts for every byte, and never reads beyond it.
void TestFollower::changedBytesAreSafe()
{
    const QList<QByteArray> whole{initprog, send({0, 129, 3, 5, 9, 9, 0, 0}),
                                  receive({7, 999, 5, 255, 255}), commit, endprog};
    // NUL ends a string early, the high bytes make lengths huge or negative, and the letters are
    // type tags of other sizes: 'h' takes eight bytes where 'i' takes four, while 's' and 'b'
    // depend on their content. An 'f' in place of an 'i' stays valid.
    const char values[] = {'\0', '\x7f', '\x80', '\xff', ',', 'i', 's', 'b', 'f', 'h', '/'};
    int refused = 0;
    for (const QByteArray &bytes : whole) {
        for (int at = 0; at < bytes.size(); ++at) {
            for (char value : values) {
                // A copy, so one byte at a time differs from the valid datagram. Where the value
                // equals the byte already there, the datagram is unchanged and must be accepted.
                QByteArray changed = bytes;
                changed[at] = value;
                const kvc::DecodedDatagram decoded = kvc::decodeDatagram(changed);
                if (!decoded.ok) {
                    QVERIFY(!decoded.fault.isEmpty());
                    ++refused;
                    continue;
                }
                QVERIFY(decoded.tags.startsWith(','));
                // The tag string includes its comma, so it is one longer than the list of
                // arguments.
                QCOMPARE(decoded.tags.size() - 1, decoded.arguments.size());
                // A new follower for each datagram, since all of them arrive at time 0. The
                // message must be shown even where the change made its address or types wrong.
                kvc::ProgrammingFollower follower;
                QVERIFY(
                    !follower.datagram(QStringLiteral("127.0.0.3"), 0, changed).message.isEmpty());
            }
        }
    }
    // Keeps the test from passing with a decoder that accepts everything: the five datagrams have
    // 148 bytes, which with 11 values makes 1628 tries.
    QVERIFY(refused > 0);
}

// Covers three states at the end: one device closed its sequence, one closed a first and opened a
// second, and one only opened its first.
void TestFollower::unfinishedAtTheEnd()
{
    kvc::ProgrammingFollower follower;
    follow(follower, QStringLiteral("127.0.0.2"), paced({initprog, commit, endprog}));
    follow(follower, QStringLiteral("127.0.0.3"), paced({initprog, commit, endprog, initprog}));
    follow(follower, QStringLiteral("127.0.0.4"), paced({initprog}));
    // An open sequence is no fault yet, as its /endprog could still come; finish() is what turns
    // it into one.
    QCOMPARE(follower.faultCount(), 0);
    QStringList lines;
    for (const auto &[address, report] : follower.finish())
        lines << kvc::reportLines(address, report);
    QCOMPARE(lines, (QStringList{"127.0.0.3 fault: sequence unfinished, no /endprog",
                                 "127.0.0.4 fault: sequence unfinished, no /endprog"}));
    // The faults that finish() reports are added to the follower's count.
    QCOMPARE(follower.faultCount(), 2);
    QCOMPARE(follower.completeSequences(), 2);
    QCOMPARE(follower.programmedDevices(), 2);
    // The first call has dealt with the open sequences, so a second one reports nothing.
    QVERIFY(follower.finish().empty());
}

// The tables gathered from several devices are the configuration's tables:
// the last closed sequence of each device counts.
void TestFollower::tablesOfSeveralDevices()
{
    kvc::ProgrammingFollower follower;
    follow(follower, QStringLiteral("127.0.0.4"),
           paced({initprog, send({16, 0, 3, 3, 0, 0, 0, 0}), commit, endprog}));
    // Two sequences for one device: the record of the first, {0, 1, 9, 9, ...}, must be gone from
    // the table and that of the second remain.
    follow(follower, QStringLiteral("127.0.0.2"),
           paced({initprog, send({0, 1, 9, 9, 0, 0, 0, 0}), commit, endprog, initprog,
                  send({0, 129, 3, 5, 9, 9, 0, 0}), commit, endprog}));
    // Two records in one sequence are both kept, in order of arrival.
    follow(follower, QStringLiteral("127.0.0.3"),
           paced({initprog, receive({0, 2, 0, 0, 127}), receive({7, 2, 5, 255, 255}), commit,
                  endprog}));
    // Keys come in ascending order, 2 before 4, although device 4 was programmed first. Device 3
    // sent no send records and has no key here.
    QCOMPARE(kvc::tableText(follower.sendTable()),
             QStringLiteral("{2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}"));
    QCOMPARE(kvc::tableText(follower.receiveTable()),
             QStringLiteral("{3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]]}"));
    QCOMPARE(follower.completeSequences(), 4);
    QCOMPARE(follower.programmedDevices(), 3);
    QCOMPARE(follower.faultCount(), 0);

    // Device 4 on a second network, programmed last, stands for device 4,
    // although its address sorts first.
    follow(follower, QStringLiteral("10.0.0.4"),
           paced({initprog, receive({1, 2, 0, 255, 255}), commit, endprog}));
    // The new sequence held only a receive record, but it replaces all that device 4 had, so the
    // old send record goes too.
    QCOMPARE(kvc::tableText(follower.sendTable()),
             QStringLiteral("{2: [[0, 129, 3, 5, 9, 9, 0, 0]]}"));
    QCOMPARE(kvc::tableText(follower.receiveTable()),
             QStringLiteral(
                 "{3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]], 4: [[1, 2, 0, 255, 255]]}"));
    // Counts addresses, not device numbers: the two devices numbered 4 count separately.
    QCOMPARE(follower.programmedDevices(), 4);
}

void TestFollower::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    // Empty where the text is accepted. Every refusal expects an empty address list together with
    // its reason.
    QTest::addColumn<QString>("error");

    const QString notAnAddress = QStringLiteral(
        "'%1' is no IPv4 address such as 127.0.0.2 or range such as 127.0.0.2-21");
    QTest::newRow("one") << "127.0.0.2" << QStringList{"127.0.0.2"} << QString();
    QTest::newRow("range") << "127.0.0.2-4" << QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"}
                           << QString();
    // Both ends of a range belong to it, so equal ends give one address.
    QTest::newRow("range of one") << "10.1.2.9-9" << QStringList{"10.1.2.9"} << QString();
    // Each number is valid by itself, so this has its own message rather than the one about the
    // form.
    QTest::newRow("backwards") << "127.0.0.21-2" << QStringList()
                               << "the range '127.0.0.21-2' ends before it begins";
    QTest::newRow("above 255") << "127.0.0.2-256" << QStringList()
                               << notAnAddress.arg("127.0.0.2-256");
    QTest::newRow("prefix above 255")
        << "127.0.300.2" << QStringList() << notAnAddress.arg("127.0.300.2");
    // Refused although 02 could be read as 2: an address has one accepted spelling.
    QTest::newRow("leading zero") << "127.0.0.02" << QStringList()
                                  << notAnAddress.arg("127.0.0.02");
    // Some address parsers accept such short forms and fill in the missing number; here four
    // numbers are required.
    QTest::newRow("three numbers") << "127.0.2" << QStringList() << notAnAddress.arg("127.0.2");
    QTest::newRow("a prefix") << "127.0.0." << QStringList() << notAnAddress.arg("127.0.0.");
    QTest::newRow("host name") << "localhost" << QStringList() << notAnAddress.arg("localhost");
    // A range is accepted in the last number only.
    QTest::newRow("range in the prefix")
        << "127.0.1-2.3" << QStringList() << notAnAddress.arg("127.0.1-2.3");
}

void TestFollower::addresses()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(QString, error);
    QString reason;
    // The addresses are compared before the reason, so a text wrongly accepted shows up as the
    // list it gave.
    QCOMPARE(kvc::expandAddresses(text, &reason), addresses);
    QCOMPARE(reason, error);
}

// A row holds the type tags without their comma, the encoded argument bytes, and the text expected
// after the address on the message line.
void TestFollower::argumentsAreEscaped_data()
{
    QTest::addColumn<QByteArray>("tags");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QString>("shown");

    // A character keeps its whole value: 0x10a is no line feed.
    const struct {
        const char *name;
        // The whole 32-bit argument, as an OSC char takes four bytes; looking at the low byte
        // alone would show 0x10a as \x0a.
        quint32 value;
        const char *shown;
    } characters[] = {
        {"NUL", 0x00, "'\\x00'"},       {"BEL", 0x07, "'\\x07'"},
        {"LF", 0x0a, "'\\x0a'"},        {"CR", 0x0d, "'\\x0d'"},
        {"ESC", 0x1b, "'\\x1b'"},       {"unit separator", 0x1f, "'\\x1f'"},
        {"DEL", 0x7f, "'\\x7f'"},       {"C1 0x80", 0x80, "'\\x80'"},
        {"C1 CSI", 0x9b, "'\\x9b'"},    {"C1 0x9f", 0x9f, "'\\x9f'"},
        {"0x10a", 0x10a, "'\\x10a'"},   {"-1", 0xffffffff, "'\\xffffffff'"},
        {"backslash", '\\', "'\\x5c'"}, {"letter", 'A', "'A'"},
        {"blank", ' ', "' '"},
    };
    for (const auto &character : characters) {
        QTest::addRow("char %s", character.name) << QByteArray("c") << bigEndian(character.value)
                                                 << QString::fromLatin1(character.shown);
    }
    // Mixes line breaks, a terminal escape sequence, C1 bytes and a backslash. When editing, keep
    // a hex digit from following a \x escape directly, since C++ would read it as part of the
    // escape.
    const QByteArray controls("a\nb\rc\x1b[2Jd\x07\x85\x9b\\e");
    const QString controlsShown = QStringLiteral("a\\x0ab\\x0dc\\x1b[2Jd\\x07\\x85\\x9b\\x5ce");
    QTest::newRow("string") << QByteArray("s") << padded(controls)
                            << QLatin1Char('"') + controlsShown + QLatin1Char('"');
    QTest::newRow("symbol") << QByteArray("S") << padded(controls)
                            << QLatin1Char('"') + controlsShown + QLatin1Char('"');
    // The cut counts bytes of the text, not characters of output: 64 line feeds show as 256
    // characters, and the note gives the full 100.
    QTest::newRow("long string")
        << QByteArray("s") << padded(QByteArray(100, '\n'))
        << QStringLiteral("\"%1... (100 bytes)\"").arg(QStringLiteral("\\x0a").repeated(64));
    // Control bytes in what has no text form do not show at all.
    QTest::newRow("int32") << QByteArray("i") << bigEndian(0x0a0d1b9b)
                           << QString::number(0x0a0d1b9b);
    // The high word comes first, so the two halves 0 and 0x0a make 10.
    QTest::newRow("int64") << QByteArray("h") << bigEndian(0) + bigEndian(0x0a)
                           << QStringLiteral("10");
    QTest::newRow("float") << QByteArray("f") << bigEndian(0x3fc00000) << QStringLiteral("1.5");
    QTest::newRow("double") << QByteArray("d") << bigEndian(0x3ff80000) + bigEndian(0)
                            << QStringLiteral("1.5");
    // A blob starts with its length; four bytes of content need no padding. The line shows the
    // type alone, none of the content.
    QTest::newRow("blob") << QByteArray("b") << bigEndian(4) + QByteArray("\n\x1b\x9b\r")
                          << QStringLiteral("blob");
    QTest::newRow("MIDI") << QByteArray("m") << QByteArray("\n\x1b\x9b\r") << QStringLiteral("(m)");
    QTest::newRow("time tag") << QByteArray("t") << bigEndian(0x0a0a0a0a) + bigEndian(0x1b1b1b1b)
                              << QStringLiteral("(t)");
    // These four types carry no argument bytes: the tag is the value.
    QTest::newRow("true, false, nil, infinitum")
        << QByteArray("TFNI") << QByteArray() << QStringLiteral("true false nil infinitum");
    QByteArray many;
    for (int i = 0; i < 20; ++i)
        many += bigEndian(quint32(i));
    // The list stops after 16 arguments and gives the full number, so a datagram packed with
    // arguments cannot fill the console.
    QTest::newRow("twenty arguments") << QByteArray(20, 'i') << many
                                      << QStringLiteral("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 "
                                                        "... (20 arguments)");
}

// Whatever a datagram holds, each console line shows it in printable ASCII:
// no sender can break a line, forge one, or steer the terminal.
void TestFollower::argumentsAreEscaped()
{
    QFETCH(QByteArray, tags);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, shown);
    // The address is one the follower does not know, so arguments of any type can be shown without
    // a fault about type tags.
    const QByteArray bytes = oscMessage("/note", tags, arguments);
    const kvc::DecodedDatagram decoded = kvc::decodeDatagram(bytes);
    // Decoding by itself first makes a badly built row fail with the decoder's reason instead of a
    // difference in lines.
    QVERIFY2(decoded.ok, qPrintable(decoded.fault));
    kvc::ProgrammingFollower follower;
    const QStringList lines = follow(follower, QStringLiteral("127.0.0.3"), {{0, bytes}});
    QCOMPARE(lines, (QStringList{QStringLiteral("0 /note ") + shown,
                                 QStringLiteral("0 fault: unknown OSC address /note")}));
    for (const QString &line : lines)
        QVERIFY2(printableLine(line), qPrintable(line));
}

// An address of tens of kilobytes shows as a malformed datagram does: its
// start, and how long it was.
void TestFollower::longAddressesAreCut()
{
    // 65494 bytes of address are padded to 65496; with 4 for the tags and 4 for the argument the
    // datagram has 65504, the largest multiple of 4 within the 65507 bytes that UDP over IPv4 can
    // carry.
    const QByteArray path = '/' + QByteArray(65493, '\n');
    // The slash and 63 line feeds make the 64 bytes shown. The message line and the fault must
    // both cut the address in this way.
    const QString shown = QStringLiteral("/") + QStringLiteral("\\x0a").repeated(63)
                          + QStringLiteral("... (65494 bytes)");
    kvc::ProgrammingFollower follower;
    QCOMPARE(follow(follower, QStringLiteral("127.0.0.3"),
                    {{0, oscMessage(path, "i", bigEndian(0))}}),
             (QStringList{QStringLiteral("0 ") + shown + QStringLiteral(" 0"),
                          QStringLiteral("0 fault: unknown OSC address ") + shown}));
    // Also where the address is known but its type tags are long and wrong.
    const QByteArray tags(1000, 'T');
    QCOMPARE(follow(follower, QStringLiteral("127.0.0.4"), {{0, oscMessage("/commit", tags, {})}})
                 .at(1),
             QStringLiteral("0 fault: /commit with type tags ,%1... (1001 bytes), not ,i")
                 .arg(QString(63, QLatin1Char('T'))));
}

// One "/initprog" and a flood of records: the sequence keeps what a device
// could ever hold, and the rest is a fault.
void TestFollower::floodOfRecordsIsBounded()
{
    kvc::ProgrammingFollower follower;
    const QString address = QStringLiteral("127.0.0.3");
    QCOMPARE(follow(follower, address, {{0, initprog}}), QStringList{"0 /initprog 0"});
    // In microseconds, as the follower is called directly here and not through follow().
    qint64 at = 0;
    QStringList faults;
    // Five records more than are kept, the number that the report at /endprog must give.
    for (int i = 0; i < kvc::MaxSequenceRecords + 5; ++i) {
        // Exactly 0.25 s, the shortest gap allowed, so the flood brings no pacing faults that
        // would hide the one under test.
        at += 250000;
        // The last value numbers the records modulo 256, which lets the check further down tell
        // which ones were kept.
        faults << follower.datagram(address, at, receive({0, 2, 0, 255, i % 256})).faults;
    }
    // One fault for the whole surplus, raised once; otherwise a flood of records would become a
    // flood of faults.
    QCOMPARE(faults, QStringList{QStringLiteral("more than %1 records in one sequence: the rest "
                                                "are not kept")
                                     .arg(kvc::MaxSequenceRecords)});
    const kvc::DeviceReport ending = follower.datagram(address, at + 250000, endprog);
    QCOMPARE(ending.faults,
             (QStringList{QStringLiteral("/endprog before /commit"),
                          QStringLiteral(
                              "5 records beyond the first %1 of the sequence were not kept")
                              .arg(kvc::MaxSequenceRecords)}));
    QCOMPARE(int(ending.receive.at(3).size()), kvc::MaxSequenceRecords);
    // The first records are the ones kept, and a new sequence starts afresh.
    QCOMPARE(ending.receive.at(3).back(),
             (kvc::ReceiveRecord{0, 2, 0, 255, (kvc::MaxSequenceRecords - 1) % 256}));
    // Catches up with the /endprog above, which was sent at at + 250000 without moving at. Without
    // this step the next /initprog would carry the same time and be too fast.
    at += 250000;
    for (const QByteArray &bytes : {initprog, send({0, 1, 3, 3, 0, 0, 0, 0}), commit, endprog})
        follower.datagram(address, at += 250000, bytes);
    // One fault from the surplus and two from /endprog; the new sequence adds none.
    QCOMPARE(follower.faultCount(), 3);
    QCOMPARE(int(follower.sendTable().at(3).size()), 1);
}

// Datagrams the system dropped before they were read are a fault of the
// device they were meant for.
void TestFollower::lostDatagramsAreFaults()
{
    kvc::ProgrammingFollower follower;
    // The last argument is the number of datagrams lost just before this one; the calls elsewhere
    // in these tests leave it out.
    const kvc::DeviceReport report = follower.datagram(QStringLiteral("127.0.0.3"), 0, initprog, 7);
    QCOMPARE(report.faults,
             QStringList{"7 datagrams lost before this one: the receive buffer was full"});
    follower.datagram(QStringLiteral("127.0.0.4"), 0, initprog, 3);
    QCOMPARE(follower.lostDatagrams(), qint64(10));
    // Each report of a loss is one fault however many datagrams it covers, while lostDatagrams()
    // adds up the numbers: 7 + 3 = 10.
    QCOMPARE(follower.faultCount(), 2);
}

// No application object is made: the tests use no event loop, and arrival times are passed in
// rather than read from a clock.
QTEST_APPLESS_MAIN(TestFollower)
#include "tst_follower.moc"
