/*
 * Checks the functions that let an editor place and colour what the verifier says: lineStart turns
 * a line number into an offset, messageLine and errorReason take a console message apart, and
 * lineTokens cuts a line into spans. Some are also held against each other: a line start must
 * agree with splitLines, and the line in the verifier's message with its errorLine. Line numbers
 * count from 1, with 0 for no line; offsets count from 0.
 */
#include "errormessage.h"
#include "linesplit.h"
#include "linetokens.h"
#include "verifier.h"

#include <QtTest>

// What the editor needs from the language to point at an error and to
// colour a line: where lines begin, which line an error is in, its reason,
// and the tokens of a line.
class TestEditorAids : public QObject
{
    Q_OBJECT

private slots:
    void lineStart_data();
    void lineStart();
    void errorLine_data();
    void errorLine();
    void messages_data();
    void messages();
    void tokens_data();
    void tokens();
};

void TestEditorAids::lineStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    // Offset in the whole text, or -1 if the line does not exist. Numbers below 1 and past the end
    // get -1 too, not the nearest line.
    QTest::addColumn<int>("start");
    QTest::newRow("first line") << QStringLiteral("ab\ncd") << 1 << 0;
    QTest::newRow("second after LF") << QStringLiteral("ab\ncd") << 2 << 3;
    // CR LF moves the start by two, to 4, but the line number by one. Two CRs are two boundaries
    // with an empty line between them.
    QTest::newRow("CR LF is one boundary") << QStringLiteral("ab\r\ncd") << 2 << 4;
    QTest::newRow("two CRs make an empty line") << QStringLiteral("ab\r\rcd") << 3 << 4;
    QTest::newRow("form feed splits") << QStringLiteral("ab\fcd") << 2 << 3;
    QTest::newRow("boundary at the end opens no line") << QStringLiteral("ab\n") << 2 << -1;
    QTest::newRow("past the last line") << QStringLiteral("ab\ncd") << 3 << -1;
    QTest::newRow("empty text") << QString() << 1 << -1;
    QTest::newRow("line 0") << QStringLiteral("ab") << 0 << -1;
}

void TestEditorAids::lineStart()
{
    // The second check below is a prefix test because the rest of the text follows the line. It is
    // skipped for -1, where splitLines has no such element to read.
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, start);
    QCOMPARE(kvc::lineStart(text, line), start);
    // Agrees with the splitting that numbers the lines.
    if (start >= 0)
        QVERIFY(text.midRef(start).startsWith(kvc::splitLines(text).at(line - 1)));
}

void TestEditorAids::errorLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::newRow("valid") << QStringLiteral("3->t1:5\n4<-t1:3@Play\n") << 0;
    QTest::newRow("empty text") << QString() << 0;
    QTest::newRow("third line") << QStringLiteral("# c\n\n4<-T1:3@Play\n3->x:5\n") << 3;
    QTest::newRow("too many ranges") << QStringLiteral("3->t1:5\n007->t1:5,6,7,8\n") << 2;
}

void TestEditorAids::errorLine()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    const kvc::Verification result = kvc::verifyText(text);
    QCOMPARE(result.errorLine, line);
    if (line > 0)
        QCOMPARE(kvc::messageLine(result.console.last()),
                 result.console.last().contains(QLatin1String("maximum")) ? 0 : line);
}

void TestEditorAids::messages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    // What is left of the message without the leading Error:, the place, the quoted line and a
    // closing full stop. Console lines that report no error have no reason.
    QTest::addColumn<QString>("reason");
    QTest::newRow("sensor") << QStringLiteral(
        "Error: sensor must be valid. In line 137 \"4<-T1:3@Play\"")
                            << 137 << QStringLiteral("sensor must be valid");
    QTest::newRow("empty sensor, two blanks")
        << QStringLiteral("Error: sensor must be valid. In line  4 \"4<-:3@Play\"") << 4
        << QStringLiteral("sensor must be valid");
    QTest::newRow("lower-case in line") << QStringLiteral("Error: syntax error in line 2 \"x\"")
                                        << 2 << QStringLiteral("syntax error");
    // The quoted line is free text and may itself hold the words In line and a number. The 9 in
    // front of the quotes must win over the 5 within them.
    QTest::newRow("quoted line naming another line")
        << QStringLiteral("Error: action must be valid. In line 9 \"4<-t1:3@x # In line 5 \"\"")
        << 9 << QStringLiteral("action must be valid");
    // The 7 is a device, not a line, so the line stays 0.
    QTest::newRow("ranges name the device")
        << QStringLiteral("Error: maximum 3 ID ranges for 7-> .") << 0
        << QStringLiteral("maximum 3 ID ranges for 7->");
    QTest::newRow("empty file") << QStringLiteral("Error: empty file.") << 0
                                << QStringLiteral("empty file");
    QTest::newRow("progress") << QStringLiteral("Parsing...") << 0 << QString();
    QTest::newRow("success") << QStringLiteral("Verified... OK.") << 0 << QString();
}

void TestEditorAids::messages()
{
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(QString, reason);
    QCOMPARE(kvc::messageLine(message), line);
    QCOMPARE(kvc::errorReason(message), reason);
}

using Tokens = QVector<kvc::Token>;
// Lets QVariant hold the list, which addColumn and QFETCH need. It must stand outside any function
// and before the first use.
Q_DECLARE_METATYPE(Tokens)

void TestEditorAids::tokens_data()
{
    using K = kvc::TokenKind;
    QTest::addColumn<QString>("line");
    // Each expected token is start, length, kind, known and doubtful, the last false when left
    // out. Commas, colons and the at sign between the parts belong to no token, so gaps between
    // spans are normal.
    QTest::addColumn<Tokens>("tokens");
    QTest::newRow("comment line") << QStringLiteral("  # 3->t1:5")
                                  << Tokens{{2, 9, K::Comment, true}};
    // The commas are at 5 and 10 and the colon at 8, so ax starts at 6 and 7-9 at 11. The comment
    // runs from its number sign at 15 to the end.
    QTest::newRow("send line") << QStringLiteral("3->t1,ax:5,7-9 # ring")
                               << Tokens{{0, 1, K::DeviceId, true}, {1, 2, K::Arrow, true},
                                         {3, 2, K::Sensor, true},   {6, 2, K::Sensor, true},
                                         {9, 1, K::Range, true},    {11, 3, K::Range, true},
                                         {15, 6, K::Comment, true}};
    QTest::newRow("misspelt sensor") << QStringLiteral("12->t1,T2:5")
                                     << Tokens{{0, 2, K::DeviceId, true},
                                               {2, 2, K::Arrow, true},
                                               {4, 2, K::Sensor, true},
                                               {7, 2, K::Sensor, false},
                                               {10, 1, K::Range, true}};
    QTest::newRow("receive line with mapping and comment")
        << QStringLiteral("4<-t1:3@Play[10,20] #c")
        << Tokens{{0, 1, K::DeviceId, true},      {1, 2, K::Arrow, true},
                  {3, 2, K::Sensor, true},        {6, 1, K::DeviceId, true},
                  {8, 4, K::Action, true},        {13, 2, K::MappingValue, true},
                  {16, 2, K::MappingValue, true}, {20, 2, K::Comment, true}};
    // A wrong action name does not spoil what follows: the mapping value still gets its own token.
    QTest::newRow("misspelt action, one mapping value")
        << QStringLiteral("4<-rz:200@play[5]")
        << Tokens{{0, 1, K::DeviceId, true}, {1, 2, K::Arrow, true},
                  {3, 2, K::Sensor, true},   {6, 3, K::DeviceId, true},
                  {10, 4, K::Action, false}, {15, 1, K::MappingValue, true}};
    // The brackets cannot be split into values, so the action span takes them in, 8 characters
    // from column 8, and is marked as not known.
    QTest::newRow("malformed mapping belongs to the action") << QStringLiteral("4<-t1:3@Play[1,]")
                                                             << Tokens{{0, 1, K::DeviceId, true},
                                                                       {1, 2, K::Arrow, true},
                                                                       {3, 2, K::Sensor, true},
                                                                       {6, 1, K::DeviceId, true},
                                                                       {8, 8, K::Action, false}};
    // Lines are coloured while they are typed, so the parts already there get tokens before the
    // route is complete. In the next row a lone t is a sensor not yet known.
    QTest::newRow("receive line being typed")
        << QStringLiteral("4<-gx")
        << Tokens{{0, 1, K::DeviceId, true}, {1, 2, K::Arrow, true}, {3, 2, K::Sensor, true}};
    QTest::newRow("send line being typed")
        << QStringLiteral("4->t")
        << Tokens{{0, 1, K::DeviceId, true}, {1, 2, K::Arrow, true}, {3, 1, K::Sensor, false}};
    QTest::newRow("Spanish action") << QStringLiteral("4<-t1:3@VolRuido")
                                    << Tokens{{0, 1, K::DeviceId, true},
                                              {1, 2, K::Arrow, true},
                                              {3, 2, K::Sensor, true},
                                              {6, 1, K::DeviceId, true},
                                              {8, 8, K::Action, true}};
    // Numbers out of their range look wrong as unknown names do; those that
    // Verify takes although they name no device look doubtful.
    QTest::newRow("targets out of range")
        << QStringLiteral("3->t1:5,300,2-255")
        << Tokens{{0, 1, K::DeviceId, true}, {1, 2, K::Arrow, true},  {3, 2, K::Sensor, true},
                  {6, 1, K::Range, true},    {8, 3, K::Range, false}, {12, 5, K::Range, false}};
    QTest::newRow("targets that are no numbers")
        << QStringLiteral("3->t1:x,5-x,1-")
        << Tokens{{0, 1, K::DeviceId, true}, {1, 2, K::Arrow, true},  {3, 2, K::Sensor, true},
                  {6, 1, K::Range, false},   {8, 3, K::Range, false}, {12, 2, K::Range, false}};
    // The number after the second dash is not read: 5-9 decides, and the rest lies in the same
    // span without making it wrong.
    QTest::newRow("range read up to its second dash") << QStringLiteral("3->t1:5-9-xyz")
                                                      << Tokens{{0, 1, K::DeviceId, true},
                                                                {1, 2, K::Arrow, true},
                                                                {3, 2, K::Sensor, true},
                                                                {6, 7, K::Range, true}};
    // Leading zeros must not count against the 5. The twenty nines exceed a 64-bit integer and
    // must come out as too large, not wrap round to some valid number.
    QTest::newRow("long runs of digits")
        << QStringLiteral("3->t1:00000000000000000005,99999999999999999999")
        << Tokens{{0, 1, K::DeviceId, true},
                  {1, 2, K::Arrow, true},
                  {3, 2, K::Sensor, true},
                  {6, 20, K::Range, true},
                  {27, 20, K::Range, false}};
    // A number is judged by its place: 255 is wrong as the receiver, while 300 as the sender is
    // only doubtful. Mapping values may go up to 127, so 200 is wrong.
    QTest::newRow("receiving device, sender and mapping out of range")
        << QStringLiteral("255<-t1:300@Play[200,127]")
        << Tokens{{0, 3, K::DeviceId, false},    {3, 2, K::Arrow, true},
                  {5, 2, K::Sensor, true},       {8, 3, K::DeviceId, true, true},
                  {12, 4, K::Action, true},      {17, 3, K::MappingValue, false},
                  {21, 3, K::MappingValue, true}};
    QTest::newRow("receiving device 1, sender 0")
        << QStringLiteral("1<-t1:0@Play[128]")
        << Tokens{{0, 1, K::DeviceId, false}, {1, 2, K::Arrow, true},
                  {3, 2, K::Sensor, true},    {6, 1, K::DeviceId, true, true},
                  {8, 4, K::Action, true},    {13, 3, K::MappingValue, false}};
    QTest::newRow("sending device outside 2-254") << QStringLiteral("300->t1:5")
                                                  << Tokens{{0, 3, K::DeviceId, true, true},
                                                            {3, 2, K::Arrow, true},
                                                            {5, 2, K::Sensor, true},
                                                            {8, 1, K::Range, true}};
    QTest::newRow("no route line") << QStringLiteral("hello world") << Tokens{};
    // One blank before the arrow is enough for the line to get no tokens at all.
    QTest::newRow("blank before the arrow") << QStringLiteral("3 ->t1:5") << Tokens{};
    QTest::newRow("empty line") << QString() << Tokens{};
}

void TestEditorAids::tokens()
{
    QFETCH(QString, line);
    QFETCH(Tokens, tokens);
    const Tokens got = kvc::lineTokens(line);
    // Printed before the comparison, because a failing QCOMPARE leaves the function at once.
    if (got != tokens) {
        for (const kvc::Token &t : got)
            qWarning("got %d+%d kind %d known %d doubtful %d", t.start, t.length, int(t.kind),
                     int(t.known), int(t.doubtful));
    }
    QCOMPARE(got, tokens);
}

QTEST_APPLESS_MAIN(TestEditorAids)
#include "tst_editoraids.moc"
