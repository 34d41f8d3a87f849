/*
 * Holds the problem list against the two sources it must agree with: the verifier's messages for
 * faulty lines and the findings of resolveRoutes for the others. findProblems takes a whole text,
 * while ProblemFinder is fed with add and closed with finish, which returns the list, hands over
 * one problem at a time or writes the warnings as bytes. The tests demand the same problems in the
 * same order from these ways. Short lines pin down spans and suggestions, and long generated texts
 * cover the merging of errors and warnings by line.
 */
#include "problems.h"
#include "routes.h"
#include "suggest.h"
#include "verifier.h"
#include "venuetext.h"

#include <QtTest>

using namespace kvc;

// QVariant needs this to carry the kind through a data column.
Q_DECLARE_METATYPE(kvc::FaultKind)

namespace {

// What Verify says of `line` when it stands alone at line `number`.
QString verifyAlone(const QString &line, int number)
{
    // Empty lines in front push the line to the wanted number, which the message contains: number
    // 7 takes six line ends, number 1 none.
    const Verification result = verifyText(QString(number - 1, QLatin1Char('\n')) + line);
    // The error is the last thing on the console. A line that is not faulty gives a null string.
    return result.error ? result.console.last() : QString();
}

// Keeps the order of the list. Good lines can bring warnings of their own, such as a send to a
// device without receive lines, and the tests of faulty lines must not count those.
std::vector<Problem> errorsOf(const std::vector<Problem> &problems)
{
    std::vector<Problem> errors;
    for (const Problem &problem : problems) {
        if (problem.severity == Severity::Error)
            errors.push_back(problem);
    }
    return errors;
}

} // namespace

class TestProblems : public QObject
{
    Q_OBJECT

private slots:
    void faultyLine_data();
    void faultyLine();
    void everyFaultyLineInOrder();
    void repeatedMisspellings();
    void spanCountsUtf16Units();
    void emptyText();
    void warningsAreTheRouteFindings();
    void warningsOfLargerTexts_data();
    void warningsOfLargerTexts();
    void routesFromTheSameWalk_data();
    void routesFromTheSameWalk();
    void faultyLinesLeaveNoRecords();
    void piecesGiveTheWholeList();
    void oneAtATimeGivesTheList_data();
    void oneAtATimeGivesTheList();
    // QTest looks for the rows under the slot's name plus _data, so this slot forwards to the rows
    // of the list test and both ways of holding warnings meet the same texts.
    void compactWarningsGiveTheSameTexts_data() { oneAtATimeGivesTheList_data(); }
    void compactWarningsGiveTheSameTexts();
    void linesOfBytesGiveTheVisits_data();
    void linesOfBytesGiveTheVisits();
    void nearestName_data();
    void nearestName();
    void countText();
};

void TestProblems::faultyLine_data()
{
    QTest::addColumn<QString>("line");
    // Counts from 0 within the line. The length beside it is at least 1 in these rows: where
    // something is missing, the span takes a neighbouring character that is there.
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("length");
    QTest::addColumn<kvc::FaultKind>("kind");
    // Empty unless a name is unknown, and empty there too when no name is near enough or the fault
    // lies in the mapping.
    QTest::addColumn<QString>("suggestion");

    const FaultKind other = FaultKind::Other;
    const FaultKind range = FaultKind::OutOfRange;
    const FaultKind sensor = FaultKind::UnknownSensor;
    const FaultKind action = FaultKind::UnknownAction;
    QTest::newRow("word only") << "t1" << 0 << 2 << other << QString();
    QTest::newRow("blank before the arrow") << "3 -> t1:5" << 0 << 2 << other << QString();
    QTest::newRow("four digits") << "3333->t1:5" << 0 << 4 << other << QString();
    QTest::newRow("no colon") << "3->t1" << 3 << 2 << other << QString();
    // With nothing behind the arrow, the arrow itself is marked; with an empty sensor list, in the
    // next row, it is the colon.
    QTest::newRow("nothing after the arrow") << "3->" << 1 << 2 << other << QString();
    QTest::newRow("empty sensor list") << "3->:5" << 3 << 1 << other << QString();
    QTest::newRow("sensor case") << "3->T1:5" << 3 << 2 << sensor << "t1";
    // One changed letter turns zz into az. The qq of the next row would need two changes for any
    // sensor and gets no offer.
    QTest::newRow("second sensor") << "3->t1,zz:5" << 6 << 2 << sensor << "az";
    QTest::newRow("second sensor far") << "3->t1,qq:5" << 6 << 2 << sensor << QString();
    QTest::newRow("sensor with blank") << "3->t1 :5" << 3 << 3 << sensor << "t1";
    // An empty item is marked by the comma that ends it, here the one at 6. A last item has no
    // such comma, so the one before it is taken, at 5 in the next row. Target lists follow the
    // same rule, with 8 and 7.
    QTest::newRow("doubled comma") << "3->t1,,t2:5" << 6 << 1 << other << QString();
    QTest::newRow("trailing comma") << "3->t1,:5" << 5 << 1 << other << QString();
    // The sensor list reaches to the colon in the comment here, so the name looked up is t1:5 #
    // note, 11 characters from column 3.
    QTest::newRow("comment colon") << "3->t1:5 # note: x" << 3 << 11 << sensor << QString();
    QTest::newRow("no targets") << "3->t1:" << 5 << 1 << other << QString();
    QTest::newRow("comment only targets") << "3->t1:#x" << 5 << 1 << other << QString();
    QTest::newRow("blank targets") << "3->t1:   " << 5 << 1 << other << QString();
    QTest::newRow("empty target") << "3->t1:5,,6" << 8 << 1 << other << QString();
    QTest::newRow("trailing target comma") << "3->t1:5," << 7 << 1 << other << QString();
    QTest::newRow("target word") << "3->t1:x" << 6 << 1 << other << QString();
    QTest::newRow("target with blank") << "3->t1:5, 6" << 8 << 2 << other << QString();
    // Three ranges are allowed. The span starts at the fourth, at column 12, and takes in what
    // follows it, so 8-9,x in the next row is 5 long.
    QTest::newRow("four ranges") << "3->t1:5,6,7,8" << 12 << 1 << other << QString();
    QTest::newRow("four ranges, more") << "3->t1:5,6,7,8-9,x" << 12 << 5 << other << QString();
    QTest::newRow("target too high") << "3->t1:255" << 6 << 3 << range << QString();
    QTest::newRow("target too low") << "3->t1:5,1" << 8 << 1 << range << QString();
    // Only the end that is out of range is marked: the 2 is at 6, the dash at 7 and 255 at 8.
    // Where an end is no number, as in x-5 below, the whole target is marked.
    QTest::newRow("range end too high") << "3->t1:2-255" << 8 << 3 << range << QString();
    QTest::newRow("range start too low") << "3->t1:1-5" << 6 << 1 << range << QString();
    QTest::newRow("range syntax") << "3->t1:x-5" << 6 << 3 << other << QString();
    QTest::newRow("send arrow in receive comment")
        << "4<-t1:3@Play # x->y" << 16 << 2 << other << QString();
    // Arrows of both directions in one line are an error even if one stands in the comment. The
    // span lies on that one, at column 10 here and at 16 in the row before.
    QTest::newRow("receive arrow in send comment")
        << "3->t1:5 # <-" << 10 << 2 << other << QString();
    QTest::newRow("receive blank before arrow") << "4 <- t1:3@Play" << 0 << 2 << other << QString();
    // The blank before the sender keeps the part behind the arrow from being read, so all 10
    // characters from column 3 are marked.
    QTest::newRow("receive no sender") << "4<-t1: 3@Play" << 3 << 10 << other << QString();
    QTest::newRow("receiver too high") << "255<-t1:3@Play" << 0 << 3 << range << QString();
    QTest::newRow("receiver zero") << "000<-t1:3@Play" << 0 << 3 << range << QString();
    QTest::newRow("empty sensor") << "4<-:3@Play" << 3 << 1 << other << QString();
    QTest::newRow("receive sensor case") << "4<-T1:3@Play" << 3 << 2 << sensor << "t1";
    QTest::newRow("receive sensor far") << "4<-hello:3@Play" << 3 << 5 << sensor << QString();
    // There is no name to mark, so the at sign in front of it is taken, with or without a mapping
    // behind.
    QTest::newRow("empty action") << "4<-t1:3@" << 7 << 1 << other << QString();
    QTest::newRow("empty action, mapping") << "4<-t1:3@[10]" << 7 << 1 << other << QString();
    QTest::newRow("action case") << "4<-t1:3@play" << 8 << 4 << action << "Play";
    // The trailing blank belongs to the name and makes it unknown. The span of 5 includes it, the
    // suggestion does not.
    QTest::newRow("action blanks") << "4<-t1:3@Play " << 8 << 5 << action << "Play";
    QTest::newRow("action typo") << "4<-t1:3@Plya" << 8 << 4 << action << "Play";
    QTest::newRow("spanish typo") << "4<-t1:3@VolRuid" << 8 << 7 << action << "VolRuido";
    // A mapping that cannot be read is a fault of the whole action, so name and brackets are
    // marked together. The name itself is right, and none is offered.
    QTest::newRow("bad mapping") << "4<-t1:3@Play[1,]" << 8 << 8 << action << QString();
    // Once the mapping can be read, the number alone is marked: the bracket is at 12, so 128
    // starts at 13, or at 15 with a 5 and a comma before it.
    QTest::newRow("map value") << "4<-t1:3@Play[128]" << 13 << 3 << range << QString();
    QTest::newRow("second map value") << "4<-t1:3@Play[5,128]" << 15 << 3 << range << QString();
    QTest::newRow("first map value") << "4<-t1:3@Wave1[200,5] # c" << 14 << 3 << range << QString();
}

void TestProblems::faultyLine()
{
    QFETCH(QString, line);
    QFETCH(int, column);
    QFETCH(int, length);
    QFETCH(kvc::FaultKind, kind);
    QFETCH(QString, suggestion);

    // Two places in the text, so that the number in the message has to follow the line while
    // column and length stay the same. The line end added after the line must not bring a problem
    // of its own.
    for (int number : {1, 7}) {
        const QString text = QString(number - 1, QLatin1Char('\n')) + line + QLatin1Char('\n');
        const std::vector<Problem> problems = findProblems(text);
        const std::vector<Problem> errors = errorsOf(problems);
        QCOMPARE(int(errors.size()), 1);
        const Problem &error = errors.front();
        QCOMPARE(error.line, number);
        QCOMPARE(error.message, verifyAlone(line, number));
        QCOMPARE(error.consoleLine(), error.message);
        QCOMPARE(error.column, column);
        QCOMPARE(error.length, length);
        QCOMPARE(error.kind, kind);
        QCOMPARE(error.suggestion, suggestion);
    }
}

void TestProblems::everyFaultyLineInOrder()
{
    // Faulty lines between good ones, comments and ignored lines: every one is
    // found, each with the message Verify gives it alone at its number.
    const QStringList lines{
        QStringLiteral("3->t1:4"),
        QStringLiteral("4<-T1:3@Play"),
        QStringLiteral("# a comment"),
        QStringLiteral("3->t1:255"),
        QStringLiteral(""),
        QStringLiteral("4<-t1:3@Play"),
        QStringLiteral("Play"),
        QStringLiteral("3->t1:5,6,7,8"),
        QStringLiteral("hello world"),
        QStringLiteral("4<-t1:3@Play[128]"),
        QStringLiteral("4<-t1:3@Play"),
        QStringLiteral("3 -> t1:4"),
    };
    const QString text = lines.join(QLatin1Char('\n'));
    const std::vector<Problem> errors = errorsOf(findProblems(text));
    std::vector<int> numbers;
    for (const Problem &error : errors) {
        numbers.push_back(error.line);
        QCOMPARE(error.message, verifyAlone(lines.at(error.line - 1), error.line));
    }
    QCOMPARE(numbers, (std::vector<int>{2, 4, 7, 8, 10, 12}));
    // verifyText reports the first error only, so its last console line has to match the first of
    // the list.
    QCOMPARE(errors.front().message, verifyText(text).console.last());
}

// Names misspelt alike on many lines, and other names between them: each
// line is offered what it would be offered alone.
void TestProblems::repeatedMisspellings()
{
    // The name play comes back after other misspellings, so a suggestion carried over from another
    // line would show.
    const QStringList lines{
        QStringLiteral("4<-t1:3@play"),      QStringLiteral("5<-t1:3@play[1,2]"),
        QStringLiteral("4<-tx:3@Play"),      QStringLiteral("4<-t1:3@stopp"),
        QStringLiteral("3->AX:4"),           QStringLiteral("4<-t1:3@play"),
        QStringLiteral("4<-t1:3@Play[300]"),
    };
    const std::vector<Problem> errors = errorsOf(findProblems(lines.join(QLatin1Char('\n'))));
    // Each line here is faulty, so errors and lines match one to one.
    QCOMPARE(int(errors.size()), lines.size());
    QStringList offered;
    for (const Problem &error : errors) {
        const std::vector<Problem> alone = errorsOf(findProblems(lines.at(error.line - 1)));
        QCOMPARE(int(alone.size()), 1);
        QCOMPARE(error.suggestion, alone.front().suggestion);
        offered << error.suggestion;
    }
    // The last line has a mapping value out of range and so no suggestion. QString compares null
    // and empty strings as equal, so the empty literal fits either.
    QCOMPARE(offered, (QStringList{"Play", "Play", "t1", "Stop", "ax", "Play", ""}));
}

void TestProblems::spanCountsUtf16Units()
{
    // A character beyond the Basic Multilingual Plane is two units in the
    // editor's line, one code point for the verifier.
    const QString line = QStringLiteral("4<-t1:3@Pl") + QString::fromUcs4(U"\U0001F600")
                         + QStringLiteral("ay");
    // From column 8 come P, l, the two units of the character, a and y: 6 units, though only 5
    // code points.
    const std::vector<Problem> problems = findProblems(line);
    QCOMPARE(int(problems.size()), 1);
    QCOMPARE(problems[0].column, 8);
    QCOMPARE(problems[0].length, 6);
    QCOMPARE(line.mid(problems[0].column, problems[0].length), line.mid(8));

    const QString send = QStringLiteral("3->") + QString::fromUcs4(U"\U0001F600")
                         + QStringLiteral(",t1:300");
    // The 300 is out of range as well, but a line gives one error, and here the sensor comes
    // first. Its span is the two units at column 3.
    const std::vector<Problem> more = findProblems(send);
    QCOMPARE(int(more.size()), 1);
    QCOMPARE(send.mid(more[0].column, more[0].length), QString::fromUcs4(U"\U0001F600"));
}

void TestProblems::emptyText()
{
    const std::vector<Problem> problems = findProblems(QString());
    QCOMPARE(int(problems.size()), 1);
    QCOMPARE(problems[0].line, 0);
    QCOMPARE(problems[0].message, QStringLiteral("Error: empty file."));
    QVERIFY(findProblems(QStringLiteral("\n# nothing\n")).empty());
}

void TestProblems::warningsAreTheRouteFindings()
{
    const QString text = QStringLiteral(
        "3->t1,ax:4,7-9\n" // 1: not handled at 7-9 for ax, never programmed 7-9
        "4<-t1:3@Play\n"   // 2
        "4<-t1:3@Stop\n"   // 3: duplicate with 2
        "4<-t2:3@Play\n"   // 4: never fires
        "0->t1:4\n"        // 5: sender outside 2-254
        "4<-t1:0@Play\n"
        "7->gx:9-5\n"); // 7: backwards range
    const Verification verification = verifyText(text);
    QVERIFY(!verification.error);
    const RouteMap routes = resolveRoutes(verification);
    // Makes sure there is something to compare; without findings two empty lists would agree.
    QVERIFY(routes.findings.size() >= 5);

    std::vector<std::pair<int, QString>> expected;
    for (const Finding &finding : routes.findings) {
        for (int line : finding.lines)
            expected.emplace_back(line, findingLine(finding));
    }
    // Has to be a stable sort: warnings on one line must stay in the order of the findings, which
    // std::sort does not promise.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    std::vector<std::pair<int, QString>> found;
    for (const Problem &problem : findProblems(text)) {
        QCOMPARE(problem.severity, Severity::Warning);
        QVERIFY(problem.consoleLine().endsWith(problem.message));
        found.emplace_back(problem.line, problem.consoleLine());
    }
    QCOMPARE(found, expected);

    // The text has no errors, so with the warnings turned off nothing is left.
    ProblemOptions errorsOnly;
    errorsOnly.warnings = false;
    QVERIFY(findProblems(text, errorsOnly).empty());

    // Turning the console lines off must cost nothing else: message and line stay as they are, and
    // only consoleLine() comes back empty.
    ProblemOptions noConsole;
    noConsole.consoleLines = false;
    const std::vector<Problem> lean = findProblems(text, noConsole);
    const std::vector<Problem> full = findProblems(text);
    QCOMPARE(lean.size(), full.size());
    for (std::size_t i = 0; i < lean.size(); ++i) {
        QCOMPARE(lean[i].message, full[i].message);
        QCOMPARE(lean[i].line, full[i].line);
        QVERIFY(lean[i].consoleLine().isEmpty());
    }
}

// Every line of every finding as a warning, in line order, a line's warnings
// in the order of the findings, errors in between: the same list as the route
// findings of the good lines give, sorted by line.
void TestProblems::warningsOfLargerTexts_data()
{
    QTest::addColumn<QString>("text");
    QString repeated;
    QString distinct;
    QString faulty;
    for (int i = 0; i < 200; ++i) {
        // Lines of one route received again and again that nobody sends:
        // a later line's duplicate comes before its own "never fires".
        repeated += QStringLiteral(
            "3->t1,ax:5,7-9 # ring\n4<-t1:3@Play[10,20]\n\n12->gx:20-40,200\n"
            "200<-gx:12@Stop\n7<-ay:9@Stop\n9->t7:2\n0->t1:4,9-5\n");
        // Sender, sensor and receiver repeat after 40, 7 and 13 rounds. These share no factor, so
        // the three together repeat only after 3640 rounds and all 200 differ. Round 15 gives
        // 17->t2:4,9-7 and 4<-t2:17@Play.
        distinct += QStringLiteral("%1->t%2:%3,9-7\n%3<-t%2:%1@Play\n")
                        .arg(2 + i % 40)
                        .arg(1 + i % 7)
                        .arg(2 + i % 13);
        // Every third round adds two faulty lines and the others two good ones, so errors and
        // warnings are mixed throughout the text.
        faulty += i % 3 == 0 ? QStringLiteral("4<-t1:3@play\n3->t1:999\n")
                             : QStringLiteral("4<-t1:3@Play\n5<-t%1:3@Stop\n").arg(1 + i % 7);
    }
    QTest::newRow("repeated routes") << repeated;
    QTest::newRow("distinct routes") << distinct;
    QTest::newRow("faulty lines between") << faulty;
    QTest::newRow("all of them") << repeated + faulty + distinct;
}

void TestProblems::warningsOfLargerTexts()
{
    QFETCH(QString, text);
    TextVerifier verifier(TextVerifier::Keep::TablesAndLines);
    // Set before the text is added, so that the walk goes on past the first faulty line and
    // verification.errors holds them all.
    verifier.goOnAfterErrors();
    verifier.add(text);
    const Verification verification = verifier.finish();
    const RouteMap routes = resolveRoutes(verification);
    QVERIFY(!routes.findings.empty());

    // The second value ranks an error, 0, before a warning, 1, on the same line. Message and
    // console line are only carried along and take no part in the sorting.
    std::vector<std::tuple<int, int, QString, QString>> expected;
    for (const LineError &error : verification.errors)
        expected.emplace_back(error.line, 0, error.message, error.message);
    for (const Finding &finding : routes.findings) {
        for (int line : finding.lines) {
            expected.emplace_back(line, 1,
                                  findingName(finding.kind) + QLatin1String(": ") + finding.text,
                                  findingLine(finding));
        }
    }
    // Entries with the same line and rank count as equal, so the stable sort leaves the findings
    // of a line in their order.
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b)
                                                : std::get<1>(a) < std::get<1>(b);
    });

    std::vector<std::tuple<int, int, QString, QString>> found;
    for (const Problem &problem : findProblems(text)) {
        found.emplace_back(problem.line, problem.severity == Severity::Error ? 0 : 1,
                           problem.message, problem.consoleLine());
    }
    QCOMPARE(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        QCOMPARE(found[i], expected[i]);
}

// The problems with the routes are the problems alone; the routes are those
// of Verify's tables, for a text without errors only.
void TestProblems::routesFromTheSameWalk_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasRoutes");
    QString many;
    for (int i = 0; i < 100; ++i) {
        // The round number is also the mapping value. It ends at 99, below the limit of 127, so no
        // line becomes faulty. The third line is the same in each round and piles up as a
        // duplicate.
        many += QStringLiteral("%1->t%2,ax:%3,9-7\n%3<-t%2:%1@Play[%4]\n4<-t1:3@Stop\n")
                    .arg(2 + i % 30)
                    .arg(1 + i % 7)
                    .arg(2 + i % 13)
                    .arg(i);
    }
    QTest::newRow("findings on many lines") << many << true;
    QTest::newRow("routes that meet") << QStringLiteral("2->t1:3\n3<-t1:2@Play\n") << true;
    // A text without routes still has a result: the pointer is set, and the map behind it is
    // empty. Among these rows only the one with an error expects a null pointer.
    QTest::newRow("no route lines") << QStringLiteral("# nothing yet\n\n") << true;
    QTest::newRow("an error") << many + QStringLiteral("4<-t1:3@play\n") << false;
}

void TestProblems::routesFromTheSameWalk()
{
    QFETCH(QString, text);
    QFETCH(bool, hasRoutes);
    // Starts with a map in place, so that the row with an error shows the pointer being cleared.
    // If it started null, a pointer left untouched would pass as well.
    std::shared_ptr<const RouteMap> routes = std::make_shared<const RouteMap>();
    const std::vector<Problem> both = findProblems(text, routes);
    const std::vector<Problem> alone = findProblems(text);
    QCOMPARE(both.size(), alone.size());
    for (std::size_t i = 0; i < both.size(); ++i) {
        QCOMPARE(both[i].line, alone[i].line);
        QCOMPARE(both[i].severity, alone[i].severity);
        QCOMPARE(both[i].message, alone[i].message);
        QCOMPARE(both[i].consoleLine(), alone[i].consoleLine());
    }
    QCOMPARE(bool(routes), hasRoutes);
    // The pointer is null for such a row and must not be read below.
    if (!hasRoutes)
        return;
    // The reference comes from a separate walk by verifyText. Routes are compared by position, so
    // their order has to agree too, and findings by their console text.
    const RouteMap expected = resolveRoutes(verifyText(text));
    QCOMPARE(routes->routes.size(), expected.routes.size());
    for (std::size_t r = 0; r < expected.routes.size(); ++r) {
        const Route &a = routes->routes[r];
        const Route &b = expected.routes[r];
        QCOMPARE(std::make_tuple(a.sender, a.sensor, a.receiver, a.action, a.map1, a.map2,
                                 a.receiveLine, a.findings),
                 std::make_tuple(b.sender, b.sensor, b.receiver, b.action, b.map1, b.map2,
                                 b.receiveLine, b.findings));
        QCOMPARE(a.sendLines.toVector(), b.sendLines.toVector());
    }
    QCOMPARE(routes->findings.size(), expected.findings.size());
    for (std::size_t f = 0; f < expected.findings.size(); ++f)
        QCOMPARE(findingLine(routes->findings[f]), findingLine(expected.findings[f]));
}

void TestProblems::faultyLinesLeaveNoRecords()
{
    // Line 2 would send t1 to device 4 if its comment held no receive arrow;
    // a faulty line is nothing, so line 3 is a receive line that never fires.
    const QString text = QStringLiteral("4<-t2:5@Play\n3->t1:4 # <-\n4<-t1:3@Play\n5->t2:4\n");
    const std::vector<Problem> problems = findProblems(text);
    QCOMPARE(int(problems.size()), 2);
    QCOMPARE(problems[0].line, 2);
    QCOMPARE(problems[0].severity, Severity::Error);
    QCOMPARE(problems[1].line, 3);
    QCOMPARE(problems[1].severity, Severity::Warning);
    QVERIFY(problems[1].message.startsWith(QLatin1String("never fires: ")));
}

void TestProblems::piecesGiveTheWholeList()
{
    const QString text = QStringLiteral("3->t1:4\r\n4<-T1:3@Play\r\n3->t1:999\r\n4<-t1:3@Play\r\n");
    const std::vector<Problem> whole = findProblems(text);
    // Tries each cut, both ends included, where one piece is empty. One kind of cut falls between
    // CR and LF, which must still count as one line end; others fall inside a faulty line, whose
    // column must still be right.
    for (int cut = 0; cut <= text.size(); ++cut) {
        ProblemFinder finder;
        finder.add(QStringView(text).left(cut));
        finder.add(QStringView(text).mid(cut));
        const std::vector<Problem> pieces = finder.finish();
        QCOMPARE(pieces.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            QCOMPARE(pieces[i].line, whole[i].line);
            QCOMPARE(pieces[i].message, whole[i].message);
            QCOMPARE(pieces[i].column, whole[i].column);
        }
    }
    QCOMPARE(int(whole.size()), 2);
}

void TestProblems::oneAtATimeGivesTheList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("warnings");
    // Whether the row must bring warnings at all, so that a text which stopped giving them would
    // fail instead of passing with nothing to compare.
    QTest::addColumn<bool>("someWarnings");
    // The third argument of venueText is 0 in the rows without faulty lines and 0.05 or 0.3 in the
    // rows with them.
    QTest::newRow("venue, warnings") << venueText(8000, 60, 0, 11) << true << true;
    QTest::newRow("venue, faulty lines, warnings") << venueText(8000, 60, 0.05, 12) << true << true;
    QTest::newRow("small venue, many faulty lines, warnings")
        << venueText(3000, 5, 0.3, 13) << true << true;
    QTest::newRow("venue, faulty lines, errors only")
        << venueText(8000, 60, 0.05, 14) << false << false;
    QTest::newRow("faults only") << QStringLiteral("3->t9:4\n4<-t1:3@play\n") << true << false;
    QTest::newRow("empty text") << QString() << true << false;
}

// The problems handed over one at a time are those of the list, in its
// order: errors whole, warnings as the finding's kind and text that make
// the list's message.
void TestProblems::oneAtATimeGivesTheList()
{
    QFETCH(QString, text);
    QFETCH(bool, warnings);
    QFETCH(bool, someWarnings);
    ProblemOptions options;
    options.warnings = warnings;
    const std::vector<Problem> list = findProblems(text, options);
    ProblemFinder finder(options);
    finder.add(text);
    std::size_t at = 0;
    std::size_t warningCount = 0;
    // A QVERIFY inside a visitor would leave only the visitor, so the results gather here and are
    // checked after finish. Both visitors test the position against the size first, so a surplus
    // problem does not read past the end of the list.
    bool inOrder = true;
    finder.finish(
        [&](const Problem &error) {
            inOrder = inOrder && at < list.size() && list[at].severity == Severity::Error
                      && list[at].line == error.line && list[at].column == error.column
                      && list[at].length == error.length && list[at].message == error.message
                      && list[at].suggestion == error.suggestion && list[at].kind == error.kind;
            ++at;
        },
        [&](int line, FindingKind kind, const QString &findingText) {
            inOrder = inOrder && at < list.size() && list[at].severity == Severity::Warning
                      && list[at].line == line
                      && list[at].message == findingName(kind) + QLatin1String(": ") + findingText;
            ++at;
            ++warningCount;
        });
    QVERIFY(inOrder);
    // Catches the opposite case, in which fewer problems are handed over than the list holds.
    QCOMPARE(at, list.size());
    QCOMPARE(warningCount > 0, someWarnings);
}

// Warnings held as bytes are the same problems, and give the same message
// and console line when asked; only their strings are left unmade.
void TestProblems::compactWarningsGiveTheSameTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, warnings);
    QFETCH(bool, someWarnings);
    ProblemOptions options;
    options.warnings = warnings;
    const std::vector<Problem> list = findProblems(text, options);
    // The one option that differs between the two calls, so a difference below comes from the way
    // the warnings are held.
    options.compactWarnings = true;
    const std::vector<Problem> compact = findProblems(text, options);
    QCOMPARE(compact.size(), list.size());
    std::size_t warningCount = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Problem &made = list[i];
        const Problem &held = compact[i];
        QCOMPARE(held.line, made.line);
        QCOMPARE(held.column, made.column);
        QCOMPARE(held.length, made.length);
        QCOMPARE(held.severity, made.severity);
        QCOMPARE(held.kind, made.kind);
        QCOMPARE(held.code, made.code);
        QCOMPARE(held.suggestion, made.suggestion);
        // text() gives the message in both forms, from the bytes of a compact warning or from the
        // string of a problem that has one. Code that reads message directly would find it null
        // for a compact warning.
        QCOMPARE(held.text(), made.message);
        QCOMPARE(made.text(), made.message);
        QCOMPARE(held.consoleLine(), made.consoleLine());
        if (made.severity == Severity::Warning) {
            // A compact warning has bytes and no string; an error, below, has its string and no
            // bytes.
            QVERIFY(held.message.isNull());
            QVERIFY(!held.compactMessage.isEmpty());
            ++warningCount;
        } else {
            QCOMPARE(held.message, made.message);
            QVERIFY(held.compactMessage.isNull());
        }
    }
    QCOMPARE(warningCount > 0, someWarnings);
}

void TestProblems::linesOfBytesGiveTheVisits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("kinds"); // the finding names the bytes must hold
    const auto many = [](const QString &line, int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += line;
        return text;
    };
    QTest::newRow("never fires") << QStringLiteral("4<-t1:3@Play\n3->t2:4\n4<-t2:3@Play\n")
                                 << QStringList{QStringLiteral("never fires")};
    QTest::newRow("duplicate that never fires, first and later lines")
        << QStringLiteral("4<-t1:3@Play\n2->t1:4\n4<-t1:3@Stop\n4<-t2:2@Play\n")
        << QStringList{QStringLiteral("never fires"), QStringLiteral("duplicate")};
    QTest::newRow("duplicate of 1,234 lines")
        << QStringLiteral("3->t1:4\n") + many(QStringLiteral("4<-t1:3@Play\n"), 1234)
        << QStringList{QStringLiteral("duplicate")};
    // Device 4 waits for t1 and 5 for ax, so the other pairs of sensor and device are not handled,
    // and 6 to 9 have no receive line at all.
    QTest::newRow("not handled, never programmed")
        << QStringLiteral("3->t1,ax,gz:4-9\n4<-t1:3@Play\n5<-ax:3@Play\n")
        << QStringList{QStringLiteral("not handled"), QStringLiteral("never programmed")};
    QTest::newRow("overlapping and single ranges")
        << QStringLiteral("3->t1,t2:4-9,5-6,12\n4<-t1:3@Play\n12<-t2:3@Stop\n9<-t1:3@Play\n")
        << QStringList{QStringLiteral("not handled"), QStringLiteral("never programmed")};
    QTest::newRow("senders outside 2-254")
        << QStringLiteral("300->t1:4\n4<-t1:300@Play\n0->t2:4\n1->t3:5-6\n4<-t3:999@Play\n")
        << QStringList{QStringLiteral("sender outside 2-254"), QStringLiteral("never fires")};
    QTest::newRow("backward ranges")
        << QStringLiteral("3->t1:9-5\n3->t1,t2:4,9-5,20-10\n4<-t1:3@Play\n")
        << QStringList{QStringLiteral("empty range"), QStringLiteral("not handled")};
    // Lengths from 1 to 9, with receivers inside the longer ranges so that the devices left over
    // fall into pieces: 10 has a line for t1, which leaves 9 and 11 of the range 9-11. 254 is the
    // highest device allowed.
    QTest::newRow("ranges of one to nine devices, up to 254")
        << QStringLiteral("3->t1:4,6-7,9-11\n3->t2:20-23,30-34,40-45\n3->t3:50-56,60-67,70-78\n"
                          "3->t4:246-254\n3->t5:250-254,254\n"
                          "5<-t1:3@Play\n10<-t1:3@Play\n21<-t2:3@Play\n33<-t2:3@Play\n"
                          "44<-t2:3@Play\n55<-t3:3@Play\n66<-t3:3@Play\n77<-t3:3@Play\n"
                          "253<-t4:3@Play\n254<-t5:3@Play\n254<-t4:3@Play\n")
        << QStringList{QStringLiteral("not handled"), QStringLiteral("never programmed")};
    // The ten devices from 4 to 13 all receive t1, so the ranges leave nothing over, and what
    // remains is 13 waiting for t2, which nobody sends.
    QTest::newRow("ranges every receiver waits on")
        << QStringLiteral("3->t1:4-11,12-13\n4<-t1:3@Play\n5<-t1:3@Play\n6<-t1:3@Play\n"
                          "7<-t1:3@Play\n8<-t1:3@Play\n9<-t1:3@Play\n10<-t1:3@Play\n"
                          "11<-t1:3@Play\n12<-t1:3@Play\n13<-t1:3@Play\n13<-t2:3@Play\n")
        << QStringList{QStringLiteral("never fires")};
    QTest::newRow("errors in between")
        << QStringLiteral("3->t9:4\n4<-t1:3@play\n4<-t2:3@Play\n3->t2:5\nfoo\n5<-t2:3@Play\n"
                          "5<-t2:3@Stop\n3->t1:4,5,6,7\n")
        << QStringList{QStringLiteral("never fires"), QStringLiteral("duplicate")};
    QTest::newRow("CR LF") << QStringLiteral("4<-t1:3@Play\r\n3->t2:4-6\r\n4<-t1:3@Play\r\n")
                           << QStringList{QStringLiteral("duplicate"),
                                          QStringLiteral("not handled")};
    QTest::newRow("venue") << venueText(6000, 60, 0, 21)
                           << QStringList{QStringLiteral("duplicate"),
                                          QStringLiteral("not handled")};
    QTest::newRow("venue, faulty lines")
        << venueText(6000, 12, 0.05, 22) << QStringList{QStringLiteral("duplicate")};
    // An empty list asks for no particular finding; it does not say that the text has none.
    QTest::newRow("small venue, many faults") << venueText(3000, 5, 0.3, 23) << QStringList{};
    QTest::newRow("faults only") << QStringLiteral("3->t9:4\n4<-t1:3@play\n") << QStringList{};
    QTest::newRow("comments only") << QStringLiteral("# a\n\n# b\n") << QStringList{};
    QTest::newRow("empty text") << QString() << QStringList{};
}

// The warnings written as lines of bytes are the warnings handed over one
// at a time, written the same way by hand, with the errors in the same
// places; in two forms, as kvc prints them on the console and for editors.
void TestProblems::linesOfBytesGiveTheVisits()
{
    QFETCH(QString, text);
    QFETCH(QStringList, kinds);
    WarningLineForm console;
    console.before = "line ";
    console.middle = ": ";
    // A line is made of before, the line number, middle, the finding's name and text, and an
    // ending chosen by its kind. In this form the kinds share one ending.
    console.after.fill("\n");
    WarningLineForm gnu;
    gnu.before = "notes.kvc:";
    gnu.middle = ":1: warning: ";
    // A different ending for each kind brings a wrong index to light, which the shared ending of
    // the console form would hide.
    for (int k = 0; k < FindingKindCount; ++k)
        gnu.after[std::size_t(k)] = " [" + std::to_string(k) + "]\n";
    for (const WarningLineForm *form : {&console, &gnu}) {
        const auto errorLine = [](std::string &out, const Problem &error) {
            out += "error " + std::to_string(error.line) + ' ' + error.message.toStdString() + '\n';
        };
        // Built by hand from the one-at-a-time form of finish, once for each line form, and then
        // used for both settings of warningLines.
        std::string expected;
        ProblemFinder visited;
        visited.add(text);
        visited.finish([&](const Problem &error) { errorLine(expected, error); },
                       [&](int line, FindingKind kind, const QString &findingText) {
                           expected += form->before + std::to_string(line) + form->middle
                                       + findingName(kind).toStdString() + ": "
                                       + findingText.toStdString() + form->after[std::size_t(kind)];
                       });
        // The tables the lines need gathered while the text is read, or
        // afterwards from its records.
        for (const bool whileReading : {false, true}) {
            ProblemOptions options;
            options.warningLines = whileReading;
            std::string written;
            ProblemFinder lines(options);
            lines.add(text);
            // The bytes come with their size, so they are appended by it. Errors go into the same
            // string, which also checks their places between the warnings.
            lines.finish([&](const Problem &error) { errorLine(written, error); }, *form,
                         [&](const char *bytes, std::size_t size) { written.append(bytes, size); });
            QCOMPARE(QString::fromStdString(written), QString::fromStdString(expected));
            // Equal outputs could both lack a finding, so the names are looked for as well. With
            // the middle in front and the colon behind, a name that only occurs within a finding's
            // text does not count.
            for (const QString &kind : kinds)
                QVERIFY2(written.find(form->middle + kind.toStdString() + ": ")
                             != std::string::npos,
                         qPrintable(kind));
        }
    }
}

void TestProblems::nearestName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sensor");
    QTest::addColumn<QString>("expected");

    QTest::newRow("case first") << "play" << false << "Play";
    QTest::newRow("all capitals") << "PLAYSTOP" << false << "PlayStop";
    QTest::newRow("both rows") << "eq" << false << "EQ";
    QTest::newRow("spanish case") << "volruido" << false << "VolRuido";
    // Two neighbouring letters swapped are near enough for an offer, as is one missing letter in
    // the next row.
    QTest::newRow("swap") << "Paly" << false << "Play";
    QTest::newRow("missing letter") << "Reprodcir" << false << "Reproducir";
    // Takes two changes: an i put in before the s, and the 1 dropped from the end.
    QTest::newRow("two slips in a long name") << "GainNose1" << false << "GainNoise";
    QTest::newRow("case before distance") << "pause" << false << "Pause";
    // Wave1 and Wave2 are both one letter away, and the one that comes first is offered. In the
    // same way t8 gets t1, though it is as near to t2.
    QTest::newRow("tie goes to the first") << "Wave" << false << "Wave1";
    QTest::newRow("too far") << "Explode" << false << QString();
    // A name that is already right has nothing to be corrected to.
    QTest::newRow("known") << "Play" << false << QString();
    QTest::newRow("empty") << "" << false << QString();
    QTest::newRow("sensor case") << "T1" << true << "t1";
    QTest::newRow("sensor blank") << " ax " << true << "ax";
    QTest::newRow("sensor slip") << "t8" << true << "t1";
    QTest::newRow("sensor swap") << "xa" << true << "ax";
    QTest::newRow("sensor far") << "temp" << true << QString();
    // Only names of the kind asked for are searched, so an action finds nothing among the sensors.
    QTest::newRow("action for a sensor") << "Play" << true << QString();
}

void TestProblems::nearestName()
{
    QFETCH(QString, name);
    QFETCH(bool, sensor);
    QFETCH(QString, expected);
    // Qualified, since the slot of the same name hides the function inside the class.
    QCOMPARE(kvc::nearestName(name, sensor ? NameKind::Sensor : NameKind::Action), expected);
}

void TestProblems::countText()
{
    QCOMPARE(problemCountText({}), QStringLiteral("no problems"));
    // Left as constructed, a Problem counts as an error; only the warning sets its severity.
    Problem error;
    Problem warning;
    warning.severity = Severity::Warning;
    QCOMPARE(problemCountText({error}), QStringLiteral("1 error"));
    // Errors come before warnings, each count has its own singular or plural, and a severity with
    // no problems is left out.
    QCOMPARE(problemCountText({error, error, error, warning}),
             QStringLiteral("3 errors, 1 warning"));
    QCOMPARE(problemCountText({warning, warning}), QStringLiteral("2 warnings"));
}

QTEST_APPLESS_MAIN(TestProblems)
#include "tst_problems.moc"
