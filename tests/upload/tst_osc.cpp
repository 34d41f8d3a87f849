/*
 * Checks five OSC messages against datagrams written out by hand. datagram_data() fills a table
 * with each message, its readable text and its bytes, and Qt Test runs datagram() once for each
 * row. In the bytes, a string ends in at least one zero and is padded to a multiple of four, and
 * integers are 32-bit big-endian.
 */
#include "osc.h"

#include <QtTest>

using kvc::OscMessage;

// Lets a QVariant hold the message, which the test table relies on. The macro has to stand outside
// any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(OscMessage)

class TestOsc : public QObject
{
    Q_OBJECT

private slots:
    void datagram_data();
    void datagram();
};

void TestOsc::datagram_data()
{
    // The values of a row must follow these columns in order and type, and QFETCH finds them by
    // the names given here.
    QTest::addColumn<OscMessage>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // The nine characters of the address take three zeros to reach 12 bytes; with 4 bytes of tags
    // and 4 of value the datagram has 20.
    QTest::newRow("initprog") << kvc::initprogMessage() << "/initprog 0"
                              << QByteArray::fromHex(
                                     // "/ini"   "tpro"   "g\0\0\0"
                                     "2f696e69"
                                     "7470726f"
                                     "67000000"
                                     // ",i\0\0"
                                     "2c690000"
                                     // 0
                                     "00000000");
    // The tags are a comma and eight times i, nine characters padded to 12, so the datagram has 8
    // + 12 + 32 = 52 bytes. 129 does not fit a signed byte and must still come out as 00000081.
    QTest::newRow("send") << kvc::sendMessage({0, 129, 3, 5, 9, 9, 0, 0})
                          << "/send 0 129 3 5 9 9 0 0"
                          << QByteArray::fromHex(
                                 // "/sen"   "d\0\0\0"
                                 "2f73656e"
                                 "64000000"
                                 // ",iii"   "iiii"   "i\0\0\0"
                                 "2c696969"
                                 "69696969"
                                 "69000000"
                                 // 0        129      3        5
                                 "00000000"
                                 "00000081"
                                 "00000003"
                                 "00000005"
                                 // 9        9        0        0
                                 "00000009"
                                 "00000009"
                                 "00000000"
                                 "00000000");
    // 999 is 3 * 256 + 231, so this row checks the order of two non-zero bytes. The address has
    // eight characters, already a multiple of four, and still gets four zeros because a string
    // must end in one.
    QTest::newRow("receive") << kvc::receiveMessage({7, 999, 20, 255, 127})
                             << "/receive 7 999 20 255 127"
                             << QByteArray::fromHex(
                                    // "/rec"   "eive"   "\0\0\0\0"
                                    "2f726563"
                                    "65697665"
                                    "00000000"
                                    // ",iii"   "ii\0\0"
                                    "2c696969"
                                    "69690000"
                                    // 7        999      20       255      127
                                    "00000007"
                                    "000003e7"
                                    "00000014"
                                    "000000ff"
                                    "0000007f");
    // Seven characters need just one zero, which makes this datagram 16 bytes long.
    QTest::newRow("commit") << kvc::commitMessage() << "/commit 0"
                            << QByteArray::fromHex(
                                   // "/com"   "mit\0"
                                   "2f636f6d"
                                   "6d697400"
                                   // ",i\0\0"
                                   "2c690000"
                                   // 0
                                   "00000000");
    QTest::newRow("endprog") << kvc::endprogMessage() << "/endprog 0"
                             << QByteArray::fromHex(
                                    // "/end"   "prog"   "\0\0\0\0"
                                    "2f656e64"
                                    "70726f67"
                                    "00000000"
                                    // ",i\0\0"
                                    "2c690000"
                                    // 0
                                    "00000000");
}

void TestOsc::datagram()
{
    QFETCH(OscMessage, message);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(kvc::messageText(message), text);
    // Comparing hex makes a failure print readable digits instead of raw bytes.
    QCOMPARE(kvc::oscDatagram(message).toHex(), bytes.toHex());
}

QTEST_APPLESS_MAIN(TestOsc)
#include "tst_osc.moc"
