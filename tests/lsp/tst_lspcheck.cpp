// The server's check of a document, in process: the bounded list it keeps
// is the language's whole list cut short, and a check of a text the user
// has typed past stops at the first place it asks, wherever that is, without
// holding up the check of the newest text.

#include "documents.h"
#include "methods.h"
#include "problems.h"
#include "problemworker.h"

#include <QRandomGenerator>
#include <QtTest>

#include <condition_variable>
#include <future>
#include <mutex>

using namespace kvc;
using namespace kvc::lsp;

namespace {

// A venue as installers write them: devices sending to ranges, receive lines
// with mappings, comments, and a share of faulty lines (misspelled actions,
// which carry a fix, and lines Verify refuses). The same lines and seed give
// the same text.
QString venueText(int lines, quint32 seed)
{
    QRandomGenerator random(seed);
    const QStringList sensors{"t1", "t2", "t5", "ax", "gy", "rz", "az"};
    const QStringList actions{"Play", "Stop", "Vol[64]", "Freq2[10,20]", "Pause", "Onda1[3,90]"};
    const auto device = [&random] { return 2 + int(random.bounded(40)); };
    const auto sensor = [&] { return sensors.at(int(random.bounded(sensors.size()))); };
    QString text;
    for (int i = 0; i < lines; ++i) {
        const int kind = int(random.bounded(20));
        if (kind == 0) {
            text += QStringLiteral("# room %1\n").arg(i);
        } else if (kind < 8) {
            const int from = device();
            text += QStringLiteral("%1->%2,%3:%4-%5,%6\n")
                        .arg(device())
                        .arg(sensor(), sensor())
                        .arg(from)
                        .arg(from + int(random.bounded(6)))
                        .arg(device());
        } else if (kind < 18) {
            text += QStringLiteral("%1<-%2:%3@%4\n")
                        .arg(device())
                        .arg(sensor())
                        .arg(device())
                        .arg(actions.at(int(random.bounded(actions.size()))));
        } else if (kind == 18) {
            text += QStringLiteral("%1<-%2:%3@Plya\n").arg(device()).arg(sensor()).arg(device());
        } else {
            text += QStringLiteral("%1<-%2:%3@\n").arg(device()).arg(sensor()).arg(device());
        }
    }
    return text;
}

bool sameProblem(const Problem &a, const Problem &b)
{
    return a.line == b.line && a.column == b.column && a.length == b.length
           && a.severity == b.severity && a.kind == b.kind && a.code == b.code
           && a.message == b.message && a.suggestion == b.suggestion;
}

// A stop that answers true from its `at`-th question on (never when 0), and
// counts the questions.
struct CountingStop {
    int at = 0;
    int asked = 0;
    StopAsked stop()
    {
        return [this] { return ++asked >= at && at > 0; };
    }
};

} // namespace

class TestLspCheck : public QObject
{
    Q_OBJECT

private slots:
    void boundedCheckIsTheWholeListCutShort_data();
    void boundedCheckIsTheWholeListCutShort();
    void finishStopsAtEveryPlaceItAsks_data();
    void finishStopsAtEveryPlaceItAsks();
    void supersededCheckStopsAndTheNewestGoesOn_data();
    void supersededCheckStopsAndTheNewestGoesOn();
};

void TestLspCheck::boundedCheckIsTheWholeListCutShort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    const QString small = venueText(60, 7);
    const QString large = venueText(4000, 11);
    QTest::newRow("small, bound 1000") << small << MaxDiagnostics;
    QTest::newRow("small, bound 0") << small << 0;
    QTest::newRow("small, bound 3") << small << 3;
    QTest::newRow("large, bound 1000") << large << MaxDiagnostics;
    QTest::newRow("large, bound 1") << large << 1;
    QTest::newRow("large, no bound") << large << (1 << 30);
    QTest::newRow("empty text") << QString() << MaxDiagnostics;
    QTest::newRow("errors only") << QStringLiteral("3<-t1:4@Plya\n4<-t1:3@\n5<-t2:3@Stpo\n") << 1;
}

void TestLspCheck::boundedCheckIsTheWholeListCutShort()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    const std::vector<Problem> whole = documentProblems(text);
    const CheckedProblems checked = checkProblems(text, std::size_t(limit));
    QVERIFY(!checked.stopped);
    QCOMPARE(checked.count, whole.size());
    QCOMPARE(checked.shown.size(), std::min(whole.size(), std::size_t(limit) + 1));
    for (std::size_t i = 0; i < checked.shown.size(); ++i)
        QVERIFY2(sameProblem(checked.shown[i], whole[i]), qPrintable(whole[i].message));
    std::vector<Problem> fixes;
    for (const Problem &problem : whole) {
        if (!problem.suggestion.isEmpty())
            fixes.push_back(problem);
    }
    QCOMPARE(checked.fixes.size(), fixes.size());
    for (std::size_t i = 0; i < fixes.size(); ++i)
        QVERIFY(sameProblem(checked.fixes[i], fixes[i]));
    // What the client gets is the same bytes either way.
    OpenDocument document(text, 1);
    QCOMPARE(diagnosticsArray(checked.shown, checked.count, document, limit),
             diagnosticsArray(whole, document, limit));
}

void TestLspCheck::finishStopsAtEveryPlaceItAsks_data()
{
    QTest::addColumn<bool>("visits");
    QTest::newRow("list") << false;
    QTest::newRow("visits") << true;
}

void TestLspCheck::finishStopsAtEveryPlaceItAsks()
{
    // The text is read first, so that every question below is asked by
    // finish: by the routes' steps and by the findings' walk.
    QFETCH(bool, visits);
    const QString text = venueText(4000, 11);
    int shown = 0;
    const auto finish = [&](CountingStop &counting) {
        ProblemOptions options;
        options.consoleLines = false;
        options.stop = counting.stop();
        ProblemFinder finder(options);
        finder.add(text);
        shown = 0;
        if (!visits)
            return finder.finish();
        finder.finish([&](const Problem &) { ++shown; },
                      [&](int, FindingKind, const QString &) { ++shown; });
        return std::vector<Problem>();
    };
    CountingStop never;
    const std::vector<Problem> whole = finish(never);
    const int questions = never.asked;
    const std::size_t problems = visits ? std::size_t(shown) : whole.size();
    ProblemOptions withoutConsoleLines;
    withoutConsoleLines.consoleLines = false;
    const std::vector<Problem> plain = findProblems(text, withoutConsoleLines);
    QCOMPARE(problems, plain.size());
    int warnings = 0;
    for (const Problem &problem : plain)
        warnings += problem.severity == Severity::Warning;
    QVERIFY(warnings > 1000);
    // The findings' walk asks once and then every 256 findings; the rest of
    // the questions are the routes' own.
    QVERIFY2(questions > 2 + warnings / 256 + 5, qPrintable(QString::number(questions)));

    // Stopped at any one question, finish asks no more and gives nothing
    // (visits none past that point).
    std::vector<int> stops;
    for (int at = 1; at <= questions; at += at < 20 ? 1 : std::max(1, questions / 40))
        stops.push_back(at);
    stops.push_back(questions);
    for (const int at : stops) {
        CountingStop counting;
        counting.at = at;
        const std::vector<Problem> list = finish(counting);
        QCOMPARE(counting.asked, at);
        QVERIFY(list.empty());
        QVERIFY(std::size_t(shown) < problems);
    }
}

void TestLspCheck::supersededCheckStopsAndTheNewestGoesOn_data()
{
    // At which question of the older check the newer text comes in: its
    // first, early in the routes, halfway, its last.
    QTest::addColumn<int>("part"); // of 100 of the questions of a whole check
    QTest::newRow("first question") << 0;
    QTest::newRow("early") << 10;
    QTest::newRow("halfway") << 50;
    QTest::newRow("last question") << 100;
}

void TestLspCheck::supersededCheckStopsAndTheNewestGoesOn()
{
    QFETCH(int, part);
    const QString uri = QStringLiteral("file:///venue.kvc");
    const QString older = venueText(4000, 11);
    const QString newer = older + QStringLiteral("3<-t1:4@Plya\n");
    CountingStop never;
    checkProblems(older, MaxDiagnostics, never.stop());
    const int supersedeAt = std::max(1, never.asked * part / 100);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<quint64> delivered;
    CheckedProblems newest;
    int olderAsked = 0;
    int olderAskedAfter = -1; // questions of the older check once superseded
    bool olderStopped = false;
    std::promise<void> newestDone;
    std::future<void> newestArrived = newestDone.get_future();
    // The older check, once it has stopped, waits for the newer result
    // before its thread goes on: a worker that let the newer text wait for
    // the older check's end would never deliver it.
    bool olderBlocked = false;
    ProblemWorker *worker = nullptr;
    ProblemWorker made(
        [&](const QString &, quint64 generation, CheckedProblems problems, bool) {
            std::lock_guard<std::mutex> lock(mutex);
            delivered.push_back(generation);
            if (generation == 2) {
                newest = std::move(problems);
                newestDone.set_value();
            }
            changed.notify_all();
        },
        [&](const QString &text, const StopAsked &stop) {
            if (text != older)
                return checkProblems(text, MaxDiagnostics, stop);
            CheckedProblems result = checkProblems(text, MaxDiagnostics, [&, stop] {
                if (olderAskedAfter >= 0)
                    ++olderAskedAfter;
                if (++olderAsked == supersedeAt) {
                    worker->check(uri, 2, newer);
                    olderAskedAfter = 0;
                }
                return stop();
            });
            {
                std::lock_guard<std::mutex> lock(mutex);
                olderStopped = result.stopped;
                olderBlocked = true;
                changed.notify_all();
            }
            // Generous: only a worker that waits for this check to end
            // runs into it.
            newestArrived.wait_for(std::chrono::seconds(60));
            return result;
        });
    worker = &made;
    made.check(uri, 1, older);
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return olderBlocked && !delivered.empty(); }));
    }
    QCOMPARE(newestArrived.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    std::lock_guard<std::mutex> lock(mutex);
    // The older check asked no more once superseded: the question that saw
    // the newer text was its last.
    QCOMPARE(olderAsked, supersedeAt);
    QCOMPARE(olderAskedAfter, 0);
    QVERIFY(olderStopped);
    // Only the newest text's problems came, whole.
    QVERIFY(delivered == std::vector<quint64>{2});
    const CheckedProblems expected = checkProblems(newer, MaxDiagnostics);
    QCOMPARE(newest.count, expected.count);
    QCOMPARE(newest.shown.size(), expected.shown.size());
    QCOMPARE(newest.fixes.size(), expected.fixes.size());
    QVERIFY(sameProblem(newest.fixes.back(), expected.fixes.back()));
}

QTEST_GUILESS_MAIN(TestLspCheck)
#include "tst_lspcheck.moc"
