// The language server's answer to a change: the time from a didChange
// message arriving (framed bytes handed to the server) to its diagnostics
// being written, for documents of 10,000 lines. Each change edits one line,
// alternately breaking and mending it, so that every change alters the list.

#include "benchlines.h"
#include "framing.h"
#include "server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <ctime>
#include <cstdio>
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

void measure(const char *name, const QString &text, int editLine, int editColumn)
{
    int published = 0;
    Server server([&published](const QByteArray &body) {
        if (body.contains("publishDiagnostics"))
            ++published;
    });
    server.receive(frameOf({{QStringLiteral("id"), 1}, {QStringLiteral("method"), QStringLiteral("initialize")},
                            {QStringLiteral("params"), QJsonObject()}}));
    server.receive(frameOf({{QStringLiteral("method"), QStringLiteral("textDocument/didOpen")},
                            {QStringLiteral("params"),
                             QJsonObject{{QStringLiteral("textDocument"),
                                          QJsonObject{{QStringLiteral("uri"), Uri},
                                                      {QStringLiteral("languageId"), QStringLiteral("kvc")},
                                                      {QStringLiteral("version"), 1},
                                                      {QStringLiteral("text"), text}}}}}}));
    while (published < 1)
        QCoreApplication::processEvents();

    // Processor time beside wall time: on a shared machine the wall time
    // says as much about the neighbours as about the server.
    const auto processorMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    std::vector<double> times;
    std::vector<double> processor;
    for (int i = 0; i < 40; ++i) {
        // Alternately an upper-case letter that breaks a name, and back.
        const QString letter = i % 2 == 0 ? QStringLiteral("X") : QString();
        const int length = i % 2 == 0 ? 0 : 1;
        const QJsonObject change{
            {QStringLiteral("range"), QJsonObject{{QStringLiteral("start"), position(editLine, editColumn)},
                                                  {QStringLiteral("end"), position(editLine, editColumn + length)}}},
            {QStringLiteral("text"), letter}};
        const Frame frame = frameOf(
            {{QStringLiteral("method"), QStringLiteral("textDocument/didChange")},
             {QStringLiteral("params"),
              QJsonObject{{QStringLiteral("textDocument"),
                           QJsonObject{{QStringLiteral("uri"), Uri}, {QStringLiteral("version"), i + 2}}},
                          {QStringLiteral("contentChanges"), QJsonArray{change}}}}});
        const int before = published;
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processorMs();
        server.receive(frame);
        while (published == before)
            QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        processor.push_back(processorMs() - cpuBefore);
    }
    std::sort(times.begin(), times.end());
    std::sort(processor.begin(), processor.end());
    std::printf("%s: change to diagnostics median %.1f ms, 90th percentile %.1f ms, worst %.1f ms "
                "(processor time median %.1f ms, worst %.1f ms)\n",
                name, times[times.size() / 2], times[times.size() * 9 / 10], times.back(),
                processor[processor.size() / 2], processor.back());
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
    return 0;
}
