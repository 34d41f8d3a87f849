// The language server's answer to a change: the time from a didChange
// message arriving (framed bytes handed to the server) to its diagnostics
// being written, for documents of 10,000 lines. Each change edits one line,
// alternately breaking and mending it, so that every change alters the list.
// Beside the uniform shapes, a realistic venue (bench/venue.py: 60 devices
// with ranges, mapping values, comments, a tenth of the lines faulty): the
// same figures, the last key of a burst typed while two other processes keep
// the processors busy, the bytes of each publish against the whole list, and
// the first diagnostics of a 1 MiB faulty venue against kvc check --all.

#include "benchlines.h"
#include "documents.h"
#include "framing.h"
#include "jsonrpc.h"
#include "methods.h"
#include "problemworker.h"
#include "server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace kvc::lsp;

namespace {

const QString Uri = QStringLiteral("file:///bench.kvc");

Frame frameOf(const QJsonObject &message)
{
    QJsonObject full = message;
    full.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    return {Frame::Body, QJsonDocument(full).toJson(QJsonDocument::Compact)};
}

QJsonObject position(int line, int character)
{
    return {{QStringLiteral("line"), line}, {QStringLiteral("character"), character}};
}

Frame openFrame(const QString &text)
{
    return frameOf({{QStringLiteral("method"), QStringLiteral("textDocument/didOpen")},
                    {QStringLiteral("params"),
                     QJsonObject{{QStringLiteral("textDocument"),
                                  QJsonObject{{QStringLiteral("uri"), Uri},
                                              {QStringLiteral("languageId"), QStringLiteral("kvc")},
                                              {QStringLiteral("version"), 1},
                                              {QStringLiteral("text"), text}}}}}});
}

// The i-th key: alternately an upper-case letter that breaks a name, and
// the key that takes it back.
Frame keyFrame(int i, int editLine, int editColumn)
{
    const QString letter = i % 2 == 0 ? QStringLiteral("X") : QString();
    const int length = i % 2 == 0 ? 0 : 1;
    const QJsonObject change{{QStringLiteral("range"),
                              QJsonObject{{QStringLiteral("start"), position(editLine, editColumn)},
                                          {QStringLiteral("end"),
                                           position(editLine, editColumn + length)}}},
                             {QStringLiteral("text"), letter}};
    return frameOf({{QStringLiteral("method"), QStringLiteral("textDocument/didChange")},
                    {QStringLiteral("params"),
                     QJsonObject{{QStringLiteral("textDocument"),
                                  QJsonObject{{QStringLiteral("uri"), Uri},
                                              {QStringLiteral("version"), i + 2}}},
                                 {QStringLiteral("contentChanges"), QJsonArray{change}}}}});
}

// A server that counts its publishes and their bytes.
struct Measured {
    int published = 0;
    int pulled = 0; // answers to textDocument/diagnostic
    std::vector<int> sizes;
    Server server{[this](const QByteArray &body) {
        if (body.contains("\"resultId\"")) {
            ++pulled;
            return;
        }
        if (!body.contains("publishDiagnostics"))
            return;
        ++published;
        sizes.push_back(body.size());
    }};

    // `pull`: as a client that asks for diagnostics instead of being sent
    // them.
    explicit Measured(bool pull = false)
    {
        const QJsonObject capabilities =
            pull ? QJsonObject{{QStringLiteral("textDocument"),
                                QJsonObject{{QStringLiteral("diagnostic"), QJsonObject()}}}}
                 : QJsonObject();
        server.receive(frameOf({{QStringLiteral("id"), 1},
                                {QStringLiteral("method"), QStringLiteral("initialize")},
                                {QStringLiteral("params"),
                                 QJsonObject{{QStringLiteral("capabilities"), capabilities}}}}));
    }
    void pull(int id)
    {
        server.receive(
            frameOf({{QStringLiteral("id"), id},
                     {QStringLiteral("method"), QStringLiteral("textDocument/diagnostic")},
                     {QStringLiteral("params"),
                      QJsonObject{{QStringLiteral("textDocument"),
                                   QJsonObject{{QStringLiteral("uri"), Uri}}}}}}));
    }
    void waitFor(int count)
    {
        while (published < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

double processorMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void measure(const char *name, const QString &text, int editLine, int editColumn)
{
    Measured m;
    m.server.receive(openFrame(text));
    m.waitFor(1);

    // Processor time beside wall time: on a shared machine the wall time
    // says as much about the neighbours as about the server.
    std::vector<double> times;
    std::vector<double> processor;
    for (int i = 0; i < 40; ++i) {
        const Frame frame = keyFrame(i, editLine, editColumn);
        const int before = m.published;
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processorMs();
        m.server.receive(frame);
        m.waitFor(before + 1);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        processor.push_back(processorMs() - cpuBefore);
    }
    std::sort(times.begin(), times.end());
    std::sort(processor.begin(), processor.end());
    std::sort(m.sizes.begin(), m.sizes.end());
    std::printf("%s: change to diagnostics median %.1f ms, 90th percentile %.1f ms, worst %.1f ms "
                "(processor time median %.1f ms, 90th percentile %.1f ms, worst %.1f ms); publish "
                "%d bytes median\n",
                name, times[times.size() / 2], times[times.size() * 9 / 10], times.back(),
                processor[processor.size() / 2], processor[processor.size() * 9 / 10],
                processor.back(), m.sizes[m.sizes.size() / 2]);
}

// A burst of keys as fast as they come, while `busy` processes load the
// processors: the time from the last key to the diagnostics of its version.
void burst(const char *name, const QString &text, int editLine, int editColumn, int busy)
{
    std::vector<QProcess *> loads;
    for (int i = 0; i < busy; ++i) {
        auto *load = new QProcess;
        load->start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        load->waitForStarted();
        loads.push_back(load);
    }
    Measured m(true);
    m.server.receive(openFrame(text));
    m.pull(2);
    while (m.pulled < 1)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::vector<double> times;
    std::vector<double> processor; // of the whole burst, every thread of the server
    for (int round = 0; round < 10; ++round) {
        const int keys = 8;
        QElapsedTimer timer;
        const double cpuBefore = processorMs();
        for (int i = 0; i < keys; ++i) {
            const int index = round * keys + i;
            m.server.receive(keyFrame(index, editLine, editColumn));
            timer.start();
            // A typist's pace: the event loop runs between keys, so that
            // checks of versions already typed past do start.
            QElapsedTimer gap;
            gap.start();
            while (i + 1 < keys && gap.elapsed() < 15)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The client asks after its last key; the answer is that key's.
        const int before = m.pulled;
        m.pull(3 + round);
        while (m.pulled == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        processor.push_back(processorMs() - cpuBefore);
    }
    for (QProcess *load : loads) {
        load->kill();
        load->waitForFinished();
        delete load;
    }
    std::sort(times.begin(), times.end());
    std::sort(processor.begin(), processor.end());
    std::printf("%s: last key of a burst to its diagnostics, %d busy processes: median %.1f ms, "
                "worst %.1f ms (processor time of a burst of 8 keys, median %.1f ms)\n",
                name, busy, times[times.size() / 2], times.back(), processor[processor.size() / 2]);
}

QString venue(int lines, const char *faults)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(VENUE_PY), QString::number(lines), QStringLiteral("--devices"),
                  QStringLiteral("60"), QStringLiteral("--faults"), QLatin1String(faults)});
    python.waitForFinished(-1);
    return QString::fromUtf8(python.readAllStandardOutput());
}

// The bytes of one publish of the whole list, as every publish was before
// the list was bounded, against the bounded one.
void publishSizes(const char *name, const QString &text)
{
    OpenDocument document(text, 1);
    const std::vector<kvc::Problem> problems = document.problems();
    const QByteArray whole = publishDiagnosticsBody(Uri, 1,
                                                    diagnosticsArray(problems, document, INT_MAX));
    const QByteArray bounded = publishDiagnosticsBody(Uri, 1, diagnosticsArray(problems, document));
    std::printf(
        "%s: %zu problems; a publish of them all %d bytes, bounded to %d diagnostics %d bytes\n",
        name, problems.size(), whole.size(), MaxDiagnostics, bounded.size());
}

// The language core alone on the same text, in processor time: what of a
// key's time is the core's and what the server's.
void coreAlone(const char *name, const QString &text)
{
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        const double before = processorMs();
        const std::vector<kvc::Problem> problems = documentProblems(text);
        times.push_back(processorMs() - before);
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "%s: the core's every-problem list alone, processor time median %.1f ms, worst %.1f ms\n",
        name, times[times.size() / 2], times.back());
}

// Where a key's processor time goes, stage by stage, each stage alone on
// the same text as the server runs it: reading the message, applying the
// change (with the line index), the core's check in its two halves (reading
// the lines; the routes and the list of every problem) against the check the
// server runs (which writes only the problems it shows), the fixes kept, and
// the JSON of the bounded list. What the wall time has beyond the server's
// stages is the hand-off between threads and waiting for a processor.
void stages(const char *name, const QString &text, int editLine, int editColumn)
{
    constexpr int Rounds = 20;
    std::vector<double> parse, edit, verify, whole, bounded, fixes, json;
    OpenDocument document(text, 1);
    const auto median = [](std::vector<double> &times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    for (int i = 0; i < Rounds; ++i) {
        const Frame frame = keyFrame(i, editLine, editColumn);
        double before = processorMs();
        strictJsonShape(frame.body);
        const QJsonObject message = QJsonDocument::fromJson(frame.body).object();
        parse.push_back(processorMs() - before);

        Documents documents;
        documents[Uri] = document;
        before = processorMs();
        didChange(documents, message.value(QStringLiteral("params")).toObject());
        edit.push_back(processorMs() - before);
        document = documents[Uri];

        kvc::ProblemOptions options;
        options.consoleLines = false;
        kvc::ProblemFinder finder(options);
        before = processorMs();
        finder.add(document.text());
        verify.push_back(processorMs() - before);
        before = processorMs();
        const std::vector<kvc::Problem> problems = finder.finish();
        whole.push_back(processorMs() - before);
        before = processorMs();
        CheckedProblems checked = checkProblems(document.text(), MaxDiagnostics);
        bounded.push_back(processorMs() - before);

        before = processorMs();
        document.setFixes(std::move(checked.fixes));
        fixes.push_back(processorMs() - before);
        before = processorMs();
        publishDiagnosticsBody(Uri, i, diagnosticsArray(checked.shown, checked.count, document));
        json.push_back(processorMs() - before);
    }
    std::printf("%s: processor time per key by stage (medians): message %.2f ms, change and line "
                "index %.2f ms; the core: reading the lines %.2f ms, then routes and every "
                "problem %.2f ms; the server's whole check (reading, routes, the shown problems "
                "only) %.2f ms; fixes %.2f ms, diagnostics JSON %.2f ms\n",
                name, median(parse), median(edit), median(verify), median(whole), median(bounded),
                median(fixes), median(json));
}

// The hand-off alone: a text handed to the worker, a check that does
// nothing, and its result back on the server's thread as the server takes
// it, in wall time. This is what a key costs beyond its processor time on
// a machine with a processor free.
void handOff(const QString &text)
{
    QObject receiver;
    bool arrived = false;
    ProblemWorker worker(
        [&](const QString &, quint64, CheckedProblems, bool) {
            QMetaObject::invokeMethod(
                &receiver, [&arrived] { arrived = true; }, Qt::QueuedConnection);
        },
        [](const QString &, const kvc::StopAsked &) { return CheckedProblems(); });
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        arrived = false;
        QElapsedTimer timer;
        timer.start();
        worker.check(Uri, quint64(i + 1), text);
        while (!arrived)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("hand-off between the server's thread and a worker and back: median %.3f ms, 90th "
                "percentile %.3f ms\n",
                times[times.size() / 2], times[times.size() * 9 / 10]);
}

// The first diagnostics of an opened document against kvc check --all
// --warnings on the same text.
void firstDiagnostics(const char *name, const QString &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("venue.kvc"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    file.close();
    std::vector<double> check;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        QProcess kvc;
        kvc.setStandardOutputFile(QProcess::nullDevice());
        kvc.start(QStringLiteral(KVC_PATH), {QStringLiteral("check"), QStringLiteral("--all"),
                                             QStringLiteral("--warnings"), path});
        kvc.waitForFinished(-1);
        check.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> open;
    for (int i = 0; i < 3; ++i) {
        Measured m;
        QElapsedTimer timer;
        timer.start();
        m.server.receive(openFrame(text));
        m.waitFor(1);
        open.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(check.begin(), check.end());
    std::sort(open.begin(), open.end());
    std::printf(
        "%s (%d bytes): open to first diagnostics %.0f ms, kvc check --all --warnings %.0f ms "
        "(ratio %.2f)\n",
        name, int(text.toUtf8().size()), open[1], check[1], open[1] / check[1]);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int lines = 10000;
    QString bench;
    for (int i = 0; i < lines; ++i)
        bench += QLatin1String(BenchLines[i % 8]) + QLatin1Char('\n');
    QString meeting;
    for (int i = 0; i < lines / 2; ++i) {
        meeting += QStringLiteral("%1->t1:%2\n%2<-t1:%1@Play\n").arg(2 + i % 253).arg(2 + i / 253);
    }
    measure("10,000 lines, routes that all meet", meeting, 5000, 3);
    measure("10,000 lines of the benchmark lines, a finding on most", bench, 5000, 3);

    const QString realistic = venue(10000, "0.1");
    // A receive line near the middle: its action is broken and mended.
    const QStringList realLines = realistic.split(QLatin1Char('\n'));
    int editLine = 5000;
    while (editLine < realLines.size() && !realLines.at(editLine).contains(QLatin1String("@Play")))
        ++editLine;
    const int editColumn = realLines.value(editLine).indexOf(QLatin1String("@Play")) + 2;
    measure("realistic venue, 10,000 lines, 60 devices, a tenth faulty", realistic, editLine,
            editColumn);
    coreAlone("realistic venue", realistic);
    stages("realistic venue", realistic, editLine, editColumn);
    handOff(realistic);
    burst("realistic venue", realistic, editLine, editColumn, 0);
    burst("realistic venue", realistic, editLine, editColumn, 2);
    publishSizes("realistic venue", realistic);
    publishSizes("benchmark lines", bench);
    QString large = venue(50000, "0.1");
    firstDiagnostics("realistic venue of 1 MiB, a tenth faulty",
                     large.left(large.lastIndexOf(QLatin1Char('\n'), 1 << 20) + 1));
    return 0;
}
