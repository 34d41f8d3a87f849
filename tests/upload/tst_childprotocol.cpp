/*
 * Holds the two ends of the upload's line protocol against each other: a line built by a writer
 * goes to the matching reader, and the fields must come out as they went in. A job takes several
 * lines, which a JobReader gathers until "go"; the other messages are one line each, read by plain
 * functions. Writers end a line with a line feed and readers expect it gone, hence the chopped(1)
 * throughout. Malformed lines must come back as Invalid. The last test is apart from the protocol
 * and checks the report on a stopped upload.
 */
#include "childprotocol.h"
#include "outcomereport.h"
#include "verifier.h"

#include <QtTest>

using namespace kvc::childprotocol;

class TestChildProtocol : public QObject
{
    Q_OBJECT

private slots:
    void jobReadBackWhole_data();
    void jobReadBackWhole();
    void refusedJobLines_data();
    void refusedJobLines();
    void windowLines();
    void childLinesReadBack();
    void invalidChildLines_data();
    void invalidChildLines();
    void outcomeReport();
};

void TestChildProtocol::jobReadBackWhole_data()
{
    QTest::addColumn<QString>("configuration");
    QTest::addColumn<bool>("parallel");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("worked example")
        << QStringLiteral("2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n"
                          "3<-ax:2@Vol")
        << false << QStringLiteral("192.168.1.");
    QTest::newRow("parallel, skipped device")
        << QStringLiteral("255->t1:5\n5<-t1:255@Stop\n") << true << QStringLiteral("127.0.0.");
    // A configuration of comments alone still passes the verifier, and its job must still be
    // written and read to the end.
    QTest::newRow("nothing to send")
        << QStringLiteral("# only a comment\n") << false << QStringLiteral("10.0.0.");
}

// The job is filled from the verifier's result, so the records sent through the protocol have the
// shape that a real configuration gives them.
void TestChildProtocol::jobReadBackWhole()
{
    QFETCH(QString, configuration);
    QFETCH(bool, parallel);
    QFETCH(QString, prefix);
    const kvc::Verification v = kvc::verifyText(configuration);
    QVERIFY(!v.error);
    kvc::UploadJob job;
    job.send = v.send;
    job.receive = v.receive;
    job.keylist = v.keylist;
    job.parallel = parallel;

    const QByteArray text = jobText(job, prefix);
    // "go" must be the last line and stand alone, since it is what tells the reader that the job
    // is complete.
    QVERIFY(text.endsWith("\ngo\n"));
    JobReader reader;
    const QList<QByteArray> lines = text.split('\n');
    // Splitting after the final line feed leaves an empty last piece. For "a\nb\ngo\n" there are
    // four: 0 and 1 must answer More, 2 is "go", and 3 is not fed, as an empty line is refused.
    for (int i = 0; i + 2 < lines.size(); ++i)
        QCOMPARE(reader.add(lines.at(i)), JobReader::State::More);
    QCOMPARE(reader.add(lines.at(lines.size() - 2)), JobReader::State::Ready);
    // The reader's job and prefix are compared after Ready, when all the lines are in.
    QCOMPARE(reader.job.send, job.send);
    QCOMPARE(reader.job.receive, job.receive);
    QCOMPARE(reader.job.keylist, job.keylist);
    QCOMPARE(reader.job.parallel, parallel);
    QCOMPARE(reader.prefix, prefix);
}

void TestChildProtocol::refusedJobLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unknown") << QByteArray("program 2");
    // This row has eight numbers after the word and the next has ten. A record between them has
    // nine: the device and the eight values of one message.
    QTest::newRow("send record too short") << QByteArray("send 2 0 1 3 3 0 0 0");
    QTest::newRow("send record too long") << QByteArray("send 2 0 1 3 3 0 0 0 0 0");
    QTest::newRow("receive with a word") << QByteArray("receive 3 0 2 x 255 255");
    QTest::newRow("devices with a word") << QByteArray("devices 2 three");
    // The flag is checked as a number of its own range: 2 is refused, not taken for true.
    QTest::newRow("parallel 2") << QByteArray("parallel 2");
    QTest::newRow("go with more") << QByteArray("go now");
}

// A new reader for each row, so the line is refused as the first one and not because of a line
// before it.
void TestChildProtocol::refusedJobLines()
{
    QFETCH(QByteArray, line);
    JobReader reader;
    QCOMPARE(reader.add(line), JobReader::State::Invalid);
}

void TestChildProtocol::windowLines()
{
    QCOMPARE(readWindowLine(QByteArray(stopLine()).chopped(1)).kind, WindowMessage::Kind::Stop);
    const WindowMessage prefix = readWindowLine(prefixLine(QStringLiteral("10.1.2.")).chopped(1));
    QCOMPARE(prefix.kind, WindowMessage::Kind::Prefix);
    QCOMPARE(prefix.prefix, QStringLiteral("10.1.2."));
    // The whole line must match, not just its first word.
    QCOMPARE(readWindowLine("stop now").kind, WindowMessage::Kind::Invalid);
    QCOMPARE(readWindowLine("").kind, WindowMessage::Kind::Invalid);
}

void TestChildProtocol::childLinesReadBack()
{
    // Console text with line breaks, blanks, braces and quotes, and an empty one.
    for (const QString &text :
         {QStringLiteral("\n2: 127.0.0.2\nsend: {2: [[0, 1, 5, 5, 0, 0, 0, 0]]}\n"),
          QStringLiteral("3: sending /send 0 1 to \"x\" failed: 100% lost\n"), QString(),
          QStringLiteral("Ünïcode ✓"), QStringLiteral("a \\n that is no line break \\\\ \r\n\\")}) {
        const QByteArray line = writeLine(text);
        // The text's own line breaks must be escaped: a second line feed would split the message
        // in two for a reader that goes line by line. The last text above holds a backslash
        // followed by an n, which must not come back as a line break.
        QCOMPARE(line.count('\n'), 1);
        const ChildMessage message = readChildLine(line.chopped(1));
        QCOMPARE(message.kind, ChildMessage::Kind::Write);
        QCOMPARE(message.text, text);
    }
    // A long text kept in a slot, then written again by the slot alone.
    const QString table = QStringLiteral("send: {")
                          + QStringLiteral("2: [[0, 1, 5, 5, 0, 0, 0, 0]], ").repeated(300)
                          + QStringLiteral("\\ }\n");
    // The two ends of the slot range. The invalid rows below hold the values just outside it, -1
    // and 8.
    for (int slot : {0, kvc::childprotocol::KeptTexts - 1}) {
        const QByteArray keep = keepLine(slot, table);
        QCOMPARE(keep.count('\n'), 1);
        const ChildMessage kept = readChildLine(keep.chopped(1));
        QCOMPARE(kept.kind, ChildMessage::Kind::Keep);
        QCOMPARE(kept.slot, slot);
        QCOMPARE(kept.text, table);
        const QByteArray again = againLine(slot);
        // The table has 300 pieces of 31 characters, over 9000 in all, while the line that repeats
        // it stays under 16 bytes. So it can carry the slot but not the text, and the receiving
        // side has to remember what it was given to keep.
        QVERIFY(again.size() < 16);
        const ChildMessage repeated = readChildLine(again.chopped(1));
        QCOMPARE(repeated.kind, ChildMessage::Kind::Again);
        QCOMPARE(repeated.slot, slot);
    }
    QCOMPARE(readChildLine(scrollLine().chopped(1)).kind, ChildMessage::Kind::Scroll);

    // The values stand in the order device, devices, sent, total, secondsLeft, and all differ, so
    // two swapped fields would show.
    kvc::UploadProgress progress{2, 253, 400, 5819, 1.25};
    const ChildMessage p = readChildLine(progressLine(progress).chopped(1));
    QCOMPARE(p.kind, ChildMessage::Kind::Progress);
    QCOMPARE(p.progress.device, 2);
    QCOMPARE(p.progress.devices, 253);
    QCOMPARE(p.progress.sent, 400);
    QCOMPARE(p.progress.total, 5819);
    QCOMPARE(p.progress.secondsLeft, 1.25);

    kvc::DeviceReport report;
    report.id = 7;
    report.state = kvc::DeviceReport::State::Failed;
    report.sent = 2;
    report.messages = 5;
    // The reason has blanks and colons of its own and must still come back as one field.
    report.reason = QStringLiteral("7: sending /send 0 1 5 5 0 0 0 0 to 10.0.0.7:12000 failed: "
                                   "Network is unreachable");
    const ChildMessage d = readChildLine(deviceLine(report).chopped(1));
    QCOMPARE(d.kind, ChildMessage::Kind::Device);
    QCOMPARE(d.device.id, 7);
    // Compared as int, so that a failure prints the two numbers.
    QCOMPARE(int(d.device.state), int(kvc::DeviceReport::State::Failed));
    QCOMPARE(d.device.sent, 2);
    QCOMPARE(d.device.messages, 5);
    QCOMPARE(d.device.reason, report.reason);

    // A device that waits for another upload: the last state there is.
    report.state = kvc::DeviceReport::State::Busy;
    // The id and the message count stay from the report above; what changes is the state, the
    // count sent and the reason.
    report.sent = 0;
    report.reason = QStringLiteral(
        "another upload is programming 10.0.0.7 (kvc upload, process 4242)");
    const ChildMessage busy = readChildLine(deviceLine(report).chopped(1));
    QCOMPARE(busy.kind, ChildMessage::Kind::Device);
    QCOMPARE(int(busy.device.state), int(kvc::DeviceReport::State::Busy));
    QCOMPARE(busy.device.sent, 0);
    QCOMPARE(busy.device.reason, report.reason);

    kvc::UploadOutcome outcome;
    outcome.stopped = true;
    outcome.attempted = 4;
    outcome.failed = 1;
    outcome.skipped = 1;
    outcome.programmed = {2, 3};
    // Lists of two, one and no entries travel in one line. The untouched incomplete list must keep
    // its place as an empty one, or a list behind it would end up in the wrong field.
    outcome.failedDevices = {4};
    outcome.notBegun = {5, 9};
    outcome.finishedAfterStop = {3};
    const ChildMessage o = readChildLine(outcomeLine(outcome).chopped(1));
    QCOMPARE(o.kind, ChildMessage::Kind::Outcome);
    QCOMPARE(o.outcome.stopped, true);
    QCOMPARE(o.outcome.attempted, 4);
    QCOMPARE(o.outcome.failed, 1);
    QCOMPARE(o.outcome.skipped, 1);
    QCOMPARE(o.outcome.programmed, (std::vector<int>{2, 3}));
    QCOMPARE(o.outcome.failedDevices, std::vector<int>{4});
    QCOMPARE(o.outcome.notBegun, (std::vector<int>{5, 9}));
    QCOMPARE(o.outcome.finishedAfterStop, std::vector<int>{3});
    QVERIFY(o.outcome.incomplete.empty());

    // Each verdict goes through once, so one that the reader's range check leaves out would show
    // here.
    for (kvc::Reach reach :
         {kvc::Reach::Reached, kvc::Reach::NoAnswer, kvc::Reach::Refused, kvc::Reach::Unknown}) {
        const ChildMessage r = readChildLine(reachLine(7, reach).chopped(1));
        QCOMPARE(r.kind, ChildMessage::Kind::Reach);
        QCOMPARE(r.reachId, 7);
        QVERIFY(r.reach == reach);
    }
}

void TestChildProtocol::invalidChildLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("write without text") << QByteArray("write");
    QTest::newRow("progress short") << QByteArray("progress 1 2 3 4");
    QTest::newRow("progress with a word") << QByteArray("progress 1 2 x 4 0.5");
    QTest::newRow("device state out of range") << QByteArray("device 2 9 1 4 %");
    // Together with the Busy report above this fixes the upper end of the states: Busy is read, 7
    // is refused.
    QTest::newRow("device state just past the last") << QByteArray("device 2 7 0 4 %");
    QTest::newRow("outcome with a bad list") << QByteArray("outcome 0 1 0 0 2,x - - - -");
    QTest::newRow("reach verdict out of range") << QByteArray("reach 7 5");
    QTest::newRow("reach without its verdict") << QByteArray("reach 7");
    QTest::newRow("keep past the last slot") << QByteArray("keep 8 text");
    QTest::newRow("keep with a negative slot") << QByteArray("keep -1 text");
    QTest::newRow("keep without its text") << QByteArray("keep 3");
    // The slot's range is checked for "again" as it is for "keep".
    QTest::newRow("again past the last slot") << QByteArray("again 8");
    QTest::newRow("again without its slot") << QByteArray("again");
    QTest::newRow("again with a word") << QByteArray("again x");
}

void TestChildProtocol::invalidChildLines()
{
    QFETCH(QByteArray, line);
    QCOMPARE(readChildLine(line).kind, ChildMessage::Kind::Invalid);
}

// Device 3 is in two lists: finishing after the stop does not take it out of the programmed ones.
// Lists without entries give no line, so the first report has no "failed" line. In the second, the
// opening sentence changes too, with the flag true and device 4 left incomplete.
void TestChildProtocol::outcomeReport()
{
    kvc::UploadOutcome outcome;
    outcome.stopped = true;
    outcome.programmed = {2, 3};
    outcome.finishedAfterStop = {3};
    outcome.notBegun = {4, 5};
    QCOMPARE(kvc::stoppedUploadLines(outcome, false),
             (QStringList{"Upload stopped; the device in progress was finished first.",
                          "programmed: 2, 3", "completed after the stop was asked for: 3",
                          "not programmed: 4, 5"}));
    outcome.incomplete = {4};
    outcome.notBegun = {5};
    outcome.failedDevices = {9};
    QCOMPARE(kvc::stoppedUploadLines(outcome, true),
             (QStringList{"Upload stopped; devices were left incomplete.", "programmed: 2, 3",
                          "completed after the stop was asked for: 3",
                          "left incomplete, without \"/endprog\": 4", "failed: 9",
                          "not programmed: 5"}));
    QCOMPARE(kvc::programmedOfText(3, 17),
             QStringLiteral("Programmed 3 of the 17 devices in the configuration."));
}

QTEST_APPLESS_MAIN(TestChildProtocol)
#include "tst_childprotocol.moc"
