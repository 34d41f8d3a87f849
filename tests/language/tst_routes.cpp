/*
 * Feeds small and generated configurations through verifyText and resolveRoutes, then compares the
 * routes and findings with expected text or with an independent recount. The small cases render
 * each route and finding as one line, so a failure prints readably, while the large ones rebuild
 * the expected send lines from the verifier's own tables. Other cases check the helpers that
 * locate lines, shorten number lists and draw the graph. Each test builds its own text and shares
 * no state with the others. Data flows one way: text, Verification, RouteMap, then strings or
 * graph.
 */
#include "routes.h"
#include "linesplit.h"
#include "verifier.h"
#include "vocabulary.h"
#include "venuetext.h"

#include <QtTest>

#include <map>
#include <set>

using namespace kvc;

namespace {

// A route in one line: "2->3 t1 Play[0,127] s1,2 r3 ok", with "-" for a
// missing action, send line or receive line and the findings joined by "+".
QString routeText(const Route &route)
{
    QStringList sendLines;
    for (int line : route.sendLines)
        sendLines << QString::number(line);
    // Kinds are tried in ascending enum value, so a route with two findings reads "never
    // programmed+not handled" and not the reverse. Reordering FindingKind changes the expected
    // strings below.
    QStringList findings;
    for (int k = 0; k < FindingKindCount; ++k) {
        if (route.has(FindingKind(k)))
            findings << findingName(FindingKind(k));
    }
    // Each arg call fills the lowest-numbered marker still left, so the calls must stay in the
    // order of the markers. A negative action and a receive line of 0 both mean "none"; 0 is free
    // for that because lines count from 1.
    return QStringLiteral("%1->%2 %3 %4 s%5 r%6 %7")
        .arg(route.sender)
        .arg(route.receiver)
        .arg(sens().value(route.sensor))
        .arg(route.action < 0 ? QStringLiteral("-")
                              : actionName(route.action) + mappingText(route.map1, route.map2))
        .arg(sendLines.isEmpty() ? QStringLiteral("-") : sendLines.join(QLatin1Char(',')))
        .arg(route.receiveLine ? QString::number(route.receiveLine) : QStringLiteral("-"))
        .arg(findings.isEmpty() ? QStringLiteral("ok") : findings.join(QLatin1Char('+')));
}

// Keeps the order of map.routes, so comparing these lists also pins the order in which routes are
// resolved: by sender, then receiver, then sensor.
QStringList routeTexts(const RouteMap &map)
{
    QStringList texts;
    for (const Route &route : map.routes)
        texts << routeText(route);
    return texts;
}

QStringList findingTexts(const RouteMap &map)
{
    QStringList texts;
    for (const Finding &finding : map.findings)
        texts << findingLine(finding);
    return texts;
}

// Every route a send table reaches, counted the slow way from its records:
// (sender, receiver, sensor) -> the send lines that reach it, in table order.
std::map<std::array<int, 3>, std::vector<int>> reachedByBruteForce(const Verification &v)
{
    // Deliberately uses no code from the resolver, only the tables and their line numbers, so that
    // a mistake there cannot hide in the expected values too.
    std::map<std::array<int, 3>, std::vector<int>> reached;
    for (const auto &[device, records] : v.send) {
        // sendLines runs parallel to the records of the same device, so index k gives the line
        // that record k was written on. lineSideTable checks that the sizes match.
        const std::vector<int> &lineOf = v.sendLines.at(device);
        for (std::size_t k = 0; k < records.size(); ++k) {
            const SendRecord &r = records[k];
            // The first two bytes form a 16-bit sensor mask, high byte first. For "t1,ax" they are
            // 0 and 129, so bits 0 and 7 are set; for "gz" they are 16 and 0, which gives 4096,
            // bit 12.
            const int mask = (r[0] << 8) | r[1];
            // A set, because ranges of one line may overlap: "3,3-4" must count device 3 once, or
            // its line would be listed twice for that route.
            std::set<int> receivers;
            for (int range = 0; range < 3; ++range) {
                // Bytes 2 to 7 hold three from-to pairs. An unused pair is 0, 0 and is stopped by
                // to > 0, and a pair whose start lies above its end runs no step. The record [0,
                // 129, 3, 5, 9, 9, 0, 0] gives 3, 4, 5 and 9.
                for (int to = r[3 + 2 * range], d = r[2 + 2 * range]; d <= to && to > 0; ++d)
                    receivers.insert(d);
            }
            for (int receiver : receivers) {
                for (int sensor = 0; sensor < 16; ++sensor) {
                    if (mask & (1 << sensor))
                        reached[{device, receiver, sensor}].push_back(lineOf[k]);
                }
            }
        }
    }
    return reached;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared, and a slot ending in _data
// supplies the rows for the slot named before that suffix. Renaming one of a pair without the
// other cuts the test off from its rows.
class TestRoutes : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void findingsAloneMatchResolve_data();
    void findingsAloneMatchResolve();
    void resolve();
    void lineSideTable();
    void lineSideTableLeavesVerifyAlone();
    void lineStart_data();
    void lineStart();
    void numberRuns_data();
    void numberRuns();
    void mainFindingFollowsImportance();
    void repeatedRoutesShareTheirLines_data();
    void repeatedRoutesShareTheirLines();
    void repeatsFarApart();
    void venueRoutes_data();
    void venueRoutes();
    void shortList_data();
    void shortList();
    void dotGraph();
};

// Each row gives a configuration, its routes in the form of routeText and its findings in the form
// of findingLine. The column names must match those fetched in resolve(), and both lists are
// compared in order.
void TestRoutes::resolve_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("routes");
    QTest::addColumn<QStringList>("findings");

    QTest::newRow("clean pair") << QStringLiteral("2->t1:3\n3<-t1:2@Play")
                                << QStringList{"2->3 t1 Play s1 r2 ok"} << QStringList{};
    QTest::newRow("no routes at all")
        << QStringLiteral("# nothing here\n\nhello world") << QStringList{} << QStringList{};

    // Device 2 does send to device 3, but only t2. A receive line needs the same sensor as well as
    // the same sender, so the t1 route stays without a send line.
    QTest::newRow("never fires")
        << QStringLiteral("2->t2:3\n3<-t1:2@Play\n3<-t2:2@Stop")
        << QStringList{"2->3 t1 Play s- r2 never fires", "2->3 t2 Stop s1 r3 ok"}
        << QStringList{"line 2: never fires: device 3 waits for t1 from device 2, which never "
                       "sends t1 to device 3"};
    QTest::newRow("never fires: the sender has no line at all")
        << QStringLiteral("3<-gz:4@Vol[64]") << QStringList{"4->3 gz Vol[64] s- r1 never fires"}
        << QStringList{"line 1: never fires: device 3 waits for gz from device 4, which never "
                       "sends gz to device 3"};

    // Device 8 has a send line of its own, so the configuration does program it and it earns only
    // "not handled". Compare the next row, where the receiver has no line at all and earns both
    // kinds.
    QTest::newRow("not handled inside a range")
        << QStringLiteral("3->ax:7-9\n7<-ax:3@Play\n9<-ax:3@Vol\n8->t1:3\n3<-t1:8@Stop")
        << QStringList{"3->7 ax Play s1 r2 ok", "3->8 ax - s1 r- not handled",
                       "3->9 ax Vol s1 r3 ok", "8->3 t1 Stop s4 r5 ok"}
        << QStringList{"line 1: not handled: device 3 sends ax to device 8, which has no "
                       "receive line for it"};

    QTest::newRow("never programmed")
        << QStringLiteral("2->t1:3") << QStringList{"2->3 t1 - s1 r- never programmed+not handled"}
        << QStringList{"line 1: never programmed: device 2 sends to device 3, which no line of "
                       "the configuration programs",
                       "line 1: not handled: device 2 sends t1 to device 3, which has no receive "
                       "line for it"};

    QTest::newRow("duplicate receive lines")
        << QStringLiteral("2->t1:3\n3<-t1:2@Play\n# again\n3<-t1:2@Stop")
        << QStringList{"2->3 t1 Play s1 r2 duplicate", "2->3 t1 Stop s1 r4 duplicate"}
        << QStringList{"lines 2, 4: duplicate: device 3 has 2 receive lines for t1 from device 2"};
    QTest::newRow("same sensor from two senders is no duplicate")
        << QStringLiteral("2->t1:4\n3->t1:4\n4<-t1:2@Play\n4<-t1:3@Stop")
        << QStringList{"2->4 t1 Play s1 r3 ok", "3->4 t1 Stop s2 r4 ok"} << QStringList{};

    // The route is still resolved and matched with its receive line; the bad sender is only
    // reported. The next row takes the values right at the edges of the range, 0, 1 and 255.
    QTest::newRow("sender outside 2-254")
        << QStringLiteral("999->t1:3\n3<-t1:999@Play")
        << QStringList{"999->3 t1 Play s1 r2 sender outside 2-254"}
        << QStringList{"line 1: sender outside 2-254: device 999 sends, but device IDs are "
                       "2-254, so Upload passes over it"};
    QTest::newRow("sender 0, 1 and 255")
        << QStringLiteral("0->t1:3\n1->t1:3\n255->t1:3\n3<-t1:0@Play\n3<-t1:1@Play\n3<-t1:255@Play")
        << QStringList{"0->3 t1 Play s1 r4 sender outside 2-254",
                       "1->3 t1 Play s2 r5 sender outside 2-254",
                       "255->3 t1 Play s3 r6 sender outside 2-254"}
        << QStringList{"line 1: sender outside 2-254: device 0 sends, but device IDs are 2-254, "
                       "so Upload passes over it",
                       "line 2: sender outside 2-254: device 1 sends, but device IDs are 2-254, "
                       "so Upload passes over it",
                       "line 3: sender outside 2-254: device 255 sends, but device IDs are "
                       "2-254, so Upload passes over it"};

    // Only the backward part is dropped. Device 3, after the comma, still gets its route, and the
    // finding quotes the range as it was written.
    QTest::newRow("backward range")
        << QStringLiteral("2->t1:9-5,3\n3<-t1:2@Play") << QStringList{"2->3 t1 Play s1 r2 ok"}
        << QStringList{"line 1: empty range: device 2 sends to 9-5, a range that runs backwards "
                       "and names no device"};

    // The example of an upload: it verifies, but 4, 5 and 9 get t1 and ax
    // from 2 without a receive line, 5 and 9 have no line at all, and 3 has
    // no receive line for gz from 4.
    QTest::newRow("worked upload example")
        << QStringLiteral("2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n3<-ax:2@Vol")
        << QStringList{"2->3 t1 Play[0,127] s1 r3 ok",
                       "2->3 ax Vol s1 r4 ok",
                       "2->4 t1 - s1 r- not handled",
                       "2->4 ax - s1 r- not handled",
                       "2->5 t1 - s1 r- never programmed+not handled",
                       "2->5 ax - s1 r- never programmed+not handled",
                       "2->9 t1 - s1 r- never programmed+not handled",
                       "2->9 ax - s1 r- never programmed+not handled",
                       "4->3 gz - s2 r- not handled"}
        << QStringList{"line 1: never programmed: device 2 sends to devices 5, 9, which no line "
                       "of the configuration programs",
                       "line 1: not handled: device 2 sends t1 and ax to devices 4-5, 9, which "
                       "have no receive line for them",
                       "line 2: not handled: device 4 sends gz to device 3, which has no "
                       "receive line for it"};

    // Sensors that miss a receive line on the same device are folded into one finding, "t1 and
    // ax". The gz route comes last although its line says nothing of the others, because routes
    // follow the sensor's index.
    QTest::newRow("one device, several sensors")
        << QStringLiteral("2->t1,ax:3\n3<-gz:2@Play")
        << QStringList{"2->3 t1 - s1 r- not handled", "2->3 ax - s1 r- not handled",
                       "2->3 gz Play s- r2 never fires"}
        << QStringList{"line 1: not handled: device 2 sends t1 and ax to device 3, which has no "
                       "receive line for them",
                       "line 2: never fires: device 3 waits for gz from device 2, which never "
                       "sends gz to device 3"};
    // The mirror case: one sensor missing on several devices folds into "devices 3-4". Never-fires
    // findings are not folded this way, as each belongs to its own receive line.
    QTest::newRow("several devices, one sensor")
        << QStringLiteral("2->t1:3-4\n3<-gz:2@Play\n4<-gz:2@Play")
        << QStringList{"2->3 t1 - s1 r- not handled", "2->3 gz Play s- r2 never fires",
                       "2->4 t1 - s1 r- not handled", "2->4 gz Play s- r3 never fires"}
        << QStringList{"line 1: not handled: device 2 sends t1 to devices 3-4, which have no "
                       "receive line for it",
                       "line 2: never fires: device 3 waits for gz from device 2, which never "
                       "sends gz to device 3",
                       "line 3: never fires: device 4 waits for gz from device 2, which never "
                       "sends gz to device 4"};
    // The route merges both send lines into "s1,2", while the findings stay apart, so that each of
    // the two lines is marked.
    QTest::newRow("repeated lines: each its own finding")
        << QStringLiteral("2->t1:3\n2->t1:3\n3<-t2:2@Play")
        << QStringList{"2->3 t1 - s1,2 r- not handled", "2->3 t2 Play s- r3 never fires"}
        << QStringList{"line 1: not handled: device 2 sends t1 to device 3, which has no receive "
                       "line for it",
                       "line 2: not handled: device 2 sends t1 to device 3, which has no receive "
                       "line for it",
                       "line 3: never fires: device 3 waits for t2 from device 2, which never "
                       "sends t2 to device 3"};
    QTest::newRow("lines reaching one route from different texts merge in order")
        << QStringLiteral("2->t1:3\n2->t1,t2:3\n2->t1:3-4\n2->t1:3\n3<-t1:2@Play\n3<-t2:2@Stop\n"
                          "4<-t1:2@Vol")
        << QStringList{"2->3 t1 Play s1,2,3,4 r5 ok", "2->3 t2 Stop s2 r6 ok",
                       "2->4 t1 Vol s3 r7 ok"}
        << QStringList{};
    // Device 4 lacks t1 and device 3 lacks t2. Folding these into "t1 and t2 to devices 3-4" would
    // claim four missing receive lines where there are two, so each sensor keeps its own devices.
    QTest::newRow("sensors missing on different devices are named apart")
        << QStringLiteral("2->t1,t2:3-4\n3<-t1:2@Play\n4<-t2:2@Play")
        << QStringList{"2->3 t1 Play s1 r2 ok", "2->3 t2 - s1 r- not handled",
                       "2->4 t1 - s1 r- not handled", "2->4 t2 Play s1 r3 ok"}
        << QStringList{"line 1: not handled: device 2 sends t1 to device 4; t2 to device 3, "
                       "which have no receive line for them"};

    QTest::newRow("several records, mappings and lines")
        << QStringLiteral("2->t1:3\n2->t1,t2:3-4\n3<-t1:2@Play\n3<-t2:2@Stop[5]\n"
                          "4<-t2:2@Vol[1,2]\n4<-t1:2@Pause")
        << QStringList{"2->3 t1 Play s1,2 r3 ok", "2->3 t2 Stop[5] s2 r4 ok",
                       "2->4 t1 Pause s2 r6 ok", "2->4 t2 Vol[1,2] s2 r5 ok"}
        << QStringList{};
    QTest::newRow("overlapping ranges of one line count once")
        << QStringLiteral("2->t1:3,3-4\n3<-t1:2@Play\n4<-t1:2@Play")
        << QStringList{"2->3 t1 Play s1 r2 ok", "2->4 t1 Play s1 r3 ok"} << QStringList{};
    QTest::newRow("leading zeros") << QStringLiteral("002->t1:003\n003<-t1:02@Play")
                                   << QStringList{"2->3 t1 Play s1 r2 ok"} << QStringList{};
    QTest::newRow("comments and blank lines keep their numbers")
        << QStringLiteral("# c\n\n2->t1:3 # x\n   \n3<-t1:2@Play # y")
        << QStringList{"2->3 t1 Play s3 r5 ok"} << QStringList{};
    QTest::newRow("form feed and CR are line breaks")
        << QStringLiteral("2->t1:3\f\r3<-t1:2@Play") << QStringList{"2->3 t1 Play s1 r3 ok"}
        << QStringList{};
    // A route keeps the action's number, and routeText turns it back into a name, so the result
    // need not be the word that was typed: Delay1 comes out as Wave2, while VolRuido comes out
    // unchanged.
    QTest::newRow("Spanish action shown by its number's English name")
        << QStringLiteral("2->t1:3\n3<-t1:2@VolRuido[7]\n2->t2:3\n3<-t2:2@Delay1")
        << QStringList{"2->3 t1 VolRuido[7] s1 r2 ok", "2->3 t2 Wave2 s3 r4 ok"} << QStringList{};
}

void TestRoutes::resolve()
{
    QFETCH(QString, text);
    QFETCH(QStringList, routes);
    QFETCH(QStringList, findings);

    const Verification verification = verifyText(text);
    // Prints the verifier's console on failure, so that a row with a mistyped configuration shows
    // what was wrong with it instead of a bare false.
    QVERIFY2(!verification.error, qPrintable(verification.console.join(QLatin1Char('\n'))));
    const RouteMap map = resolveRoutes(verification);
    QCOMPARE(routeTexts(map), routes);
    QCOMPARE(findingTexts(map), findings);
    // routeFindings works out the findings without the routes and must agree with the full
    // resolution. Wrapping its result in a RouteMap with no routes lets findingTexts render both.
    QCOMPARE(findingTexts(RouteMap{{}, routeFindings(verification)}), findings);
}

// The findings alone are those of the whole resolution, line for line.
void TestRoutes::findingsAloneMatchResolve_data()
{
    QTest::addColumn<QString>("text");
    QString repeated;
    QString distinct;
    QString mixed;
    // The repeated lines are the same in every pass. The distinct ones cycle with periods 40, 7
    // and 13, which share no factor, so a combination would return only after 3,640 passes. The
    // mixed ones come round every 15 passes, 20 times in all.
    for (int i = 0; i < 300; ++i) {
        repeated += QStringLiteral("2->t1,ax:3-5\n3<-t1:2@Play\n4<-gx:2@Stop\n");
        distinct += QStringLiteral("%1->t%2:%3,9-7\n%3<-t%2:%1@Play\n")
                        .arg(2 + i % 40)
                        .arg(1 + i % 7)
                        .arg(2 + i % 13);
        mixed += QStringLiteral("%1->t1,ax:5,7-9\n4<-t1:3@Play[10,20]\n0->gz:%2\n%2<-gz:0@Stop\n")
                     .arg(3 + i % 3)
                     .arg(2 + i % 5);
    }
    QTest::newRow("repeated routes") << repeated;
    QTest::newRow("distinct routes") << distinct;
    QTest::newRow("repeated and distinct") << repeated + distinct + mixed;
}

void TestRoutes::findingsAloneMatchResolve()
{
    QFETCH(QString, text);
    const Verification verification = verifyText(text);
    QVERIFY(!verification.error);
    const RouteMap map = resolveRoutes(verification);
    const std::vector<Finding> alone = routeFindings(verification);
    // Without this, a text that earned no findings would pass the loop below without comparing
    // anything.
    QVERIFY(!map.findings.empty());
    // QCOMPARE leaves the test on failure, so the loop can index both lists with one counter.
    QCOMPARE(alone.size(), map.findings.size());
    for (std::size_t f = 0; f < alone.size(); ++f) {
        QCOMPARE(alone[f].kind, map.findings[f].kind);
        QCOMPARE(alone[f].lines.toVector(), map.findings[f].lines.toVector());
        QCOMPARE(alone[f].text, map.findings[f].text);
    }
}

void TestRoutes::lineSideTable()
{
    const Verification v = verifyText(
        QStringLiteral("# head\n3->t1:5\n4<-t1:3@Play\n\n3->t2:6\n4<-t2:3@Stop\n007->ax:4"));
    QVERIFY(!v.error);
    const LineTable send{{3, {2, 5}}, {7, {7}}};
    const LineTable receive{{4, {3, 6}}};
    QCOMPARE(v.sendLines, send);
    QCOMPARE(v.receiveLines, receive);
    // Parallel to the tables, record for record.
    for (const auto &[device, records] : v.send)
        QCOMPARE(v.sendLines.at(device).size(), records.size());
    for (const auto &[device, records] : v.receive)
        QCOMPARE(v.receiveLines.at(device).size(), records.size());
}

// The side table adds to what Verify gives and changes none of it.
void TestRoutes::lineSideTableLeavesVerifyAlone()
{
    const Verification v = verifyText(
        QStringLiteral("2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n3<-ax:2@Vol"));
    QCOMPARE(v.console, (QStringList{"Parsing...", "Verified... OK."}));
    // A send record is two mask bytes and three from-to pairs. A receive record is sensor, sender,
    // action and the two mapping values, with 255, 255 where the line gives no mapping, as for Vol
    // here. reachedByBruteForce and venueRoutes read the records by these positions.
    QCOMPARE(tableText(v.send),
             QStringLiteral("{2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}"));
    QCOMPARE(tableText(v.receive), QStringLiteral("{3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]]}"));
    // Lists only devices with a line of their own. Devices 5 and 9 are merely sent to, so they are
    // absent, which is what makes them "never programmed" in the routes of this same text.
    QCOMPARE(deviceListText(v.keylist), QStringLiteral("[2, 3, 4]"));

    // A failed verification puts its error last on the console, naming the line by number and
    // quoting its text.
    const Verification failed = verifyText(QStringLiteral("2->t1:3\n3<-t1:2@Nope"));
    QVERIFY(failed.error);
    QCOMPARE(failed.console.last(),
             QStringLiteral("Error: action must be valid. In line 2 \"3<-t1:2@Nope\""));
}

// The editor is moved to a finding's line by where that line starts in the
// text, counted as the verifier counts lines.
void TestRoutes::lineStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("start");

    QTest::newRow("first line") << QStringLiteral("2->t1:3\n3<-t1:2@Play") << 1 << 0;
    QTest::newRow("second line") << QStringLiteral("2->t1:3\n3<-t1:2@Play") << 2 << 8;
    QTest::newRow("CR LF is one break") << QStringLiteral("a\r\nb\r\nc") << 3 << 6;
    QTest::newRow("two CRs make an empty line") << QStringLiteral("a\r\rb") << 3 << 3;
    QTest::newRow("form feed") << QStringLiteral("2->t1:3\f3<-t1:2@Play") << 2 << 8;
    QTest::newRow("paragraph separator") << QString::fromUtf16(u"a\u2029b") << 2 << 2;
    QTest::newRow("empty line in the middle") << QStringLiteral("a\n\nb") << 2 << 2;
    // Here and in the rows below, -1 stands for a line that does not exist. A break at the very
    // end opens no further line, so "a\n" has one line, and an empty text has none.
    QTest::newRow("past the last line") << QStringLiteral("a\nb") << 3 << -1;
    QTest::newRow("a final break opens no line") << QStringLiteral("a\n") << 2 << -1;
    QTest::newRow("empty text") << QString() << 1 << -1;
    QTest::newRow("line 0") << QStringLiteral("a") << 0 << -1;
}

void TestRoutes::lineStart()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, start);
    // The kvc:: is needed: inside the class the plain name finds this test slot, which hides the
    // function under test. The same holds for numberRuns and shortList below.
    QCOMPARE(kvc::lineStart(text, line), start);
    // Agrees with splitLines wherever the line exists.
    if (start >= 0)
        QVERIFY(text.mid(start).startsWith(splitLines(text).at(line - 1)));
}

void TestRoutes::numberRuns_data()
{
    QTest::addColumn<std::vector<int>>("numbers");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << std::vector<int>{} << QString();
    QTest::newRow("one") << std::vector<int>{4} << QStringLiteral("4");
    QTest::newRow("apart") << std::vector<int>{4, 9} << QStringLiteral("4, 9");
    QTest::newRow("run and single") << std::vector<int>{4, 5, 6, 9} << QStringLiteral("4-6, 9");
    // Two neighbouring numbers already count as a run, so 2, 3 reads "2-3" and not "2, 3".
    QTest::newRow("two runs") << std::vector<int>{2, 3, 7, 8} << QStringLiteral("2-3, 7-8");
}

void TestRoutes::numberRuns()
{
    QFETCH(std::vector<int>, numbers);
    QFETCH(QString, text);
    QCOMPARE(kvc::numberRuns(numbers), text);
}

void TestRoutes::mainFindingFollowsImportance()
{
    Route route;
    QVERIFY(route.clean());
    // The findings of a route are a bit mask, one bit per FindingKind, so a route can carry
    // several at once and a new Route has none. mainFinding picks the weightiest: never programmed
    // comes before not handled.
    route.findings = (1u << int(FindingKind::NotHandled))
                     | (1u << int(FindingKind::NeverProgrammed));
    QCOMPARE(route.mainFinding(), FindingKind::NeverProgrammed);
    route.findings = 1u << int(FindingKind::DuplicateReceive);
    QCOMPARE(route.mainFinding(), FindingKind::DuplicateReceive);
    // firstLine falls back on the first send line only while there is no receive line. Once
    // receiveLine is 9 it returns 9, although 4 is the smaller number.
    route.sendLines = {4, 6};
    QCOMPARE(route.firstLine(), 4);
    route.receiveLine = 9;
    QCOMPARE(route.firstLine(), 9);
}

// Send and receive lines that repeat one route: as many routes as receive
// lines, each with every send line, the lists held once, and a finding that
// names them all without writing them all out.
void TestRoutes::repeatedRoutesShareTheirLines_data()
{
    // With 16,000 pairs there are 16,000 routes of 16,000 send lines each. Separate copies would
    // hold 256 million numbers, which is why the lists have to be shared.
    QTest::addColumn<int>("pairs");
    QTest::newRow("1,000") << 1000;
    QTest::newRow("16,000") << 16000;
}

void TestRoutes::repeatedRoutesShareTheirLines()
{
    QFETCH(int, pairs);
    QString text;
    // Send lines land on the odd numbers and receive lines on the even ones. For 1,000 pairs the
    // sends are 1 to 1999 and the receives 2 to 2000, which the checks below rely on.
    for (int i = 0; i < pairs; ++i)
        text += QStringLiteral("2->t1:3\n3<-t1:2@Play\n");
    const Verification v = verifyText(text);
    QVERIFY(!v.error);
    const RouteMap map = resolveRoutes(v);
    QCOMPARE(map.routes.size(), std::size_t(pairs));
    const Route &first = map.routes.front();
    const Route &last = map.routes.back();
    QCOMPARE(first.sendLines.size(), std::size_t(pairs));
    QCOMPARE(first.sendLines.front(), 1);
    QCOMPARE(first.sendLines.back(), 2 * pairs - 1);
    QCOMPARE(first.receiveLine, 2);
    QCOMPARE(last.receiveLine, 2 * pairs);
    // The same numbers, not a copy of them.
    QCOMPARE(first.sendLines.begin(), last.sendLines.begin());
    QCOMPARE(map.findings.size(), std::size_t(1));
    QCOMPARE(map.findings.front().lines.size(), std::size_t(pairs));
    // Five lines are written out and the rest counted: for 1,000 pairs the text says "and 995
    // more" and "1,000 receive lines".
    QCOMPARE(findingLine(map.findings.front()),
             QStringLiteral("lines 2, 4, 6, 8, 10 and %1 more: duplicate: device 3 has %2 receive "
                            "lines for t1 from device 2")
                 .arg(groupedNumber(std::size_t(pairs - 5)), groupedNumber(std::size_t(pairs))));
}

// Lines that read alike but stand far apart, with thousands of other
// readings between them, narrow ones and ones that reach many routes: every
// route still names every send line that reaches it, counted here line by
// line from the tables, and a repeat earns the findings of its first line,
// in the same text.
void TestRoutes::repeatsFarApart()
{
    constexpr int Distinct = 6000;
    QString round;
    // Sender and receiver come from i % 200 and i / 200, so no pair returns among the 6,000 narrow
    // send lines and none of them repeats within a round. Every third gets a receive line, and
    // every thousandth pass adds a wide line that reaches 40 devices with two sensors, 80 routes.
    for (int i = 0; i < Distinct; ++i) {
        const int sender = 2 + i % 200;
        const int receiver = 2 + (i / 200) % 30;
        round += QStringLiteral("%1->t%2:%3\n").arg(sender).arg(1 + i % 7).arg(receiver);
        if (i % 3 == 0)
            round += QStringLiteral("%3<-t%2:%1@Play\n").arg(sender).arg(1 + i % 7).arg(receiver);
        if (i % 1000 == 0)
            round += QStringLiteral("%1->t1,ax:2-40,60\n").arg(3 + i / 1000);
    }
    // Every line ends in a break, so this is the number of lines: 6,000 narrow sends, 2,000
    // receives and 6 wide sends make 8,006. In the doubled text, line n therefore reads the same
    // as line n + 8,006.
    const int roundLines = round.count(QLatin1Char('\n'));
    const Verification v = verifyText(round + round);
    QVERIFY(!v.error);
    const RouteMap map = resolveRoutes(v);

    const auto reached = reachedByBruteForce(v);
    std::size_t sentRoutes = 0;
    std::map<std::array<int, 3>, int> seen;
    for (const Route &route : map.routes) {
        // A route without send lines comes from a receive line that never fires, and the recount
        // has no entry for it.
        if (route.sendLines.empty())
            continue;
        const std::array<int, 3> key{route.sender, route.receiver, route.sensor};
        std::vector<int> expected = reached.at(key);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(route.sendLines.toVector(), expected);
        // The receive lines are doubled too, so one sender, receiver and sensor can appear as
        // several routes. Counting each key once makes the total comparable with the recount, and
        // an equal total means that no reached route is missing.
        sentRoutes += seen[key]++ == 0 ? 1 : 0;
    }
    QCOMPARE(sentRoutes, reached.size());

    std::map<int, QStringList> byLine;
    std::map<int, const QChar *> notHandled; // where a line's text is held
    // Collects the findings under every line they name, with kind and text but without the line
    // numbers, so that a line and its repeat can be compared directly.
    for (const Finding &finding : map.findings) {
        for (int line : finding.lines)
            byLine[line] << findingName(finding.kind) + QLatin1String(": ") + finding.text;
        if (finding.kind == FindingKind::NotHandled)
            notHandled[finding.lines.front()] = finding.text.constData();
    }
    int repeatsWithFindings = 0;
    for (int line = 1; line <= roundLines; ++line) {
        const auto first = byLine.find(line);
        const auto repeat = byLine.find(line + roundLines);
        // Either both lines have findings or neither has. Checked first, because the code below
        // reads the repeat's entry once the first is known to exist.
        QCOMPARE(repeat == byLine.end(), first == byLine.end());
        if (first == byLine.end())
            continue;
        // A duplicate names both lines; everything else is the line's own.
        QCOMPARE(repeat->second, first->second);
        ++repeatsWithFindings;
        // ... and shares its text, not a copy.
        if (notHandled.count(line))
            QCOMPARE(notHandled.at(line + roundLines), notHandled.at(line));
    }
    // Shows that the loop had real work. The two thirds of the narrow lines without a receive
    // line, 4,000 of them, are not handled, which is well over the 3,000 asked for.
    QVERIFY(repeatsWithFindings > Distinct / 2);
}

void TestRoutes::venueRoutes_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("devices");
    QTest::addColumn<unsigned>("seed");
    // Few devices with many lines put many send lines on each route, while many devices spread
    // them thin. 253 is the number of valid device IDs, 2 to 254. The seeds are fixed, so each row
    // asks for the same venue on every run.
    QTest::newRow("2 devices") << 3000 << 2 << 1u;
    QTest::newRow("5 devices") << 3000 << 5 << 2u;
    QTest::newRow("60 devices") << 20000 << 60 << 3u;
    QTest::newRow("253 devices") << 6000 << 253 << 4u;
}

// Every route of a venue holds the send lines that reach it, however it is
// read (whole, a few from the front, one by one), also when alike lines
// written far apart make it merge several groups' lines; every send line
// that reaches a device without a receive line for it is not handled there.
void TestRoutes::venueRoutes()
{
    QFETCH(int, lines);
    QFETCH(int, devices);
    QFETCH(unsigned, seed);
    const QString text = venueText(lines, devices, 0, seed);
    // written[line - 1] is the text of a line, used below to see which lines read alike and who
    // sends on them. This holds only while splitting at line feeds numbers the lines as the
    // verifier does.
    const QStringList written = text.split(QLatin1Char('\n'));
    const Verification v = verifyText(text);
    QVERIFY(!v.error);
    const RouteMap map = resolveRoutes(v);

    // Turned round just below: the recount goes from route to lines, but checking a line for "not
    // handled" needs all the routes it reaches.
    const auto reached = reachedByBruteForce(v);
    std::map<int, std::set<std::array<int, 2>>> lineReaches; // line: receiver, sensor
    for (const auto &[key, lines] : reached) {
        for (int line : lines)
            lineReaches[line].insert({key[1], key[2]});
    }
    std::set<std::array<int, 3>> received;
    for (const auto &[device, records] : v.receive) {
        // A receive record has the sensor at 0 and the sender at 1, and its device is the map key.
        // The triple is put in the order sender, receiver, sensor, to match the lookups below.
        for (const ReceiveRecord &r : records)
            received.insert({r[1], device, r[0]});
    }

    int interleaved = 0;
    for (const Route &route : map.routes) {
        const auto found = reached.find({route.sender, route.receiver, route.sensor});
        std::vector<int> expected = found == reached.end() ? std::vector<int>() : found->second;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(route.sendLines.size(), expected.size());
        QCOMPARE(route.sendLines.toVector(), expected);
        std::vector<int> visited;
        route.sendLines.forEach([&visited](int line) { visited.push_back(line); });
        QCOMPARE(visited, expected);
        QCOMPARE(std::vector<int>(route.sendLines.begin(), route.sendLines.end()), expected);
        // head fills at most n numbers and returns how many it gave, so a route with 2 send lines
        // asked for 5 must return 2. Only that many entries of the buffer are compared.
        for (std::size_t n = 1; n <= 5; ++n) {
            int first[5] = {};
            const std::size_t given = route.sendLines.head(first, n);
            QCOMPARE(given, std::min(n, expected.size()));
            QCOMPARE(std::vector<int>(first, first + given),
                     std::vector<int>(expected.begin(), expected.begin() + std::ptrdiff_t(given)));
        }
        if (!expected.empty()) {
            QCOMPARE(route.sendLines.front(), expected.front());
            QCOMPARE(route.sendLines.back(), expected.back());
        }
        // Lines of one reading on both sides of another's.
        for (std::size_t i = 2; i < expected.size(); ++i) {
            const QString &a = written[expected[i - 2] - 1];
            if (a == written[expected[i] - 1] && a != written[expected[i - 1] - 1]) {
                ++interleaved;
                break;
            }
        }
    }
    // Makes sure the venue really contained the merging case; otherwise the checks above could
    // pass without touching it.
    QVERIFY(interleaved > 0);

    std::set<int> notHandledLines;
    for (const Finding &finding : map.findings) {
        if (finding.kind == FindingKind::NotHandled)
            notHandledLines.insert(finding.lines.begin(), finding.lines.end());
    }
    // Checks both directions: a line that misses a receive line on even one device must be
    // reported, and a line that is handled everywhere must not be. The sender is read from the
    // text before the arrow, which every line in this map has, since all of them are send lines.
    for (const auto &[line, keys] : lineReaches) {
        const int sender = written[line - 1].section(QLatin1String("->"), 0, 0).toInt();
        bool missed = false;
        for (const auto &[receiver, sensor] : keys)
            missed |= received.count({sender, receiver, sensor}) == 0;
        QCOMPARE(notHandledLines.count(line) == 1, missed);
    }

    const std::vector<Finding> alone = routeFindings(v);
    QCOMPARE(alone.size(), map.findings.size());
    for (std::size_t f = 0; f < alone.size(); ++f) {
        QCOMPARE(alone[f].kind, map.findings[f].kind);
        QCOMPARE(alone[f].lines, map.findings[f].lines);
        QCOMPARE(alone[f].text, map.findings[f].text);
    }
}

void TestRoutes::shortList_data()
{
    QTest::addColumn<std::vector<int>>("numbers");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << std::vector<int>{} << 3 << QString();
    QTest::newRow("one") << std::vector<int>{4} << 3 << QStringLiteral("4");
    QTest::newRow("as many as shown")
        << std::vector<int>{4, 9, 17} << 3 << QStringLiteral("4, 9, 17");
    // Even a single number too many is counted instead of written out, so four numbers with three
    // shown end in "and 1 more".
    QTest::newRow("one more") << std::vector<int>{4, 9, 17, 20} << 3
                              << QStringLiteral("4, 9, 17 and 1 more");
    std::vector<int> many{4, 9, 17};
    // 1,996 numbers on top of the first three, so the rest needs a thousands separator in the
    // text.
    for (int i = 0; i < 1996; ++i)
        many.push_back(100 + i);
    QTest::newRow("thousands") << many << 3 << QStringLiteral("4, 9, 17 and 1,996 more");
}

void TestRoutes::shortList()
{
    QFETCH(std::vector<int>, numbers);
    QFETCH(int, shown);
    QFETCH(QString, text);
    QCOMPARE(kvc::shortList(LineList(numbers), shown), text);
    // The separator goes in every three digits, and a number below 1,000 gets none.
    QCOMPARE(groupedNumber(1234567), QStringLiteral("1,234,567"));
    QCOMPARE(groupedNumber(999), QStringLiteral("999"));
}

void TestRoutes::dotGraph()
{
    const Verification v = verifyText(
        QStringLiteral("2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n3<-ax:2@Vol"));
    const QString dot = routesDot(resolveRoutes(v), v.keylist);
    QVERIFY(dot.startsWith(QStringLiteral("digraph routes {\n")));
    QVERIFY(dot.endsWith(QStringLiteral("}\n")));
    // Takes the graph apart by line: a line with an arrow is an edge, and one starting with d,
    // digits and a bracket is a node, kept by its name alone. Other lines, such as the header, are
    // left out.
    const QStringList lines = dot.split(QLatin1Char('\n'));
    QStringList nodes;
    QStringList edges;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.contains(QLatin1String(" -> ")))
            edges << trimmed;
        else if (QRegularExpression(QStringLiteral("^d\\d+ \\[")).match(trimmed).hasMatch())
            nodes << trimmed.section(QLatin1Char(' '), 0, 0);
    }
    QCOMPARE(nodes, (QStringList{"d2", "d3", "d4", "d5", "d9"}));
    // One edge per sender, receiver and kind: 2->3 works, 2->4 and 4->3 are
    // not handled, 2->5 and 2->9 go to devices never programmed.
    QCOMPARE(edges.size(), 5);
    // One edge gathers all sensors of its pair, and the \\n stays in the output as a backslash and
    // an n, which Graphviz reads as a line break inside the label.
    QVERIFY(edges.at(0).startsWith(
        QStringLiteral("d2 -> d3 [label=\"t1: Play[0,127]\\nax: Vol\", color=\"#2e7d32\"")));
    QVERIFY(edges.at(1).startsWith(
        QStringLiteral("d2 -> d4 [label=\"t1: not handled\\nax: not handled\"")));
    QVERIFY(edges.at(1).endsWith(QStringLiteral("style=dashed];")));
    // Device 5 earns both never programmed and not handled, but the label gives only the weightier
    // one, in keeping with mainFinding.
    QVERIFY(edges.at(2).startsWith(QStringLiteral("d2 -> d5 [label=\"t1: never programmed")));
    QVERIFY(edges.at(4).startsWith(QStringLiteral("d4 -> d3 [label=\"gz: not handled\"")));
    QVERIFY(dot.contains(QStringLiteral("d5 [label=\"5\", style=dashed")));
}

// These tests need no application object, so this main creates none. The moc include below is
// required because a class with Q_OBJECT is declared in a source file and not in a header.
QTEST_APPLESS_MAIN(TestRoutes)
#include "tst_routes.moc"
