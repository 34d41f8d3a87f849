// kvc routes as a process: the route table and findings, the exit statuses,
// and a --dot graph that Graphviz's dot reads.

#include "kvcprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QByteArray Clean = "# two devices\n2->t1:3\n3<-t1:2@Play[0,127]\n";
const QByteArray WorkedExample = "2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n3<-ax:2@Vol\n";

// Columns are padded to their widest cell. Here "Play[0,127]" sets the width of ACTION, so another
// action in the input shifts every column after it.
const QString CleanTable = QStringLiteral(
    "SENDER  SENSOR  RECEIVER  ACTION       SEND LINES  RECEIVE LINE  FINDING\n"
    "2       t1      3         Play[0,127]  2           3             ok\n"
    "\n"
    "No findings.\n");

const QString ExampleOut = QStringLiteral(
    "SENDER  SENSOR  RECEIVER  ACTION       SEND LINES  RECEIVE LINE  FINDING\n"
    "2       t1      3         Play[0,127]  1           3             ok\n"
    "2       ax      3         Vol          1           4             ok\n"
    "2       t1      4         -            1           -             not handled\n"
    "2       ax      4         -            1           -             not handled\n"
    "2       t1      5         -            1           -             never programmed, not handled\n"
    "2       ax      5         -            1           -             never programmed, not handled\n"
    "2       t1      9         -            1           -             never programmed, not handled\n"
    "2       ax      9         -            1           -             never programmed, not handled\n"
    "4       gz      3         -            2           -             not handled\n"
    "\n"
    "Findings:\n"
    "line 1: never programmed: device 2 sends to devices 5, 9, which no line of the configuration "
    "programs\n"
    "line 1: not handled: device 2 sends t1 and ax to devices 4-5, 9, which have no receive line "
    "for them\n"
    "line 2: not handled: device 4 sends gz to device 3, which has no receive line for it\n");

} // namespace

// Qt Test runs each private slot as a test and takes the rows for a slot from the one with the
// same name plus "_data". The tests share no state: each makes its own KvcProcess and writes its
// own c.kvc.
class TestRoutesCli : public QObject
{
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void dotIsReadByGraphviz();
    void outputGrowsWithTheDocument_data();
    void outputGrowsWithTheDocument();
    void oneRouteFromManyLinesKeepsLinesShort();
    void json();
    void jsonListsEveryLineOnce();
    void largeGraphAsksForSfdp();
};

// The rows pin three exit statuses: 0 for a table, even one with findings; 1 for a configuration
// error, or for findings under --strict; 2 for a wrong command line, with the usage on standard
// error.
void TestRoutesCli::output_data()
{
    // Each row must stream its values in this column order and with exactly these types, as
    // output() fetches them by name and type.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("clean") << QStringList{"routes", "c.kvc"} << Clean << 0 << CleanTable
                           << QString();
    // With no findings, --strict changes neither the status nor the output.
    QTest::newRow("clean, strict")
        << QStringList{"routes", "--strict", "c.kvc"} << Clean << 0 << CleanTable << QString();
    QTest::newRow("findings") << QStringList{"routes", "c.kvc"} << WorkedExample << 0 << ExampleOut
                              << QString();
    // Only the status differs from the row before. The option stands after FILE here, so this also
    // covers options in either position.
    QTest::newRow("findings, strict") << QStringList{"routes", "c.kvc", "--strict"} << WorkedExample
                                      << 1 << ExampleOut << QString();
    QTest::newRow("standard input")
        << QStringList{"routes", "-"} << Clean << 0 << CleanTable << QString();
    QTest::newRow("never fires, with line number")
        << QStringList{"routes", "c.kvc"} << QByteArray("\n\n3<-gz:4@Vol\n") << 0
        << QStringLiteral(
               "SENDER  SENSOR  RECEIVER  ACTION  SEND LINES  RECEIVE LINE  FINDING\n"
               "4       gz      3         Vol     -           3             never fires\n"
               "\n"
               "Findings:\n"
               "line 3: never fires: device 3 waits for gz from device 4, which never "
               "sends gz to device 3\n")
        << QString();
    QTest::newRow("configuration error")
        << QStringList{"routes", "c.kvc"} << QByteArray("2->t1:3\n3<-t1:2@Nope\n") << 1 << QString()
        << QStringLiteral("Error: action must be valid. In line 2 \"3<-t1:2@Nope\"\n");
    // An error about the whole file names no line, and --dot must not leave the start of a graph
    // on standard output.
    QTest::newRow("configuration error, dot")
        << QStringList{"routes", "--dot", "c.kvc"} << QByteArray("") << 1 << QString()
        << QStringLiteral("Error: empty file.\n");
    // The bytes of Clean are offered to run() here too, but without "-" a missing FILE stays a
    // usage error.
    QTest::newRow("no file")
        << QStringList{"routes"} << Clean << 2 << QString()
        << QStringLiteral("kvc routes: FILE is missing (\"-\" reads standard input)\n"
                          "usage: kvc routes [--dot] [--format=text|json] [--strict] FILE\n");
    // The same name twice still counts as two files.
    QTest::newRow("two files")
        << QStringList{"routes", "c.kvc", "c.kvc"} << Clean << 2 << QString()
        << QStringLiteral("kvc routes: one FILE only, not 2\n"
                          "usage: kvc routes [--dot] [--format=text|json] [--strict] FILE\n");
    QTest::newRow("unknown format")
        << QStringList{"routes", "--format=xml", "c.kvc"} << Clean << 2 << QString()
        << QStringLiteral("kvc routes: unknown format 'xml' (text or json)\n"
                          "usage: kvc routes [--dot] [--format=text|json] [--strict] FILE\n");
    QTest::newRow("dot and json")
        << QStringList{"routes", "--dot", "--format=json", "c.kvc"} << Clean << 2 << QString()
        << QStringLiteral("kvc routes: --dot and --format=json are two outputs: choose one\n"
                          "usage: kvc routes [--dot] [--format=text|json] [--strict] FILE\n");
    // The document holds the error, as check's and plan's do.
    QTest::newRow("json, configuration error")
        << QStringList{"routes", "--format=json", "c.kvc"} << QByteArray("2->t1:3\n3<-t1:2@Nope\n")
        << 1
        << QStringLiteral(
               "{\"version\":1,\"command\":\"routes\",\"file\":\"c.kvc\",\"status\":\"error\","
               "\"errors\":[{\"line\":2,\"reason\":\"action must be valid\",\"message\":"
               "\"Error: action must be valid. In line 2 \\\"3<-t1:2@Nope\\\"\",\"code\":\"KVC105\"}],"
               "\"ok\":false}\n")
        << QString();
    QTest::newRow("unknown option")
        << QStringList{"routes", "--svg", "c.kvc"} << Clean << 2 << QString()
        << QStringLiteral("kvc routes: unknown option '--svg'\n"
                          "usage: kvc routes [--dot] [--format=text|json] [--strict] FILE\n");
}

// Runs one row and compares all three results exactly. QCOMPARE leaves the test at the first
// mismatch, so standard error comes first: an unexpected message is then reported itself, not just
// the empty table or the status that follows from it.
void TestRoutesCli::output()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    KvcProcess kvc;
    QVERIFY(kvc.isValid());
    kvc.file(QStringLiteral("c.kvc"), file);
    // The row's bytes go both into c.kvc and to run(), so the "-" row needs no test of its own.
    const KvcProcess::Run run = kvc.run(args, file);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.status, status);
}

void TestRoutesCli::dotIsReadByGraphviz()
{
    // The result is empty when dot is not in PATH. The test then fails instead of being skipped,
    // so a machine without Graphviz can't pass unnoticed.
    const QString dot = QStandardPaths::findExecutable(QStringLiteral("dot"));
    QVERIFY2(!dot.isEmpty(), "Graphviz's dot is missing: scripts/install-deps.sh installs it");

    KvcProcess kvc;
    QVERIFY(kvc.isValid());
    kvc.file(QStringLiteral("c.kvc"), WorkedExample);
    const KvcProcess::Run run = kvc.run(
        {QStringLiteral("routes"), QStringLiteral("--dot"), QStringLiteral("c.kvc")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
    QVERIFY(run.out.startsWith(QStringLiteral("digraph routes {\n")));

    // dot's plain output: one "node NAME ..." and one "edge TAIL HEAD ..."
    // line per node and edge it read.
    QProcess layout;
    layout.start(dot, {QStringLiteral("-Tplain")});
    layout.write(run.out.toUtf8());
    // dot reads its standard input to the end. Without closing the channel it would go on waiting
    // and the 30 s limit would expire.
    layout.closeWriteChannel();
    QVERIFY(layout.waitForFinished(30000));
    QCOMPARE(layout.exitCode(), 0);
    // dot can warn and still exit with 0, so its standard error must be empty as well.
    QCOMPARE(QString::fromUtf8(layout.readAllStandardError()), QString());
    QStringList nodes;
    QStringList edges;
    const QStringList lines =
        QString::fromUtf8(layout.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The text ends in a line break, so the last line is empty. Splitting it still gives one empty
    // word, which first() can return.
    for (const QString &line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("node"))
            nodes << words.at(1);
        else if (words.first() == QLatin1String("edge"))
            edges << words.at(1) + QLatin1String("->") + words.at(2);
    }
    // The order in which dot prints nodes and edges belongs to its layout, so both lists are
    // sorted before comparing.
    nodes.sort();
    edges.sort();
    // d5 and d9 must appear although no line programs them.
    QCOMPARE(nodes, (QStringList{"d2", "d3", "d4", "d5", "d9"}));
    // Nine routes become five edges, one per sender and receiver: t1 and ax from 2 to 3 share
    // d2->d3.
    QCOMPARE(edges, (QStringList{"d2->d3", "d2->d4", "d2->d5", "d2->d9", "d4->d3"}));

    // And it renders.
    QProcess svg;
    svg.start(dot, {QStringLiteral("-Tsvg")});
    svg.write(run.out.toUtf8());
    svg.closeWriteChannel();
    QVERIFY(svg.waitForFinished(30000));
    QCOMPARE(svg.exitCode(), 0);
    QVERIFY(svg.readAllStandardOutput().contains("<svg"));
}

namespace {

// A document of `lines` lines, half send, half receive: the same route again
// and again, or a different route on every pair of lines.
QByteArray document(const QString &kind, int lines)
{
    static const char *const Sensors[] = {"t1", "t2", "t3", "t4", "ax", "ay", "az", "gx"};
    QByteArray text;
    // Each pass writes two lines, so an odd count loses its last line.
    for (int i = 0; i < lines / 2; ++i) {
        if (kind == QLatin1String("repeated")) {
            text += "2->t1:3\n3<-t1:2@Play\n";
            continue;
        }
        // The index is split like a number in base 253: the sender changes on every pass, the
        // receiver every 253 passes, the sensor every 64009. Passes 0 and 253 give 2 to 2 and 2 to
        // 3. With 16000 lines, i ends at 7999: sender 158, receiver 33, sensor still t1. No route
        // repeats before 512072 passes.
        const int sender = 2 + i % 253;
        const int receiver = 2 + (i / 253) % 253;
        const QByteArray sensor = Sensors[(i / (253 * 253)) % 8];
        text += QByteArray::number(sender) + "->" + sensor + ":" + QByteArray::number(receiver)
                + "\n" + QByteArray::number(receiver) + "<-" + sensor + ":"
                + QByteArray::number(sender) + "@Play\n";
    }
    return text;
}

// Counts QString characters without the line break; an empty text gives 0.
int longestLine(const QString &text)
{
    int longest = 0;
    for (const QStringRef &line : text.splitRef(QLatin1Char('\n')))
        longest = std::max(longest, line.size());
    return longest;
}

} // namespace

// Four times the lines, about four times the output, whatever repeats; and
// no line grows with the document.
void TestRoutesCli::outputGrowsWithTheDocument_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("repeated routes") << QStringLiteral("repeated");
    QTest::newRow("distinct routes") << QStringLiteral("distinct");
}

void TestRoutesCli::outputGrowsWithTheDocument()
{
    QFETCH(QString, kind);
    KvcProcess kvc;
    QVERIFY(kvc.isValid());
    qint64 sizes[2] = {0, 0};
    int longest[2] = {0, 0};
    const int lines[2] = {4000, 16000};
    for (int i = 0; i < 2; ++i) {
        kvc.file(QStringLiteral("c.kvc"), document(kind, lines[i]));
        const KvcProcess::Run run = kvc.run({QStringLiteral("routes"), QStringLiteral("c.kvc")});
        QCOMPARE(run.status, 0);
        sizes[i] = run.out.size();
        longest[i] = longestLine(run.out);
    }
    // Headings and longer line numbers keep the factor from being exactly 4. Output that grew with
    // the square of the lines would give about 16.
    const double factor = double(sizes[1]) / double(sizes[0]);
    QVERIFY2(factor > 3.5 && factor < 4.5,
             qPrintable(QStringLiteral("output grew %1 times").arg(factor)));
    QVERIFY2(longest[1] <= longest[0] + 10,
             qPrintable(
                 QStringLiteral("longest line %1, then %2").arg(longest[0]).arg(longest[1])));
}

void TestRoutesCli::oneRouteFromManyLinesKeepsLinesShort()
{
    KvcProcess kvc;
    QVERIFY(kvc.isValid());
    // Device 3 starts no line, so each of the 200000 send lines earns two findings, never
    // programmed and not handled, while the table has a single row.
    kvc.file(QStringLiteral("c.kvc"), QByteArray("2->t1:3\n").repeated(200000));
    const KvcProcess::Run run = kvc.run({QStringLiteral("routes"), QStringLiteral("c.kvc")});
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.startsWith(
        QStringLiteral("SENDER  SENSOR  RECEIVER  ACTION  SEND LINES                RECEIVE LINE  "
                       "FINDING\n"
                       "2       t1      3         -       1, 2, 3 and 199,997 more  -             "
                       "never programmed, not handled\n")));
    // Heading and row, then the empty line and "Findings:", then two findings per send line:
    // 400004 line breaks. The SEND LINES cell is shortened, but no finding is dropped.
    QCOMPARE(run.out.count(QLatin1Char('\n')), 2 + 2 + 2 * 200000);
    QVERIFY2(longestLine(run.out) <= 200, qPrintable(QString::number(longestLine(run.out))));
}

void TestRoutesCli::json()
{
    KvcProcess kvc;
    QVERIFY(kvc.isValid());
    kvc.file(QStringLiteral("c.kvc"), WorkedExample + "3<-t1:2@Stop\n");
    const KvcProcess::Run run = kvc.run(
        {QStringLiteral("routes"), QStringLiteral("--format=json"), QStringLiteral("c.kvc")});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject root = document.object();
    QCOMPARE(root.value(QStringLiteral("version")).toInt(), 1);
    // Devices 5 and 9 are missing because they are only sent to.
    QCOMPARE(root.value(QStringLiteral("devices")).toArray(), (QJsonArray{2, 3, 4}));

    // 2 -> 3 t1 has two receive lines (a duplicate), written as one route.
    const QJsonArray routes = root.value(QStringLiteral("routes")).toArray();
    QCOMPARE(routes.size(), 9);
    const QJsonObject first = routes.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("sender")).toInt(), 2);
    QCOMPARE(first.value(QStringLiteral("sensor")).toString(), QStringLiteral("t1"));
    QCOMPARE(first.value(QStringLiteral("receiver")).toInt(), 3);
    QCOMPARE(first.value(QStringLiteral("sendLines")).toArray(), (QJsonArray{1}));
    const QJsonArray receives = first.value(QStringLiteral("receiveLines")).toArray();
    QCOMPARE(receives.size(), 2);
    QCOMPARE(receives.at(0).toObject(),
             (QJsonObject{{"line", 3}, {"action", "Play"}, {"mapping", QJsonArray{0, 127}}}));
    // An action without a range has an empty mapping array, not a missing key.
    QCOMPARE(receives.at(1).toObject(),
             (QJsonObject{{"line", 5}, {"action", "Stop"}, {"mapping", QJsonArray{}}}));
    QCOMPARE(first.value(QStringLiteral("findings")).toArray(), (QJsonArray{"duplicate"}));
    // The routes keep the table's order: two each for receivers 3 and 4, so index 4 is t1 from 2
    // to 5.
    const QJsonObject unhandled = routes.at(4).toObject();
    QCOMPARE(unhandled.value(QStringLiteral("receiver")).toInt(), 5);
    QCOMPARE(unhandled.value(QStringLiteral("receiveLines")).toArray(), QJsonArray());
    QCOMPARE(unhandled.value(QStringLiteral("findings")).toArray(),
             (QJsonArray{"never programmed", "not handled"}));

    const QJsonArray findings = root.value(QStringLiteral("findings")).toArray();
    // The three findings of the worked example, then the duplicate, which comes last.
    QCOMPARE(findings.size(), 4);
    QCOMPARE(findings.at(3).toObject(),
             (QJsonObject{{"kind", "duplicate"},
                          {"lines", QJsonArray{3, 5}},
                          {"text", "device 3 has 2 receive lines for t1 from device 2"},
                          {"code", "KVC205"}}));
}

// Repeated routes: every line is named, each once, and four times the
// lines give about four times the document.
void TestRoutesCli::jsonListsEveryLineOnce()
{
    KvcProcess kvc;
    QVERIFY(kvc.isValid());
    qint64 sizes[2] = {0, 0};
    const int pairs[2] = {2000, 8000};
    for (int i = 0; i < 2; ++i) {
        kvc.file(QStringLiteral("c.kvc"), QByteArray("2->t1:3\n3<-t1:2@Play\n").repeated(pairs[i]));
        const KvcProcess::Run run = kvc.run(
            {QStringLiteral("routes"), QStringLiteral("--format=json"), QStringLiteral("c.kvc")});
        QCOMPARE(run.status, 0);
        sizes[i] = run.out.size();
        const QJsonObject root = QJsonDocument::fromJson(run.out.toUtf8()).object();
        const QJsonArray routes = root.value(QStringLiteral("routes")).toArray();
        QCOMPARE(routes.size(), 1);
        const QJsonObject route = routes.at(0).toObject();
        const QJsonArray sendLines = route.value(QStringLiteral("sendLines")).toArray();
        QCOMPARE(sendLines.size(), pairs[i]);
        QCOMPARE(sendLines.last().toInt(), 2 * pairs[i] - 1);
        QCOMPARE(route.value(QStringLiteral("receiveLines")).toArray().size(), pairs[i]);
        const QJsonArray findings = root.value(QStringLiteral("findings")).toArray();
        // The only finding is the duplicate, and its lines are the receive lines, one per pair.
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.at(0).toObject().value(QStringLiteral("lines")).toArray().size(),
                 pairs[i]);
    }
    const double factor = double(sizes[1]) / double(sizes[0]);
    QVERIFY2(factor > 3.5 && factor < 4.5, qPrintable(QString::number(factor)));
}

// 253 devices that all send to each other: one edge per pair, no labels,
// and the layout that draws such a graph in seconds.
void TestRoutesCli::largeGraphAsksForSfdp()
{
    QByteArray text;
    // Each device sends t1 and ax to all 253, itself included, and receives only t1 from the next
    // device; 254 wraps round to 2.
    for (int device = 2; device <= 254; ++device)
        text += QByteArray::number(device) + "->t1,ax:2-254\n" + QByteArray::number(device)
                + "<-t1:" + QByteArray::number(device == 254 ? 2 : device + 1) + "@Play\n";
    KvcProcess kvc;
    QVERIFY(kvc.isValid());
    kvc.file(QStringLiteral("c.kvc"), text);
    const KvcProcess::Run run = kvc.run(
        {QStringLiteral("routes"), QStringLiteral("--dot"), QStringLiteral("c.kvc")});
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.contains(QStringLiteral("layout=sfdp")));
    // 64009 edges, with each device's edge to itself among them. The count relies on " -> "
    // appearing nowhere else in the output, tooltips included.
    QCOMPARE(run.out.count(QStringLiteral(" -> ")), 253 * 253);
    QVERIFY(!run.out.contains(QStringLiteral("label=\"t1")));
    // Device 3 receives only from 4, so both routes from 2 are unhandled. In the other direction
    // device 2 does receive t1 from 3 and only ax is unhandled, yet the colour is the same: one
    // unhandled route is enough.
    QVERIFY(
        run.out.contains(QStringLiteral("d2 -> d3 [color=\"#ef6c00\", tooltip=\"2 routes\"];")));
    QVERIFY(
        run.out.contains(QStringLiteral("d3 -> d2 [color=\"#ef6c00\", tooltip=\"2 routes\"];")));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRoutesCli)
#include "tst_routes_cli.moc"
