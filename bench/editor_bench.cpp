// The editor pane's costs as a user feels them. Run it on an X server of its
// own (or offscreen):
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" bench_editor
//
// 1. Opening a 25 MB document: setPlainText and the first paint, in a bare
//    QPlainTextEdit and in the editor pane with its gutter, highlighter and
//    live check. Target: at most 1.2 times the bare figure.
// 2. Key press to repaint in a 10,000-line document with highlighting on:
//    a key typed in the middle of the text, then the editor and its gutter
//    painted. Target: under 16 ms.
// 3. The live check on 1,000,000 lines: the time the window is held (the
//    longest gap between ticks of a 1 ms timer while the check runs, and the
//    work done on the window's thread) and the time to the result.
// 4. The largest document that is still coloured, bare and in the pane.
// 5. The whole window on 10,000 and 100,000 lines with problems all
//    through them: key press to repaint with every problem marked, while
//    the completion list opens and filters, and the longest gap in the
//    event loop while the every-problem check runs and its result is shown
//    (marks, count, Problems list). Target: under 25 ms.

#include "editor/codeeditor.h"
#include "editor/highlighter.h"
#include "editor/livecheck.h"
#include "problemsdock.h"
#include "mainwindow.h"
#include "sender.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <vector>

namespace {

QString document(int lines, int errorAt = -1)
{
    // Mixed lines of the three kinds, about 22 characters each.
    const QStringList kinds = {QStringLiteral("3->t1,ax:5,7-9 # ring"),
                               QStringLiteral("4<-t1:3@Play[10,20]"),
                               QStringLiteral("# a comment line here")};
    QString text;
    text.reserve(lines * 23);
    for (int i = 0; i < lines; ++i) {
        text += i == errorAt ? QStringLiteral("4<-t1:3@Paly") : kinds.at(i % kinds.size());
        text += QLatin1Char('\n');
    }
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * values.size()))];
}

// setPlainText and the first paint of the view.
double openOnce(QPlainTextEdit *editor, const QString &text)
{
    editor->setPlainText(QString());
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    editor->setPlainText(text);
    editor->repaint();
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

struct Pane {
    CodeEditor *editor;
    Highlighter *highlighter;
    LiveCheck *check;
};

Pane makePane()
{
    auto *editor = new CodeEditor;
    editor->resize(800, 600);
    editor->show();
    auto *highlighter = new Highlighter(editor->document());
    highlighter->follow(editor->document());
    auto *debounce = new QTimer(editor);
    debounce->setInterval(LiveCheck::DebounceMs);
    auto *check = new LiveCheck(editor, debounce, editor);
    return {editor, highlighter, check};
}

// The median times of five opens of `text`, in a bare QPlainTextEdit and in
// the editor pane, taken in turn.
std::pair<double, double> openTimes(const Pane &pane, const QString &text)
{
    QPlainTextEdit bare;
    bare.resize(800, 600);
    bare.show();
    std::vector<double> bareTimes, paneTimes;
    for (int run = 0; run < 5; ++run) {
        bareTimes.push_back(openOnce(&bare, text));
        paneTimes.push_back(openOnce(pane.editor, text));
    }
    return {median(bareTimes), median(paneTimes)};
}

void benchOpen()
{
    const QString text = document(1'150'000);
    std::printf("1. open %.1f MB (%d lines)\n", text.size() / 1e6, 1'150'000);
    Pane pane = makePane();
    const auto [b, p] = openTimes(pane, text);
    std::printf("   bare QPlainTextEdit   median %7.1f ms\n", b);
    std::printf("   editor pane           median %7.1f ms  (highlighting %s)\n", p,
                pane.highlighter->isActive() ? "on" : "off above the limit");
    std::printf("   ratio %.2f (target <= 1.20)\n", p / b);

    // The live check that follows the open: the window's share of it.
    QElapsedTimer hold;
    double longestGap = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    ticker.start(1);
    bool done = false;
    QObject::connect(pane.check, &LiveCheck::checked, [&] { done = true; });
    hold.start();
    while (!done && hold.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf(
        "   live check after the open: result after %.0f ms (400 ms of it the wait for typing to stop),\n"
        "   longest gap in the window's event loop %.1f ms\n",
        hold.nsecsElapsed() / 1e6, longestGap);
    delete pane.editor;
}

// The largest document still coloured: what colouring adds to its open.
void benchLimit()
{
    const int lines = Highlighter::DefaultLimit / 22 - 1000;
    const QString text = document(lines);
    std::printf("4. open %.2f MB (%d lines), just under the colouring limit of %d characters\n",
                text.size() / 1e6, lines, Highlighter::DefaultLimit);
    Pane pane = makePane();
    const auto [b, p] = openTimes(pane, text);
    std::printf(
        "   bare QPlainTextEdit median %.1f ms, editor pane median %.1f ms (highlighting %s)\n", b,
        p, pane.highlighter->isActive() ? "on" : "off");
    delete pane.editor;
}

void benchKeys()
{
    Pane pane = makePane();
    pane.editor->setPlainText(document(10'000));
    QApplication::processEvents();
    std::printf("2. key press to repaint, 10,000 lines, highlighting %s\n",
                pane.highlighter->isActive() ? "on" : "OFF");
    QTextCursor cursor(pane.editor->document()->findBlockByNumber(5000));
    cursor.movePosition(QTextCursor::EndOfBlock);
    pane.editor->setTextCursor(cursor);
    pane.editor->centerCursor();
    QApplication::processEvents();
    std::vector<double> times;
    for (int i = 0; i < 400; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (i % 2 == 0)
            QTest::keyClick(pane.editor, Qt::Key_A);
        else
            QTest::keyClick(pane.editor, Qt::Key_Backspace);
        pane.editor->viewport()->repaint();
        pane.editor->lineNumberArea()->repaint();
        QApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("   median %.2f ms, 95th percentile %.2f ms, worst %.2f ms (target < 16 ms)\n",
                median(times), percentile(times, 0.95),
                *std::max_element(times.begin(), times.end()));
    delete pane.editor;
}

// The longest gap between ticks of a 1 ms timer with nothing else to do:
// what the machine's load alone does to the event loop.
double idleGap(int milliseconds)
{
    double longest = 0;
    QElapsedTimer tick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    tick.start();
    ticker.start(1);
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return longest;
}

void benchLiveCheck()
{
    Pane pane = makePane();
    const QString text = document(1'000'000, 999'990);
    pane.editor->setPlainText(text);
    QApplication::processEvents();
    std::printf("3. live check, 1,000,000 lines, error on line 999,991\n");
    std::vector<double> onThread, gaps, totals;
    LiveCheck::Outcome last;
    for (int run = 0; run < 3; ++run) {
        bool done = false;
        auto connection = QObject::connect(pane.check, &LiveCheck::checked,
                                           [&](const LiveCheck::Outcome &o) {
                                               done = true;
                                               last = o;
                                           });
        double longestGap = 0;
        QElapsedTimer tick;
        QTimer ticker;
        QElapsedTimer total;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = tick.nsecsElapsed() / 1e6;
            if (gap > 50 && qEnvironmentVariableIsSet("BENCH_GAPS"))
                std::printf("   gap %.0f ms ending at %lld ms\n", gap, total.elapsed());
            longestGap = std::max(longestGap, gap);
            tick.restart();
        });
        total.start();
        QElapsedTimer own;
        own.start();
        pane.check->checkNow();
        onThread.push_back(own.nsecsElapsed() / 1e6);
        tick.start();
        ticker.start(1);
        while (!done && total.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        totals.push_back(total.nsecsElapsed() / 1e6);
        gaps.push_back(longestGap);
        QObject::disconnect(connection);
    }
    std::printf("   first slice on the window's thread: median %.1f ms\n", median(onThread));
    std::printf("   longest gap in the event loop while checking: median %.1f ms\n", median(gaps));
    std::printf("   result after median %.0f ms: line %d, \"%s\"\n", median(totals), last.line,
                qPrintable(last.reason));
    std::printf("   for comparison, longest gap of an idle event loop over 5 s: %.1f ms,\n",
                idleGap(5000));
    // and beside a thread that only computes, as the check's worker does.
    std::atomic<bool> stop{false};
    std::thread busy([&stop] {
        volatile unsigned long long x = 0;
        while (!stop)
            x = x + 1;
    });
    const double busyGap = idleGap(5000);
    stop = true;
    busy.join();
    std::printf("   and of an idle event loop beside a busy thread of plain arithmetic: %.1f ms\n",
                busyGap);
    delete pane.editor;
}

// A document with problems all through it: every 50th line has an unknown
// action, every 70th sends a sensor nobody handles (a route warning).
QString faultyDocument(int lines)
{
    QString text;
    text.reserve(lines * 23);
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 49)
            text += QStringLiteral("4<-t1:3@Paly");
        else if (i % 70 == 69)
            text += QStringLiteral("3->gz:5 # not handled");
        else if (i % 2 == 0)
            text += QStringLiteral("3->t1,ax:4 # ring");
        else
            text += QStringLiteral("4<-t1:3@Play[10,20]");
        text += QLatin1Char('\n');
    }
    // The receive line for ax, so that only the planted lines are faulty.
    text += QStringLiteral("4<-ax:3@Vol\n");
    return text;
}

// The window's sender here: refuses every destination.
class NoSender : public kvc::OscSender
{
public:
    std::unique_ptr<kvc::OscClient> client(const QString &, int, QString *reason) override
    {
        if (reason)
            *reason = QStringLiteral("no sending in a benchmark");
        return nullptr;
    }
};

// The whole window: the live check that finds every problem, its marks, the
// Problems list and the completion list, as the user has them.
void benchProblems(int lines)
{
    MainWindow::Seams seams;
    seams.interfaces = [] {
        return std::vector<std::pair<QString, QStringList>>{
            {QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}}};
    };
    // Uploads never run here; the sender refuses every destination anyway.
    seams.oscSender = [] { return std::make_unique<NoSender>(); };
    MainWindow window(seams);
    window.resize(1000, 800);
    window.problems_dock->show();
    auto *editor = static_cast<CodeEditor *>(window.editor);
    editor->setPlainText(faultyDocument(lines));
    bool done = false;
    QObject::connect(window.livecheck, &LiveCheck::checked, [&] { done = true; });
    auto waitForCheck = [&](double *longestGap) {
        double longest = 0;
        QElapsedTimer tick;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, tick.nsecsElapsed() / 1e6);
            tick.restart();
        });
        done = false;
        QElapsedTimer total;
        total.start();
        tick.start();
        ticker.start(1);
        window.livecheck->checkNow();
        while (!done && total.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The marks and the list painted after the result.
        editor->viewport()->repaint();
        QApplication::processEvents();
        longest = std::max(longest, tick.nsecsElapsed() / 1e6);
        if (longestGap)
            *longestGap = longest;
        return total.nsecsElapsed() / 1e6;
    };
    waitForCheck(nullptr);
    std::printf("5. every-problem live check, %d lines: %s\n", lines,
                qPrintable(window.problemcount->text()));

    QTextCursor cursor(editor->document()->findBlockByNumber(lines / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    editor->centerCursor();
    QApplication::processEvents();
    std::vector<double> keys;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (i % 2 == 0)
            QTest::keyClick(editor, Qt::Key_A);
        else
            QTest::keyClick(editor, Qt::Key_Backspace);
        editor->viewport()->repaint();
        editor->lineNumberArea()->repaint();
        QApplication::processEvents();
        keys.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf(
        "   key press to repaint, marks shown: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n",
        median(keys), percentile(keys, 0.95), *std::max_element(keys.begin(), keys.end()));

    // Typing that opens the completion list (at "@") and filters it.
    std::vector<double> completing;
    for (int round = 0; round < 20; ++round) {
        QTextCursor end(editor->document()->findBlockByNumber(lines / 2));
        end.movePosition(QTextCursor::EndOfBlock);
        editor->setTextCursor(end);
        QTest::keyClick(editor, Qt::Key_Return);
        for (const QChar c : QStringLiteral("4<-t1:3@Pla")) {
            QElapsedTimer timer;
            timer.start();
            QTest::keyClicks(editor, QString(c));
            editor->viewport()->repaint();
            QApplication::processEvents();
            completing.push_back(timer.nsecsElapsed() / 1e6);
        }
        QTest::keyClick(editor, Qt::Key_Escape);
        QTextCursor line(editor->document()->findBlockByNumber(lines / 2 + 1));
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        line.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        line.removeSelectedText();
    }
    std::printf(
        "   key press to repaint while completing: median %.2f ms, 95th percentile %.2f ms, "
        "worst %.2f ms\n",
        median(completing), percentile(completing, 0.95),
        *std::max_element(completing.begin(), completing.end()));

    std::vector<double> gaps, totals;
    for (int run = 0; run < 3; ++run) {
        double gap = 0;
        totals.push_back(waitForCheck(&gap));
        gaps.push_back(gap);
    }
    std::printf("   check after an edit, its result shown: median %.0f ms; longest event-loop gap "
                "median %.1f ms, worst %.1f ms (target < 25 ms)\n",
                median(totals), median(gaps), *std::max_element(gaps.begin(), gaps.end()));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Parts to run, "keys", "check", "open"; all by default.
    const QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty() || parts.contains(QLatin1String("keys")))
        benchKeys();
    if (parts.isEmpty() || parts.contains(QLatin1String("check")))
        benchLiveCheck();
    if (parts.isEmpty() || parts.contains(QLatin1String("limit")))
        benchLimit();
    if (parts.isEmpty() || parts.contains(QLatin1String("open")))
        benchOpen();
    if (parts.isEmpty() || parts.contains(QLatin1String("problems"))) {
        benchProblems(10'000);
        benchProblems(100'000);
    }
    return 0;
}
