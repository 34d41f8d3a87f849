// Routes of a large configuration: 253 devices and 50,000 records (half send
// lines, half receive lines). Times Verify, the route resolution, filling the
// dock's models, and scrolling the matrix view row by row and page by page,
// each step painted at once, to show the slowest frame. Then the same
// resolution on realistic venues of a million lines (bench/venue.py), each
// step also as a ratio of `kvc check` on that document run as a process,
// the command a user runs.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_routes
// Times are processor time of the one thread, the best of a few runs.

#include "checkprocess.h"
#include "matrixview.h"
#include "routemodels.h"
#include "routes.h"
#include "routesdock.h"
#include "venuedocument.h"
#include "verifier.h"
#include "vocabulary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

namespace {

// Send lines of one or two sensors to a device or a short range; for each, a
// receive line at its first target, so that most routes work and the rest of
// each range is "not handled", with some receive lines that never fire.
QString configuration(int sendLines, int receiveLines)
{
    std::mt19937 random(13);
    auto device = [&random] { return int(random() % 253) + 2; };
    auto sensor = [&random] { return kvc::sens().at(int(random() % 16)); };
    auto action = [&random] { return kvc::actsEnglish().at(int(random() % 20)); };
    QString text;
    text.reserve((sendLines + receiveLines) * 24);
    int receives = 0;
    for (int i = 0; i < sendLines; ++i) {
        const int from = device();
        const int target = device();
        const int width = int(random() % 4);
        const int to = std::min(254, target + width);
        const QString s = sensor();
        text += QStringLiteral("%1->%2%3:%4\n")
                    .arg(from)
                    .arg(s, i % 3 == 0 ? QLatin1Char(',') + sensor() : QString())
                    .arg(to > target ? QStringLiteral("%1-%2").arg(target).arg(to)
                                     : QString::number(target));
        if (receives < receiveLines && i % 20 != 0) {
            text += QStringLiteral("%1<-%2:%3@%4[%5]\n")
                        .arg(target)
                        .arg(s)
                        .arg(from)
                        .arg(action())
                        .arg(i % 128);
            ++receives;
        }
    }
    while (receives < receiveLines) { // these mostly never fire
        text += QStringLiteral("%1<-%2:%3@%4\n")
                    .arg(device())
                    .arg(sensor())
                    .arg(device())
                    .arg(action());
        ++receives;
    }
    return text;
}

double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The best of some runs, in processor time of this thread: the machine it
// runs on may be shared, and waiting for a processor is no cost of ours.
// Wall-clock time of the same run is kept in `wall`.
template <typename F>
double bestMs(int runs, F &&work, double *wall = nullptr)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double start = cpuMs();
        work();
        const double spent = cpuMs() - start;
        if (spent < best) {
            best = spent;
            if (wall)
                *wall = timer.nsecsElapsed() / 1e6;
        }
    }
    return best;
}

struct Frames {
    std::vector<double> ms;
    void report(const char *what) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&sorted](double q) {
            return sorted[std::size_t(q * (sorted.size() - 1))];
        };
        const long stalls = std::count_if(ms.begin(), ms.end(), [](double t) { return t > 16.7; });
        std::printf(
            "%-28s %5zu frames  median %6.2f ms  p99 %6.2f ms  max %6.2f ms  over 16.7 ms: %ld\n",
            what, ms.size(), at(0.5), at(0.99), sorted.back(), stalls);
    }
};

Frames scroll(QTableView &view, QScrollBar *bar, int step)
{
    Frames frames;
    for (int value = bar->minimum(); value <= bar->maximum(); value += step) {
        const double start = cpuMs();
        bar->setValue(value);
        view.viewport()->repaint();
        frames.ms.push_back(cpuMs() - start);
    }
    return frames;
}

// A document verified as kvc routes and kvc check --all --warnings do (the
// records with their lines), its routes resolved, and its findings walked
// line by line; each step's processor time beside kvc check of the same
// document as a process.
void besideCheck(const char *name, const QByteArray &bytes, const QTemporaryDir &folder)
{
    const QString file = folder.filePath(QStringLiteral("venue.kvc"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    out.close();
    const QString text = QString::fromUtf8(bytes);
    kvc::Verification verification;
    const double verifyMs = bestMs(3, [&] {
        kvc::TextVerifier verifier(kvc::TextVerifier::Keep::LineRecords);
        verifier.add(text);
        verification = verifier.finish();
    });
    if (verification.error) {
        std::printf("%s does not verify: %s\n", name, qPrintable(verification.console.last()));
        return;
    }
    kvc::RouteMap map;
    const double resolveMs = bestMs(3, [&] { map = kvc::resolveRoutes(verification); });
    std::size_t lines = 0;
    const double walkMs = bestMs(3, [&] {
        const kvc::LineFindings findings(verification);
        lines = 0;
        findings.forEach(
            [&lines](int, kvc::FindingKind, const QString &, const kvc::Finding *) { ++lines; });
    });
    const double checkMs = kvcCheckSeconds(file) * 1e3;
    std::printf("%s: %zu routes, %zu findings, %zu finding lines\n", name, map.routes.size(),
                map.findings.size(), lines);
    std::printf("  kvc check (process)        %8.1f ms\n", checkMs);
    std::printf("  verify, records kept       %8.1f ms   x%.2f of kvc check\n", verifyMs,
                verifyMs / checkMs);
    std::printf("  resolve routes             %8.1f ms   x%.2f of kvc check\n", resolveMs,
                resolveMs / checkMs);
    std::printf("  findings line by line      %8.1f ms   x%.2f of kvc check\n", walkMs,
                walkMs / checkMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    const QString text = configuration(25000, 25000);
    kvc::Verification verification;
    const double verifyMs = bestMs(3, [&] { verification = kvc::verifyText(text); });
    if (verification.error) {
        std::printf("the generated configuration does not verify: %s\n",
                    qPrintable(verification.console.last()));
        return 1;
    }
    std::size_t records = 0;
    for (const auto &[device, list] : verification.send)
        records += list.size();
    for (const auto &[device, list] : verification.receive)
        records += list.size();

    kvc::RouteMap map;
    if (argc > 2 && QByteArray(argv[1]) == "--resolve-only") { // for a profiler
        for (int i = 0, n = QByteArray(argv[2]).toInt(); i < n; ++i)
            map = kvc::resolveRoutes(verification);
        return 0;
    }
    double resolveWall = 0;
    const double resolveMs = bestMs(
        5, [&] { map = kvc::resolveRoutes(verification); }, &resolveWall);
    std::printf("%zu devices, %zu records, %zu routes, %zu findings\n", verification.keylist.size(),
                records, map.routes.size(), map.findings.size());
    std::printf("verify                       %8.1f ms\n", verifyMs);
    std::printf("resolve routes               %8.1f ms   (target < 200 ms; wall clock %.1f ms)\n",
                resolveMs, resolveWall);
    {
        QTemporaryDir folder;
        QString generated = text;
        const double checkMs = kvcCheckSeconds([&] {
                                   const QString file = folder.filePath(
                                       QStringLiteral("generated.kvc"));
                                   QFile out(file);
                                   out.open(QIODevice::WriteOnly);
                                   out.write(generated.toUtf8());
                                   return file;
                               }())
                               * 1e3;
        std::printf("kvc check (process)          %8.1f ms   (resolve x%.2f of it)\n", checkMs,
                    resolveMs / checkMs);
    }

    if (argc > 1 && QByteArray(argv[1]) == "--venues") { // the realistic venues alone
        QTemporaryDir folder;
        besideCheck("venue, 60 devices, 1,000,000 lines", venueDocument(1000000, 60, 0), folder);
        besideCheck("venue, 8 devices, 1,000,000 lines", venueDocument(1000000, 8, 0), folder);
        return 0;
    }
    auto shared = std::make_shared<const kvc::RouteMap>(map);
    RouteTableModel table;
    RouteMatrixModel matrix;
    FindingListModel findings;
    const double modelsMs = bestMs(3, [&] {
        table.setRoutes(shared);
        matrix.setRoutes(shared);
        findings.setRoutes(shared);
    });
    std::printf("fill the three models        %8.1f ms   (matrix %d x %d)\n", modelsMs,
                matrix.rowCount(), matrix.columnCount());

    // The dock as the window builds it at start-up (hidden), then shown at a
    // usual size and refreshed after a Verify.
    const double buildStart = cpuMs();
    RoutesDock dock;
    std::printf("build the dock (start-up)    %8.1f ms\n", cpuMs() - buildStart);
    dock.resize(900, 700);
    dock.show();
    const double dockMs = bestMs(3, [&] {
        dock.showVerification(verification);
        QApplication::processEvents();
    });
    std::printf("dock refresh after Verify    %8.1f ms   (resolve, models, layout)\n", dockMs);

    dock.tabs->setCurrentIndex(1);
    QTableView &view = *dock.matrixView;
    QApplication::processEvents();
    scroll(view, view.verticalScrollBar(), 1).report("matrix, row by row");
    scroll(view, view.verticalScrollBar(), view.verticalScrollBar()->pageStep())
        .report("matrix, page by page");
    scroll(view, view.horizontalScrollBar(), 1).report("matrix, column by column");
    dock.tabs->setCurrentIndex(0);
    QApplication::processEvents();
    scroll(*dock.tableView, dock.tableView->verticalScrollBar(),
           dock.tableView->verticalScrollBar()->pageStep())
        .report("table, page by page");
    const double sortStart = cpuMs();
    dock.tableView->sortByColumn(RouteTableModel::Finding, Qt::AscendingOrder);
    std::printf("sort the table by finding    %8.1f ms\n", cpuMs() - sortStart);

    QTemporaryDir folder;
    besideCheck("venue, 60 devices, 1,000,000 lines", venueDocument(1000000, 60, 0), folder);
    besideCheck("venue, 8 devices, 1,000,000 lines", venueDocument(1000000, 8, 0), folder);
    return 0;
}
