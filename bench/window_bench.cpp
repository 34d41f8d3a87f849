// Opening a large document in the window against Qt's own editor widget, and
// Verify of a million lines beyond its save, each measured in a fresh process
// so that peak memory belongs to one case alone:
//
//     bench_window [runs]
//     bench_window longline
//
// widget: a bare QPlainTextEdit with the editor's font, shown; the text is
//         decoded before the clock starts, then setPlainText and the first
//         layout and paint are timed.
// window: MainWindow::file_open on the same file (read, decode, load into the
//         editor, console and title), then the same layout and paint.
// verify: MainWindow with the million-line document open; file_save alone,
//         then verify (which saves first); the difference is Verify's own cost.
// Peak memory is the process's high-water mark (VmHWM); "over start" is that
// less the resident size just before the timed step.
// longline: a document of one line without a blank, opened once in the
// window at 1, 5 and 50 MB, and in the bare widget at 0.1 and 0.2 MB (the
// widget, wrapping at words, takes time that grows with the square of such
// a line; larger ones take minutes).

#include "benchlines.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    }
    return 0;
}

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void report(double seconds, double processor, long startKb)
{
    const long peak = statusKb("VmHWM");
    std::printf("%.4f %ld %ld %.4f\n", seconds, peak, peak - startKb, processor);
}

int widgetCase(const QString &path)
{
    QPlainTextEdit editor;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    editor.setFont(font);
    editor.resize(800, 480);
    editor.show();
    settle();
    QString text;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        text = QString::fromUtf8(file.readAll());
    }
    const long start = statusKb("VmRSS");
    const double processor = processorSeconds();
    QElapsedTimer timer;
    timer.start();
    editor.setPlainText(text);
    settle();
    report(double(timer.nsecsElapsed()) / 1e9, processorSeconds() - processor, start);
    return 0;
}

MainWindow::Seams seamsOpening(const QString &path)
{
    MainWindow::Seams seams;
    seams.openFileName = [path](QWidget *) { return path; };
    seams.saveFileName = [](QWidget *) { return QString(); };
    seams.interfaces = [] {
        return std::vector<std::pair<QString, QStringList>>{
            {QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}}};
    };
    return seams;
}

int windowCase(const QString &path)
{
    MainWindow window(seamsOpening(path));
    settle();
    const long start = statusKb("VmRSS");
    const double processor = processorSeconds();
    QElapsedTimer timer;
    timer.start();
    window.file_open();
    settle();
    report(double(timer.nsecsElapsed()) / 1e9, processorSeconds() - processor, start);
    return window.path == path ? 0 : 1;
}

int verifyCase(const QString &path)
{
    MainWindow window(seamsOpening(path));
    window.file_open();
    settle();
    const long start = statusKb("VmRSS");
    QElapsedTimer timer;
    double processor = processorSeconds();
    timer.start();
    window.file_save();
    const double save = double(timer.nsecsElapsed()) / 1e9;
    const double saveProcessor = processorSeconds() - processor;
    processor = processorSeconds();
    timer.restart();
    const auto [error, send, receive, devices] = window.verify();
    const double verify = double(timer.nsecsElapsed()) / 1e9;
    const double verifyProcessor = processorSeconds() - processor;
    std::printf("%.4f %.4f %ld %ld %.4f %.4f\n", verify - save, save, statusKb("VmHWM"),
                statusKb("VmHWM") - start, verifyProcessor - saveProcessor, saveProcessor);
    return error || devices.empty() ? 1 : 0;
}

void writeLines(const QString &path, qint64 bytes, int lines)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray text;
    for (int i = 0; (lines > 0 && i < lines) || (lines == 0 && text.size() < bytes); ++i) {
        text += BenchLines[i % 8];
        text += '\n';
    }
    file.write(text);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3) {
        QApplication app(argc, argv);
        const QString mode = QString::fromLocal8Bit(argv[1]);
        const QString path = QString::fromLocal8Bit(argv[2]);
        if (mode == QLatin1String("--widget"))
            return widgetCase(path);
        if (mode == QLatin1String("--window"))
            return windowCase(path);
        if (mode == QLatin1String("--verify"))
            return verifyCase(path);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (argc == 2 && std::strcmp(argv[1], "longline") == 0) {
        auto once = [&](const char *mode, double mb) {
            const QString line = dir.filePath(QStringLiteral("line.kvc"));
            QFile file(line);
            file.open(QIODevice::WriteOnly);
            file.write("3->t1:5 #" + QByteArray(qsizetype(mb * 1000 * 1000), 'x'));
            file.close();
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), line});
            child.waitForFinished(-1);
            const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
            if (child.exitCode() != 0 || words.size() < 4) {
                std::fprintf(stderr, "%s failed\n", mode);
                std::exit(1);
            }
            std::printf("  %-7s one line of %5.1f MB: wall %7.3f s   peak %7.1f MB\n", mode + 2, mb,
                        words[0].toDouble(), words[1].toDouble() / 1024);
        };
        std::printf("one line without a blank, opened once\n");
        for (double mb : {0.1, 0.2})
            once("--widget", mb);
        for (double mb : {1.0, 5.0, 50.0})
            once("--window", mb);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString big = dir.filePath(QStringLiteral("25mb.kvc"));
    const QString million = dir.filePath(QStringLiteral("million.kvc"));
    writeLines(big, 25 * 1000 * 1000, 0);
    writeLines(million, 0, 1000000);

    auto run = [&](const char *mode, const QString &path) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), path});
        child.waitForFinished(-1);
        std::vector<double> figures;
        for (const QByteArray &word : child.readAllStandardOutput().simplified().split(' '))
            figures.push_back(word.toDouble());
        if (child.exitCode() != 0 || figures.size() < 3) {
            std::fprintf(stderr, "%s failed\n", mode);
            std::exit(1);
        }
        return figures;
    };
    std::map<std::string, std::vector<std::vector<double>>> results;
    for (int i = 0; i < runs; ++i) {
        results["widget"].push_back(run("--widget", big));
        results["window"].push_back(run("--window", big));
        results["verify"].push_back(run("--verify", million));
    }
    auto column = [&](const char *name, int index) {
        std::vector<double> values;
        for (const auto &figures : results[name])
            values.push_back(figures[std::size_t(index)]);
        return median(values);
    };
    std::printf("open %.1f MB, %d runs, medians\n", QFile(big).size() / 1e6, runs);
    for (const char *name : {"widget", "window"}) {
        std::printf("  %-7s wall %.3f s   processor %.3f s   peak %.1f MB   over start %.1f MB\n",
                    name, column(name, 0), column(name, 3), column(name, 1) / 1024,
                    column(name, 2) / 1024);
    }
    std::vector<double> timeRatio;
    std::vector<double> processorRatio;
    std::vector<double> memoryRatio;
    for (int i = 0; i < runs; ++i) {
        timeRatio.push_back(results["window"][i][0] / results["widget"][i][0]);
        processorRatio.push_back(results["window"][i][3] / results["widget"][i][3]);
        memoryRatio.push_back(results["window"][i][1] / results["widget"][i][1]);
    }
    std::printf(
        "  window / widget, run by run, median: wall %.2f, processor %.2f, peak memory %.2f\n",
        median(timeRatio), median(processorRatio), median(memoryRatio));
    std::printf("verify %.1f MB of 1,000,000 lines beyond its save: wall %.3f s (save %.3f s), "
                "processor %.3f s (save %.3f s), peak %.1f MB\n",
                QFile(million).size() / 1e6, column("verify", 0), column("verify", 1),
                column("verify", 4), column("verify", 5), column("verify", 2) / 1024);
    return 0;
}
