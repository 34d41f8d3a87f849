/*
 * Feeds route texts to the verifier and compares the console lines, error state and record tables
 * it returns with values written out by hand. The data functions fill rows of a text and its
 * expected outcome, and the test of the same name runs once per row. Single-line tests pass their
 * result on to a shared helper, which repeats the run in the verifier's other modes and demands
 * the same outcome. Other tests cut a text into pieces, add them in order and call finish once,
 * and the result must equal that of the whole text. No state is kept between tests, since each
 * builds its own verifiers and results.
 */
#include "verifier.h"

#include <QtTest>

using namespace kvc;

namespace {

// The texts that take a line number end in a blank, because at() puts the number straight after
// them.
const QString SyntaxError = QStringLiteral("Error: syntax error in line ");
const QString SendId = QStringLiteral("Error: Send ID must be a number. In line ");
const QString SensorListEmpty = QStringLiteral("Error: sensor list cannot be empty in line ");
const QString Sensor = QStringLiteral("Error: sensor must be valid. In line ");
// Differs from Sensor by a second blank before the number. A receive line with nothing between
// arrow and colon gets this text, so the two constants must not be merged.
const QString SensorEmpty = QStringLiteral("Error: sensor must be valid. In line  ");
const QString ReceiveId = QStringLiteral("Error: Receive ID must be a number. In line ");
const QString ReceiveRange = QStringLiteral("Error: Receive ID must be between 2-254. In line ");
const QString IpRange = QStringLiteral("Error: IP must be between 2-254. In line ");
const QString ActionEmpty = QStringLiteral("Error: action cannot be empty in line ");
const QString Action = QStringLiteral("Error: action must be valid. In line ");
const QString MapRange = QStringLiteral("Error: map value must be between 0-127. In line ");
// Also decides the expected error flag: messages() takes any other message to mean a failed run.
const QString Ok = QStringLiteral("Verified... OK.");

// The console message for a failing line.
QString at(const QString &fixedText, int number, const QString &line)
{
    return fixedText + QString::number(number) + QStringLiteral(" \"") + line + QLatin1Char('"');
}

// Takes UTF-16 literals, so a character outside the BMP arrives as its surrogate pair. The length
// is found by looking for the terminating null, so a text with U+0000 inside would be cut there.
QString u(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Lines without surrogates are checked in place on their UTF-16 units; every
// line can also be checked on its decoded code points. Both must agree on
// everything the verifier gives. A run that keeps only the verdict must give
// the same console lines and error line, and no tables; one that keeps the
// tables without their line numbers, the same tables.
void compareWithOtherForms(const QString &text, const Verification &inPlace)
{
    // The false turns off the reading in place, so even a text without surrogates goes through the
    // decoded code points.
    TextVerifier decoding(TextVerifier::Keep::TablesAndLines, false);
    decoding.add(text);
    const Verification decoded = decoding.finish();
    QCOMPARE(inPlace.console, decoded.console);
    QCOMPARE(inPlace.error, decoded.error);
    QCOMPARE(inPlace.errorLine, decoded.errorLine);
    QVERIFY(inPlace.send == decoded.send);
    QVERIFY(inPlace.receive == decoded.receive);
    QVERIFY(inPlace.sendLines == decoded.sendLines);
    QVERIFY(inPlace.receiveLines == decoded.receiveLines);
    QCOMPARE(inPlace.keylist, decoded.keylist);

    // The checks below return from this helper alone when they fail. A caller that goes on to read
    // the tables has to ask QTest::currentTestFailed() first.
    TextVerifier verdictOnly(TextVerifier::Keep::VerdictOnly);
    verdictOnly.add(text);
    const Verification verdict = verdictOnly.finish();
    QCOMPARE(verdict.console, inPlace.console);
    QCOMPARE(verdict.error, inPlace.error);
    QCOMPARE(verdict.errorLine, inPlace.errorLine);
    QVERIFY(verdict.send.empty() && verdict.receive.empty() && verdict.keylist.empty());

    TextVerifier tablesOnly(TextVerifier::Keep::Tables);
    tablesOnly.add(text);
    const Verification tables = tablesOnly.finish();
    QCOMPARE(tables.console, inPlace.console);
    QVERIFY(tables.send == inPlace.send);
    QVERIFY(tables.receive == inPlace.receive);
    QCOMPARE(tables.keylist, inPlace.keylist);
    QVERIFY(tables.sendLines.empty() && tables.receiveLines.empty());

    // The records with their lines in one list, in line order, as the tables
    // and their line tables hold them.
    TextVerifier recordsOnly(TextVerifier::Keep::LineRecords);
    recordsOnly.add(text);
    const Verification records = recordsOnly.finish();
    QCOMPARE(records.console, inPlace.console);
    QCOMPARE(records.errorLine, inPlace.errorLine);
    QVERIFY(records.send.empty() && records.receive.empty());
    // After an error there is no record list to hold against the tables, so only the console and
    // the error line are compared for such a text.
    if (inPlace.error)
        return;
    QCOMPARE(records.keylist, inPlace.keylist);
    // lineRecords() merges the two tables by their line tables, which gives the order the
    // verifier's own list is expected to have.
    const std::vector<LineRecord> expected = lineRecords(inPlace.send, inPlace.receive,
                                                         inPlace.sendLines, inPlace.receiveLines);
    // Must come before the loop: a failed QCOMPARE returns, so the index below stays inside both
    // lists.
    QCOMPARE(records.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const LineRecord &record = records.records[i];
        QCOMPARE(record.line, expected[i].line);
        QCOMPARE(record.isReceive(), expected[i].isReceive());
        QCOMPARE(int(record.device), int(expected[i].device));
        // The kinds were found equal two checks above, so the accessor chosen for one record also
        // fits the other.
        QVERIFY(record.isReceive() ? record.receiveRecord() == expected[i].receiveRecord()
                                   : record.sendRecord() == expected[i].sendRecord());
        // Strictly greater, because a line yields at most one record. The previous expected line
        // was already found equal to the previous record's line, so this proves the order of the
        // verifier's list as well.
        if (i > 0)
            QVERIFY(record.line > expected[i - 1].line);
    }
    // Every record of the tables comes back whole.
    for (const auto &[device, list] : inPlace.send) {
        // Packs a record into a LineRecord and unpacks it again; the line number 1 is arbitrary.
        // Nothing may be lost on the way.
        for (const SendRecord &record : list)
            QVERIFY(LineRecord::send(device, record, 1).sendRecord() == record);
    }
    // The same round trip for receive records. Their sender can be as large as 999, so a field of
    // one byte would fail here.
    for (const auto &[device, list] : inPlace.receive) {
        for (const ReceiveRecord &record : list)
            QVERIFY(LineRecord::receive(device, record, 1).receiveRecord() == record);
    }
}

} // namespace

// QtTest calls the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot without that ending. The two must agree on column names and types, because QFETCH
// looks a column up by name and checks its type.
class TestVerifier : public QObject
{
    Q_OBJECT

private slots:
    void piecesGiveTheWholeVerdict_data();
    void piecesGiveTheWholeVerdict();
    void messages_data();
    void messages();
    void sendRecords_data();
    void sendRecords();
    void receiveRecords_data();
    void receiveRecords();
    void multiLineTables();
    void recordTextForms();
    void stopsAtFirstError();
    void longLinesAreHandled();
    void commonRouteFormsAndTheirEdges_data();
    void commonRouteFormsAndTheirEdges();
};

// One line (or text) in, the console's last line out. Every case of one
// message sits together so that the order of the tests shows too.
void TestVerifier::messages_data()
{
    // The text may hold several lines, and the message is the complete last console line, with
    // number and quoted line where there are any.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // Empty text is an error without a line number, while a single line feed already makes one
    // blank line and passes.
    QTest::newRow("empty text") << QString() << QStringLiteral("Error: empty file.");
    QTest::newRow("single line feed") << QStringLiteral("\n") << Ok;
    QTest::newRow("comments, blanks, prose")
        << QStringLiteral("# a comment\n   \n\t# indented\nhello world\n") << Ok;
    // A blank is enough to turn a word into prose, which is ignored. The same t1 without the blank
    // is a syntax error in the rows below.
    QTest::newRow("word followed by blank is ignored") << QStringLiteral("t1 ") << Ok;
    QTest::newRow("fat arrow ignored") << QStringLiteral("3=>t1:5") << Ok;
    QTest::newRow("single dash ignored") << QStringLiteral("3-t1:5") << Ok;
    QTest::newRow("hash comment of a route") << QStringLiteral("#3->t1:5") << Ok;
    QTest::newRow("indented comment of a route") << QStringLiteral(" \t #3->t1:5") << Ok;
    // The no-break space counts as a blank, so the line is still a comment and its arrow is not
    // looked at.
    QTest::newRow("no-break space before comment") << u(u"\u00a0#3->x") << Ok;

    for (const char *word : {"t1", "3", "Play", "_", "x"})
        QTest::newRow(qPrintable(QStringLiteral("word only %1").arg(QLatin1String(word))))
            << QString::fromLatin1(word) << at(SyntaxError, 1, QLatin1String(word));
    // A word is not limited to ASCII: a Greek letter, an Arabic-Indic digit and a superscript two
    // together still count as one.
    QTest::newRow("word only, other scripts")
        << u(u"\u0394\u0661\u00b2") << at(SyntaxError, 1, u(u"\u0394\u0661\u00b2"));
    QTest::newRow("line number counts blank lines")
        << QStringLiteral("\n\n3 ->x") << at(SendId, 3, QStringLiteral("3 ->x"));

    // The Send ID message covers more than the number: a missing colon, a leading blank and a
    // fourth digit end here too. In the last line the send arrow stands in the comment of a
    // receive line, yet it still makes the verifier ask for a Send ID.
    for (const char *line : {"3->", "3->t1", "3 -> t1:5", "3 ->t1:5", " 3->t1:5", "1234->t1:5",
                             "a3->t1:5", "4<-t1:3@Play # x->y"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(SendId, 1, QLatin1String(line));
    QTest::newRow("empty sensor list")
        << QStringLiteral("3->:5") << at(SensorListEmpty, 1, QStringLiteral("3->:5"));
    // The sensor list reaches to the last colon of the line, comment included. In 3->t1:4:5 it is
    // therefore "t1:4", and in the line with the note it runs into the comment. Blanks are not
    // trimmed from the names, and case matters.
    for (const char *line : {"3->t1, t2:5", "3->t1,,t2:5", "3->t1 :5", "3->T1:5", "3->t1:4:5",
                             "3->t1:5 # note: x", "3-> t1:5", "3->t1,:5"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(Sensor, 1, QLatin1String(line));
    // Empty items among the targets fail like letters do. The receive arrow in the last line
    // counts although it stands in a comment, so a valid send line is refused.
    for (const char *line : {"3->t1:", "3->t1:#x", "3->t1:   ", "3->t1:5, 6", "3->t1:5,,6",
                             "3->t1:5,", "3->t1:x", "3->t1:5 x", "3->t1:5 # <-"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(ReceiveId, 1, QLatin1String(line));
    // Superscript two is a word character, as a row above shows, but not a decimal digit, so it
    // cannot be a target. The circled one below is refused in the same way.
    QTest::newRow("superscript two target")
        << u(u"3->t1:\u00b2") << at(ReceiveId, 1, u(u"3->t1:\u00b2"));
    QTest::newRow("circled one target")
        << u(u"3->t1:\u2460") << at(ReceiveId, 1, u(u"3->t1:\u2460"));
    // This message names the sending device instead of a line number and does not quote the line,
    // so at() cannot build it.
    QTest::newRow("four ranges") << QStringLiteral("3->t1:5,6,7,8")
                                 << QStringLiteral("Error: maximum 3 ID ranges for 3-> .");
    // The fourth item alone would give the Receive ID message. Getting this one proves that the
    // items are counted before they are read.
    QTest::newRow("four ranges before item checks")
        << QStringLiteral("3->t1:5,6,7,x")
        << QStringLiteral("Error: maximum 3 ID ranges for 3-> .");
    // The device is printed as a number, so 007 appears as 7.
    QTest::newRow("four ranges names the device by value")
        << QStringLiteral("007->t1:5,6,7,8")
        << QStringLiteral("Error: maximum 3 ID ranges for 7-> .");
    // Both ends of a range are held to 2-254, as 1-5 and 2-255 show. The value of twenty nines is
    // beyond 64 bits and must still end as out of range, not wrap around to something valid.
    for (const char *line : {"3->t1:1", "3->t1:255", "3->t1:2-255", "3->t1:1-5", "3->t1:0",
                             "3->t1:99999999999999999999"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(IpRange, 1, QLatin1String(line));
    // A dash makes an item a range, and a range with a bad end is a syntax error. So x alone gives
    // the Receive ID message, but x-5 gives this one.
    for (const char *line : {"3->t1:x-5", "3->t1:5-x", "3->t1:-5", "3->t1:5-", "3->t1:5 -6"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(SyntaxError, 1, QLatin1String(line));
    QTest::newRow("superscript two in a range")
        << u(u"3->t1:\u00b2-5") << at(SyntaxError, 1, u(u"3->t1:\u00b2-5"));
    QTest::newRow("superscript two ends a range")
        << u(u"3->t1:5-\u00b2") << at(SyntaxError, 1, u(u"3->t1:5-\u00b2"));

    // The same message stands for a bad receiver and a bad sender: 3456 has one digit too many,
    // and a line without the at sign or without a colon has no readable sender at all.
    for (const char *line : {"4 <- t1:3@Play", "4<-t1: 3@Play", "4<-t1:3 @Play", "4<-t1:3456@Play",
                             "4<-t1:3", "4<-t1@Play", " 4<-t1:3@Play"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(ReceiveId, 1, QLatin1String(line));
    // The range holds for the device before the receive arrow. Sending devices are not limited
    // this way; 0 and 999 pass in sendRecords_data().
    for (const char *line : {"1<-t1:3@Play", "255<-t1:3@Play", "000<-t1:3@Play"})
        QTest::newRow(line) << QString::fromLatin1(line)
                            << at(ReceiveRange, 1, QLatin1String(line));
    QTest::newRow("empty sensor, two blanks")
        << QStringLiteral("4<-:3@Play") << at(SensorEmpty, 1, QStringLiteral("4<-:3@Play"));
    // Here too the last colon that is followed by a number and an at sign ends the sensor. In
    // 4<-t1:3@Play:5@x the sensor is "t1:3@Play", which is unknown.
    for (const char *line : {"4<-T1:3@Play", "4<-t1 :3@Play", "4<- t1:3@Play", "4<-t1:3@Play:5@x",
                             "4<-t1:3@Play # c:5@x"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(Sensor, 1, QLatin1String(line));
    // The action is empty when a mapping or a comment follows the at sign directly, or when
    // nothing but blanks comes before the comment.
    for (const char *line : {"4<-t1:3@", "4<-t1:3@[10]", "4<-t1:3@ # c", "4<-t1:3@#Play"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(ActionEmpty, 1, QLatin1String(line));
    // After the action name there may be a mapping and then a comment, with blanks allowed only in
    // front of that comment. Trailing blanks without a comment therefore fail here, although a
    // send line accepts them.
    for (const char *line :
         {"4<-t1:3@Play ", "4<-t1:3@Play\t", "4<-t1:3@Play [10,20]", "4<-t1:3@Play[10, 20]",
          "4<-t1:3@Play[]", "4<-t1:3@Play[1,]", "4<-t1:3@Play[10,20,30]", "4<-t1:3@Play[-1]",
          "4<-t1:3@Play[10,20]x", "4<-t1:3@Play[1,2]  ", "4<-t1:3@ Play", "4<-t1:3@play",
          "4<-t1:3@PLAY", "4<-t1:3@Play[,5]"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(Action, 1, QLatin1String(line));
    // Either value of a mapping is checked, and a number of 23 digits must be reported as out of
    // range rather than overflow.
    for (const char *line : {"4<-t1:3@Play[128]", "4<-t1:3@Play[128,5]", "4<-t1:3@Play[5,128]",
                             "4<-t1:3@Play[99999999999999999999999]"})
        QTest::newRow(line) << QString::fromLatin1(line) << at(MapRange, 1, QLatin1String(line));
    QTest::newRow("first map value is checked first")
        << QStringLiteral("4<-t1:3@Play[200,300]")
        << at(MapRange, 1, QStringLiteral("4<-t1:3@Play[200,300]"));

    // Vol is a known action and Volume is not, so a name has to match as a whole. The quoted line
    // keeps its comment.
    QTest::newRow("error quotes the line with its comment")
        << QStringLiteral("# ok\n4<-rz:2@Vol # fine\n4<-rz:2@Volume # bad")
        << at(Action, 3, QStringLiteral("4<-rz:2@Volume # bad"));
    QTest::newRow("map error on line 3 only")
        << QStringLiteral("3->t1:5\n4<-rz:200@VolRuido[0,127]\n4<-rz:200@VolRuido[0,128]")
        << at(MapRange, 3, QStringLiteral("4<-rz:200@VolRuido[0,128]"));
    QTest::newRow("form feed separates lines")
        << QStringLiteral("3->t1:5\f4->t2:x") << at(ReceiveId, 2, QStringLiteral("4->t2:x"));
    QTest::newRow("CR LF is one boundary")
        << QStringLiteral("3->t1:5\r\nx") << at(SyntaxError, 2, QStringLiteral("x"));
    QTest::newRow("two CRs give an empty line")
        << QStringLiteral("3->t1:5\r\rx") << at(SyntaxError, 3, QStringLiteral("x"));
    QTest::newRow("every boundary character")
        << u(u"a b\u000bc d\u001ce f\u001dg h\u001ei j\u0085k l\u2028m n\u2029x")
        << at(SyntaxError, 8, QStringLiteral("x"));
    QTest::newRow("final boundary starts no line") << QStringLiteral("x \n\n") << Ok;
    // U+001F follows directly on the separators U+001C to U+001E. If it split the line too, x
    // would be a word alone and a syntax error.
    QTest::newRow("unit separator is no boundary") << u(u"x\u001fy") << Ok;

    // The digit is a mathematical three made of two UTF-16 units. The error is about the target x,
    // which shows that the device ID was accepted.
    QTest::newRow("device ID of a digit outside the BMP")
        << u(u"\U0001d7d1->t1:x") << at(ReceiveId, 1, u(u"\U0001d7d1->t1:x"));
    // Half of a surrogate pair cannot be written as an escape in a literal, so it is appended as a
    // QChar. It must come back unchanged in the quoted line.
    const QString loneSurrogate = QStringLiteral("3->t1:") + QChar(0xd800);
    QTest::newRow("lone surrogate target") << loneSurrogate << at(ReceiveId, 1, loneSurrogate);
    QTest::newRow("plain line after one outside the BMP")
        << u(u"3->t1:5 # \U0001d7d1\n4<-t1:3@Play[\U0001d7d1]\n4<-t1:3@Play[1]x")
        << at(Action, 3, QStringLiteral("4<-t1:3@Play[1]x"));
}

void TestVerifier::messages()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    const Verification result = verifyText(text);
    // Exactly two lines: the opening one and the verdict. A failing run adds no further messages.
    QCOMPARE(result.console.size(), 2);
    QCOMPARE(result.console.first(), QStringLiteral("Parsing..."));
    QCOMPARE(result.console.last(), message);
    QCOMPARE(result.error, message != Ok);
    compareWithOtherForms(text, result);
}

void TestVerifier::sendRecords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("device");
    QTest::addColumn<QVector<int>>("record");

    // The first two values are the sensors as 16 bits, high byte first, followed by three pairs of
    // first and last target. t1 is bit 0, ax bit 7, ay bit 8 and rz bit 15, so ax gives 0, 128 and
    // ay gives 1, 0.
    QTest::newRow("t1") << QStringLiteral("3->t1:5") << 3 << QVector<int>{0, 1, 5, 5, 0, 0, 0, 0};
    QTest::newRow("ax") << QStringLiteral("3->ax:5") << 3 << QVector<int>{0, 128, 5, 5, 0, 0, 0, 0};
    QTest::newRow("ay") << QStringLiteral("3->ay:5") << 3 << QVector<int>{1, 0, 5, 5, 0, 0, 0, 0};
    // A repeated sensor sets its bit once. Adding 128 twice would give 256 and no longer fit the
    // byte.
    QTest::newRow("rz twice") << QStringLiteral("3->rz,rz:5") << 3
                              << QVector<int>{128, 0, 5, 5, 0, 0, 0, 0};
    // t1 is 1 and ax is 128, together 129; the second t1 changes nothing.
    QTest::newRow("t1, ax, t1") << QStringLiteral("3->t1,ax,t1:5") << 3
                                << QVector<int>{0, 129, 5, 5, 0, 0, 0, 0};
    QTest::newRow("all sixteen") << QStringLiteral(
        "3->rz,ry,rx,gz,gy,gx,az,ay,ax,t7,t6,t5,t4,t3,t2,t1:5")
                                 << 3 << QVector<int>{255, 255, 5, 5, 0, 0, 0, 0};
    // The single target 5 is stored as the pair 5, 5. An unused pair stays 0, 0, which cannot be
    // mistaken for a target because targets begin at 2.
    QTest::newRow("three ranges") << QStringLiteral("3->t1,ax:5,7-9") << 3
                                  << QVector<int>{0, 129, 5, 5, 7, 9, 0, 0};
    QTest::newRow("ranges in order")
        << QStringLiteral("3->t1:5,6-8,10-12") << 3 << QVector<int>{0, 1, 5, 5, 6, 8, 10, 12};
    // The ends are checked against 2-254 but not against each other, and they are not swapped.
    QTest::newRow("range kept reversed")
        << QStringLiteral("3->t1:9-5") << 3 << QVector<int>{0, 1, 9, 5, 0, 0, 0, 0};
    // The item is split at its dashes and the third part is not read, so even letters there do no
    // harm.
    QTest::newRow("after second dash ignored")
        << QStringLiteral("3->t1:5-9-xyz") << 3 << QVector<int>{0, 1, 5, 9, 0, 0, 0, 0};
    QTest::newRow("trailing second dash")
        << QStringLiteral("3->t1:5-9-") << 3 << QVector<int>{0, 1, 5, 9, 0, 0, 0, 0};
    QTest::newRow("blanks around targets and comment")
        << QStringLiteral("3->t1:  5,6  # comment") << 3 << QVector<int>{0, 1, 5, 5, 6, 6, 0, 0};
    for (const char *line :
         {"3->t1: 5", "3->t1:5 ", "3->t1:5# c", "3->t1:5 #c,d", "3->t1:5\t# a-b"})
        QTest::newRow(line) << QString::fromLatin1(line) << 3
                            << QVector<int>{0, 1, 5, 5, 0, 0, 0, 0};
    QTest::newRow("leading zeros")
        << QStringLiteral("3->t1:005") << 3 << QVector<int>{0, 1, 5, 5, 0, 0, 0, 0};
    // The value counts, not the number of digits, so a target may have any number of leading
    // zeros. IDs of devices and senders stop at three digits.
    QTest::newRow("twenty zeros") << QStringLiteral("3->t1:000000000000000000005") << 3
                                  << QVector<int>{0, 1, 5, 5, 0, 0, 0, 0};
    QTest::newRow("full-width five")
        << u(u"3->t1:\uff15") << 3 << QVector<int>{0, 1, 5, 5, 0, 0, 0, 0};
    // U+1D7D3 is a five and U+1D7D7 a nine. Each takes two UTF-16 units, so this range can be read
    // only after decoding.
    QTest::newRow("mathematical digits outside the BMP")
        << u(u"3->t1:\U0001d7d3-\U0001d7d7") << 3 << QVector<int>{0, 1, 5, 9, 0, 0, 0, 0};
    QTest::newRow("sender 007 is device 7")
        << QStringLiteral("007->t1:5") << 7 << QVector<int>{0, 1, 5, 5, 0, 0, 0, 0};
    // No range is applied to a sending device, so 0 here and 999 below are kept as they are.
    QTest::newRow("sending device 0 accepted")
        << QStringLiteral("0->t1:5") << 0 << QVector<int>{0, 1, 5, 5, 0, 0, 0, 0};
    QTest::newRow("sending device 999 accepted")
        << QStringLiteral("999->t1:5") << 999 << QVector<int>{0, 1, 5, 5, 0, 0, 0, 0};
}

void TestVerifier::sendRecords()
{
    QFETCH(QString, line);
    QFETCH(int, device);
    QFETCH(QVector<int>, record);
    const Verification result = verifyText(line);
    compareWithOtherForms(line, result);
    // A failed check in the helper returns from the helper alone. Without this line the test would
    // go on after a failure that is already recorded.
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!result.error, qPrintable(result.console.last()));
    // The sizes are checked before begin() and front() are used, since both need a table that is
    // not empty.
    QCOMPARE(result.send.size(), std::size_t(1));
    QCOMPARE(result.send.begin()->first, device);
    QCOMPARE(result.send.begin()->second.size(), std::size_t(1));
    const SendRecord &built = result.send.begin()->second.front();
    QCOMPARE(QVector<int>(built.begin(), built.end()), record);
    QVERIFY(result.receive.empty());
    QCOMPARE(result.keylist, DeviceList{device});
}

void TestVerifier::receiveRecords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("device");
    QTest::addColumn<QVector<int>>("record");

    // The values are the sensor's index, the sender, the action's number and the two map values. A
    // map value that is not given is 255, which is outside 0-127 and so cannot clash with a given
    // one.
    QTest::newRow("no mapping") << QStringLiteral("4<-t1:3@Play") << 4
                                << QVector<int>{0, 3, 0, 255, 255};
    QTest::newRow("two values") << QStringLiteral("4<-t1:3@Play[10,20]") << 4
                                << QVector<int>{0, 3, 0, 10, 20};
    // A single value goes into the second place, and the first keeps its 255.
    QTest::newRow("one value is map2")
        << QStringLiteral("4<-t1:3@Play[20]") << 4 << QVector<int>{0, 3, 0, 255, 20};
    QTest::newRow("leading zero, top value")
        << QStringLiteral("4<-t1:3@Play[05,127]") << 4 << QVector<int>{0, 3, 0, 5, 127};
    QTest::newRow("bounds") << QStringLiteral("4<-t1:3@Play[0,127]") << 4
                            << QVector<int>{0, 3, 0, 0, 127};
    for (const char *line : {"4<-t1:3@Play # c", "4<-t1:3@Play#c", "4<-t1:3@Play  # c"})
        QTest::newRow(line) << QString::fromLatin1(line) << 4 << QVector<int>{0, 3, 0, 255, 255};
    QTest::newRow("mapping then comment")
        << QStringLiteral("4<-t1:3@Play[1,2]#c") << 4 << QVector<int>{0, 3, 0, 1, 2};
    QTest::newRow("mapping, blanks, comment")
        << QStringLiteral("4<-t1:3@Play[10,20]  # c") << 4 << QVector<int>{0, 3, 0, 10, 20};
    // The comment begins at the hash sign, so brackets after it are not a mapping.
    QTest::newRow("brackets inside the comment")
        << QStringLiteral("4<-t1:3@Play#x[1,2]") << 4 << QVector<int>{0, 3, 0, 255, 255};
    // The colon in this comment is harmless because no number and at sign follow it. With # c:5@x,
    // in messages_data(), the sensor would reach into the comment and be refused.
    QTest::newRow("arrow-free comment with colon")
        << QStringLiteral("4<-t1:3@Play # at: noon") << 4 << QVector<int>{0, 3, 0, 255, 255};
    // The sender may have up to three digits and has no range of its own, so 999 and 000 both
    // pass.
    QTest::newRow("sender 999") << QStringLiteral("4<-t1:999@Play") << 4
                                << QVector<int>{0, 999, 0, 255, 255};
    QTest::newRow("sender 000") << QStringLiteral("4<-t1:000@Play") << 4
                                << QVector<int>{0, 0, 0, 255, 255};
    // Different names can share a number: Delay1 and Wave2 are both 13, Onda2 and Freq2 both 14. A
    // number alone therefore does not lead back to the name.
    QTest::newRow("Delay1") << QStringLiteral("4<-t1:3@Delay1") << 4
                            << QVector<int>{0, 3, 13, 255, 255};
    QTest::newRow("Wave2") << QStringLiteral("4<-t1:3@Wave2") << 4
                           << QVector<int>{0, 3, 13, 255, 255};
    QTest::newRow("Onda2") << QStringLiteral("4<-t1:3@Onda2") << 4
                           << QVector<int>{0, 3, 14, 255, 255};
    QTest::newRow("Freq2") << QStringLiteral("4<-t1:3@Freq2") << 4
                           << QVector<int>{0, 3, 14, 255, 255};
    QTest::newRow("VolRuido") << QStringLiteral("4<-t1:3@VolRuido") << 4
                              << QVector<int>{0, 3, 20, 255, 255};
    QTest::newRow("GainNoise") << QStringLiteral("4<-t1:3@GainNoise") << 4
                               << QVector<int>{0, 3, 19, 255, 255};
    QTest::newRow("ReproReanudar")
        << QStringLiteral("4<-t1:3@ReproReanudar") << 4 << QVector<int>{0, 3, 7, 255, 255};
    // Vol1 is 12 while Vol is 5, so a name must not be taken for the shorter one it begins with.
    QTest::newRow("Vol1") << QStringLiteral("4<-t1:3@Vol1") << 4
                          << QVector<int>{0, 3, 12, 255, 255};
    QTest::newRow("EQ") << QStringLiteral("4<-t1:3@EQ") << 4 << QVector<int>{0, 3, 4, 255, 255};
    QTest::newRow("Vol") << QStringLiteral("4<-t1:3@Vol") << 4 << QVector<int>{0, 3, 5, 255, 255};
    QTest::newRow("Wave1 with one value")
        << QStringLiteral("4<-t1:3@Wave1[64]") << 4 << QVector<int>{0, 3, 10, 255, 64};
    // A receive record holds the sensor's index, 15 for rz, where a send record would have bit 15
    // set.
    QTest::newRow("rz sensor") << QStringLiteral("4<-rz:3@Stop") << 4
                               << QVector<int>{15, 3, 2, 255, 255};
    QTest::newRow("Arabic-Indic device three")
        << u(u"\u0663<-t1:2@Play") << 3 << QVector<int>{0, 2, 0, 255, 255};
    // Two digits of another script form one number, 12, which is then a single value and goes into
    // the second place.
    QTest::newRow("Arabic-Indic mapping")
        << u(u"4<-t1:3@Play[\u0661\u0662]") << 4 << QVector<int>{0, 3, 0, 255, 12};
}

void TestVerifier::receiveRecords()
{
    QFETCH(QString, line);
    QFETCH(int, device);
    QFETCH(QVector<int>, record);
    const Verification result = verifyText(line);
    compareWithOtherForms(line, result);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!result.error, qPrintable(result.console.last()));
    QCOMPARE(result.receive.size(), std::size_t(1));
    QCOMPARE(result.receive.begin()->first, device);
    const ReceiveRecord &built = result.receive.begin()->second.front();
    QCOMPARE(QVector<int>(built.begin(), built.end()), record);
    QVERIFY(result.send.empty());
    QCOMPARE(result.keylist, DeviceList{device});
}

void TestVerifier::multiLineTables()
{
    // Devices are out of order in the text, devices 3 and 10 have two records, and the last line
    // repeats the one before it.
    const Verification result = verifyText(
        QStringLiteral("4<-t1:3@Play\n3->t1:4\n3->t2:5\n2<-ax:9@Stop\n10->t1:3\n10->t1:3\n"));
    QVERIFY(!result.error);
    // Devices are sorted by number, while the records of one device keep the order of their lines.
    // The repeated line for device 10 is stored twice, not merged.
    QCOMPARE(tableText(result.send),
             QStringLiteral("{3: [[0, 1, 4, 4, 0, 0, 0, 0], [0, 2, 5, 5, 0, 0, 0, 0]], "
                            "10: [[0, 1, 3, 3, 0, 0, 0, 0], [0, 1, 3, 3, 0, 0, 0, 0]]}"));
    QCOMPARE(tableText(result.receive),
             QStringLiteral("{2: [[7, 9, 2, 255, 255]], 4: [[0, 3, 0, 255, 255]]}"));
    // The list joins the devices of both tables, each once and sorted. The outer parentheses keep
    // the macro from splitting the braces at their commas.
    QCOMPARE(result.keylist, (DeviceList{2, 3, 4, 10}));
    QCOMPARE(result.console, (QStringList{QStringLiteral("Parsing..."), Ok}));
}

void TestVerifier::recordTextForms()
{
    QCOMPARE(tableText(SendTable{}), QStringLiteral("{}"));
    QCOMPARE(tableText(ReceiveTable{}), QStringLiteral("{}"));
    QCOMPARE(deviceListText({}), QStringLiteral("[]"));
    QCOMPARE(deviceListText({2, 3, 4}), QStringLiteral("[2, 3, 4]"));
    QCOMPARE(recordText(SendRecord{0, 129, 3, 5, 9, 9, 0, 0}),
             QStringLiteral("[0, 129, 3, 5, 9, 9, 0, 0]"));
    // Devices come out by value, not in the order of the text.
    const Verification result = verifyText(QStringLiteral("10->t1:3\n3<-t1:2@Play\n9->t1:3\n"));
    QCOMPARE(result.keylist, (DeviceList{3, 9, 10}));
    QCOMPARE(deviceListText(result.keylist), QStringLiteral("[3, 9, 10]"));
}

void TestVerifier::stopsAtFirstError()
{
    // Line 2 would be an error of its own; line 1 ends the run first, and
    // the records of earlier good lines are not handed out as a result.
    const Verification result = verifyText(QStringLiteral("3->t1:5\nx\n3->t1:1"));
    QVERIFY(result.error);
    // The third line would fail with the IP range message. Getting the message for x shows that
    // nothing after the first bad line is judged.
    QCOMPARE(result.console.last(), at(SyntaxError, 2, QStringLiteral("x")));
    QVERIFY(result.keylist.empty());
}

void TestVerifier::longLinesAreHandled()
{
    // Long lines that make a backtracking matcher work hard: each must end
    // in its verdict, not in a crash or a wrong branch.
    const int n = 1000000;
    // The last colon ends the sensor, so the sensor is t1 with 999999 colons behind it and
    // unknown.
    const QString manyColons = QStringLiteral("4<-t1") + QString(n, QLatin1Char(':'))
                               + QStringLiteral("3@Play");
    QCOMPARE(verifyText(manyColons).console.last(), at(Sensor, 1, manyColons));
    const QString manyBrackets = QStringLiteral("4<-t1:3@Play") + QString(n, QLatin1Char('['))
                                 + QStringLiteral("[1]");
    QCOMPARE(verifyText(manyBrackets).console.last(), at(Action, 1, manyBrackets));
    // With the hash sign at the end the blanks belong to a comment and the line passes. In the
    // next text the same blanks lead to nothing, which shows only at the end of the line.
    const QString manyBlanks = QStringLiteral("4<-t1:3@Play") + QString(n, QLatin1Char(' '))
                               + QStringLiteral("#");
    QCOMPARE(verifyText(manyBlanks).console.last(), Ok);
    const QString blanksNoHash = QStringLiteral("4<-t1:3@Play[1]") + QString(n, QLatin1Char(' '));
    QCOMPARE(verifyText(blanksNoHash).console.last(), at(Action, 1, blanksNoHash));
    // A million sevens are all valid digits, so the line must fail on the range, without the
    // number overflowing on the way.
    const QString longTarget = QStringLiteral("3->t1:") + QString(n, QLatin1Char('7'));
    QCOMPARE(verifyText(longTarget).console.last(), at(IpRange, 1, longTarget));
}

// The common forms of a route line are read in one pass, the rest in
// several; these lines stand on either side of that line, and each must get
// the message it always had (in the line's place in a longer text too, cut
// into pieces), and the records that the reading of code points, which
// never takes the shortcut, gives.
void TestVerifier::commonRouteFormsAndTheirEdges_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("fixedText"); // empty: the line verifies
    QTest::addColumn<QString>("message");   // a message that names no line
    // A null pointer stands for a line that verifies, unless a message is given. The message goes
    // into its own column because at() could not build it.
    const auto row = [](const char *name, const QString &line, const QString *fixedText,
                        const QString &message = QString()) {
        QTest::newRow(name) << line << (fixedText ? *fixedText : QString()) << message;
    };
    row("send, the common form", u(u"3->t1:5"), nullptr);
    row("send, three sensors and three targets", u(u"12->gx,gy,gz:20-40,41,200"), nullptr);
    row("send, comment after a blank", u(u"3->t1,ax:5,7-9 # to the ring"), nullptr);
    row("send, comment without a blank", u(u"3->t1:5#x"), nullptr);
    row("send, tab before the comment", u(u"3->t1:5\t# x"), nullptr);
    row("send, blanks at the end", u(u"3->t1:5  "), nullptr);
    row("send, blank before the targets", u(u"3->t1: 5"), nullptr);
    row("send, blank after a sensor", u(u"3->t1 :5"), &Sensor);
    row("send, empty sensor", u(u"3->t1,:5"), &Sensor);
    // The last colon is the one in the comment, so the sensor list becomes "t1:5 # a" and fails.
    row("send, colon in the comment", u(u"3->t1:5 # a:b"), &Sensor);
    row("send, receive arrow in the comment", u(u"3->t1:5 # <-"), &ReceiveId);
    // A second arrow of the line's own kind does no harm. An arrow of the other kind does, as the
    // row above shows.
    row("send, send arrow in the comment", u(u"3->t1:5 # ->"), nullptr);
    row("send, four-digit target", u(u"3->t1:0005"), nullptr);
    row("send, target 255", u(u"3->t1:255"), &IpRange);
    row("send, target 1", u(u"3->t1:1"), &IpRange);
    row("send, range with a second dash", u(u"3->t1:5-6-7"), nullptr);
    row("send, four ranges", u(u"3->t1:5,6,7,8"), nullptr,
        QString::fromUtf8("Error: maximum 3 ID ranges for 3-> ."));
    row("send, empty range item", u(u"3->t1:5,,6"), &ReceiveId);
    row("send, trailing comma", u(u"3->t1:5,"), &ReceiveId);
    row("send, device 300", u(u"300->t1:5"), nullptr);
    // Three digits are the limit for a device ID, but a target such as 0005 above may have more.
    row("send, four-digit device", u(u"1000->t1:5"), &SendId);
    row("send, unknown sensor", u(u"3->t9:5"), &Sensor);
    row("send, Arabic-Indic target", u(u"3->t1:\u0665"), nullptr);
    row("send, Arabic-Indic device", u(u"\u0663->t1:5"), nullptr);
    row("send, no-break space before the comment", u(u"3->t1:5\u00a0# x"), nullptr);
    row("send, letter after the target", u(u"3->t1:5\u00e9"), &ReceiveId);
    row("receive, the common form", u(u"4<-t1:3@Play"), nullptr);
    row("receive, mapping of two", u(u"4<-t1:3@Play[10,20]"), nullptr);
    row("receive, mapping and comment", u(u"200<-rz:12@VolRuido[0,127] # fade"), nullptr);
    row("receive, comment right after the mapping", u(u"4<-t1:3@Play[1,2]#"), nullptr);
    // Unlike a send line, a receive line does not accept blanks at its end unless a comment
    // follows them.
    row("receive, blanks at the end", u(u"4<-t1:3@Play  "), &Action);
    row("receive, mapping and blanks at the end", u(u"4<-t1:3@Play[1]  "), &Action);
    row("receive, blank before the mapping", u(u"4<-t1:3@Play [1,2]"), &Action);
    row("receive, tab before the comment", u(u"4<-t1:3@Play\t# x"), nullptr);
    row("receive, mapping 128", u(u"4<-t1:3@Play[128]"), &MapRange);
    // Map values may have leading zeros, so four digits alone are no reason to refuse: 0127 is
    // 127.
    row("receive, four-digit mapping", u(u"4<-t1:3@Play[0127]"), nullptr);
    row("receive, three values in the mapping", u(u"4<-t1:3@Play[1,2,3]"), &Action);
    row("receive, empty mapping", u(u"4<-t1:3@Play[]"), &Action);
    row("receive, four-digit sender", u(u"4<-t1:1234@Play"), &ReceiveId);
    row("receive, sender 0", u(u"4<-t1:0@Play"), nullptr);
    row("receive, device 255", u(u"255<-t1:3@Play"), &ReceiveRange);
    row("receive, device 1", u(u"1<-t1:3@Play"), &ReceiveRange);
    row("receive, unknown sensor", u(u"4<-t9:3@Play"), &Sensor);
    row("receive, lower-case action", u(u"4<-t1:3@play"), &Action);
    row("receive, Spanish action", u(u"4<-t1:3@Reproducir"), nullptr);
    row("receive, name of both lists", u(u"4<-t1:3@Vol[64]"), nullptr);
    row("receive, empty action", u(u"4<-t1:3@"), &ActionEmpty);
    row("receive, colon and at sign in the comment", u(u"4<-t1:3@Play # 5:6@Stop"), &Sensor);
    // The send arrow is honoured even in the comment, and 4<-t1 is no Send ID. With the receive
    // arrow, in the next row, the line passes.
    row("receive, send arrow in the comment", u(u"4<-t1:3@Play # ->"), &SendId);
    row("receive, receive arrow in the comment", u(u"4<-t1:3@Play # <-"), nullptr);
    row("receive, no-break space before the comment", u(u"4<-t1:3@Play\u00a0# x"), nullptr);
    row("receive, Arabic-Indic sender", u(u"4<-t1:\u0663@Play"), nullptr);
    row("receive, action with a letter beyond ASCII", u(u"4<-t1:3@Pl\u00e1y"), &Action);
    row("receive, action and a bracket", u(u"4<-t1:3@Play]"), &Action);
}

void TestVerifier::commonRouteFormsAndTheirEdges()
{
    QFETCH(QString, line);
    QFETCH(QString, fixedText);
    QFETCH(QString, message);
    const auto expected = [&](int number) {
        if (!message.isEmpty())
            return message;
        return fixedText.isEmpty() ? Ok : at(fixedText, number, line);
    };
    const Verification alone = verifyText(line);
    QCOMPARE(alone.console.last(), expected(1));
    compareWithOtherForms(line, alone);
    if (QTest::currentTestFailed())
        return;
    // Third in a text of CR LF breaks, after a line that verifies and an
    // empty one, and before another.
    const QString text = QStringLiteral("3->t1:5\r\n\r\n") + line
                         + QStringLiteral("\r\n4<-t1:3@Play");
    const Verification whole = verifyText(text);
    QCOMPARE(whole.console.last(), expected(3));
    compareWithOtherForms(text, whole);
    // Pieces of one unit part every CR from its LF. Pieces of five do so after the empty line,
    // whose CR is at index 9 and LF at index 10. Neither cut may count an additional line.
    for (int size : {1, 5}) {
        TextVerifier verifier;
        // The last piece may be shorter, as mid() stops at the end of the view. The loop variable
        // hides the helper at() in here.
        for (int at = 0; at < text.size(); at += size)
            verifier.add(QStringView(text).mid(at, size));
        const Verification pieces = verifier.finish();
        QCOMPARE(pieces.console, whole.console);
        QVERIFY(pieces.send == whole.send);
        QVERIFY(pieces.receive == whole.receive);
        // The line tables are compared too, since a miscounted break would leave the records right
        // and their line numbers wrong.
        QVERIFY(pieces.sendLines == whole.sendLines);
        QVERIFY(pieces.receiveLines == whole.receiveLines);
    }
}

// A text given in pieces, cut anywhere, is checked as the whole text is:
// the same console lines, the same tables.
void TestVerifier::piecesGiveTheWholeVerdict_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line feed") << QStringLiteral("\n");
    QTest::newRow("routes and a comment")
        << QStringLiteral("4<-t1:3@Play\n3->t1:4\n# note\n3->t2:5\n2<-ax:9@Stop\n10->t1:3");
    // The literal is broken after \x0c because a hex escape takes in all hex digits that follow,
    // and the 5 of the next line would become part of it.
    QTest::newRow("CR LF, CR, form feed and separators")
        << QStringLiteral("3->t1:5\r\n\r\r\n4<-t1:3@Play\x0c"
                          "5->t2:6\u2028"
                          "6->ax:7\r");
    QTest::newRow("error on a late line")
        << QStringLiteral("3->t1:5\r\n4<-t1:3@Play\r\nhello world\r\n7->t1\r\n8->t1:9");
    QTest::newRow("word-only line") << QStringLiteral("3->t1:5\nx\n3->t1:5");
    // The one code point becomes two UTF-16 units, so pieces of one unit cut it in half and the
    // verifier has to join the halves again.
    QTest::newRow("outside the BMP") << QStringLiteral("3->t1:5 # ")
                                            + QString::fromUcs4(U"\U0001d7d5", 1)
                                            + QStringLiteral("\n");
    QTest::newRow("too many ranges") << QStringLiteral("\n\n007->t1:5,6,7,8\n");
}

void TestVerifier::piecesGiveTheWholeVerdict()
{
    QFETCH(QString, text);
    const Verification whole = verifyText(text);
    // For the empty text the loop adds nothing, so finish() alone has to give the empty file
    // error. Several sizes move the cuts through arrows, numbers and CR LF pairs.
    for (int size : {1, 2, 3, 7}) {
        TextVerifier verifier;
        for (int at = 0; at < text.size(); at += size)
            verifier.add(QStringView(text).mid(at, size));
        // A last line without a break can be judged only here, because until then another piece
        // could still continue it.
        const Verification pieces = verifier.finish();
        QCOMPARE(pieces.console, whole.console);
        QCOMPARE(pieces.error, whole.error);
        QVERIFY(pieces.send == whole.send);
        QVERIFY(pieces.receive == whole.receive);
        QCOMPARE(pieces.keylist, whole.keylist);
    }
}

// Runs the tests without an application object, as nothing here needs an event loop. The moc
// output is included after it because the class with Q_OBJECT is defined in a source file, not in
// a header.
QTEST_APPLESS_MAIN(TestVerifier)
#include "tst_verifier.moc"
