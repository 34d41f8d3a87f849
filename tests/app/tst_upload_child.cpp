// The upload process of the window, run as the window runs it: the real
// program started with its private argument, its job on standard input.
// Every datagram goes to 127.0.79.N:12000, at the real pace, except those
// of the process and a kvc upload taking turns on 127.0.85.N:12000.

#include "childprotocol.h"
#include "listenprocess.h"
#include "loopback.h"
#include "uploadchild.h"
#include "uploadengine.h"
#include "uploadprocess.h"
#include "verifier.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QString Prefix = QStringLiteral("127.0.79.");

// Device 2: 4 messages, device 3: 5 messages.
const QString TwoDevices = QStringLiteral("2->t1:3\n3<-t1:2@Play\n3<-t2:2@Stop\n");

kvc::UploadJob jobOf(const QString &configuration, bool parallel = false)
{
    const kvc::Verification v = kvc::verifyText(configuration);
    kvc::UploadJob job;
    job.send = v.send;
    job.receive = v.receive;
    job.keylist = v.keylist;
    job.parallel = parallel;
    return job;
}

// The upload process, started as the window starts it.
struct Child {
    QProcess process;
    QByteArray output;

    Child()
    {
        process.start(QStringLiteral(KORVANE_PATH),
                      {QString::fromLatin1(kvc::UploadChildArgument)});
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Reads until a line starting with `start` came; false after 10 s.
    bool waitForLine(const QByteArray &start)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (const QByteArray &line : output.split('\n')) {
                if (line.startsWith(start))
                    return true;
            }
            if (clock.elapsed() > 10000)
                return false;
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
        }
    }
    bool finish()
    {
        const bool finished = process.waitForFinished(30000);
        output += process.readAllStandardOutput();
        return finished;
    }
};

} // namespace

class TestUploadChild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameConsoleAsInProcess_data();
    void sameConsoleAsInProcess();
    void endsOfTheWindow_data();
    void endsOfTheWindow();
    void windowGoneNamesUnreached_data();
    void windowGoneNamesUnreached();
    void noJobSendsNothing();
    void takesTurnsWithKvcUpload_data();
    void takesTurnsWithKvcUpload();
    void stopEndsTheWait();

private:
    QTemporaryDir runtime;
};

void TestUploadChild::initTestCase()
{
    // The device locks of this test's processes, and of nobody else's.
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

void TestUploadChild::sameConsoleAsInProcess_data()
{
    QTest::addColumn<bool>("parallel");
    QTest::newRow("one after the other") << false;
    QTest::newRow("in parallel") << true;
}

void TestUploadChild::sameConsoleAsInProcess()
{
    // The same job through the upload process and through this process: the
    // same console text, the same device reports, the same datagrams.
    QFETCH(bool, parallel);
    const kvc::UploadJob job = jobOf(TwoDevices, parallel);
    struct Heard {
        QString console;
        int scrolls = 0;
        int progress = 0;
        QList<QPair<int, int>> states; // (id, state) other than Programming
        QMap<int, QStringList> datagrams;
    };
    const auto runWith = [&](kvc::UploadEngine &engine, Heard &heard) {
        Devices devices(Prefix);
        if (!devices.listen({2, 3}))
            return kvc::UploadOutcome();
        kvc::UploadListener listener;
        listener.write = [&](const QString &text) { heard.console += text; };
        listener.scroll = [&] { ++heard.scrolls; };
        listener.processEvents = [] {};
        listener.progress = [&](const kvc::UploadProgress &) { ++heard.progress; };
        listener.device = [&](const kvc::DeviceReport &report) {
            if (report.state != kvc::DeviceReport::State::Programming)
                heard.states << qMakePair(report.id, int(report.state));
        };
        const kvc::UploadOutcome outcome = engine.run(
            job, [] { return Prefix; }, listener);
        for (int id : {2, 3})
            heard.datagrams[id] = devices.received(id);
        return outcome;
    };

    Heard child;
    kvc::UploadProcess process(QStringLiteral(KORVANE_PATH),
                               {QString::fromLatin1(kvc::UploadChildArgument)});
    QElapsedTimer clock;
    clock.start();
    const kvc::UploadOutcome outcome = runWith(process, child);
    // Real pauses: 4 + 5 messages one after the other, 5 in parallel.
    QVERIFY(clock.elapsed() >= (parallel ? 1250 : 2250));

    Heard here;
    kvc::InProcessUpload inProcess(std::make_unique<LoopbackOnlySender>(), [](double) {});
    const kvc::UploadOutcome expected = runWith(inProcess, here);

    QCOMPARE(child.console, here.console);
    QVERIFY(child.console.endsWith(QLatin1String("\nUploaded... OK.\n")));
    QCOMPARE(child.scrolls, here.scrolls);
    QCOMPARE(child.progress, 9);
    QCOMPARE(child.states, here.states);
    QCOMPARE(child.datagrams, here.datagrams);
    QCOMPARE(child.datagrams[3].size(), 5);
    QCOMPARE(outcome.programmed, expected.programmed);
    QVERIFY(!outcome.stopped);
}

void TestUploadChild::endsOfTheWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("parallel");
    QTest::addColumn<QList<int>>("programmed");
    QTest::addColumn<QString>("stderrLine");
    const QString gone = QStringLiteral("korvane-configurator: the window ended during an upload; "
                                        "the devices in progress were finished first.");
    // The window closes its end of the pipe, as its death would.
    QTest::newRow("window gone") << "close input" << false << QList<int>{2} << gone;
    QTest::newRow("window gone, parallel") << "close input" << true << QList<int>{2, 3} << gone;
    QTest::newRow("SIGTERM") << "SIGTERM" << false << QList<int>{2} << QString();
    QTest::newRow("SIGHUP, then SIGINT") << "SIGHUP,SIGINT" << false << QList<int>{2} << QString();
    // Every other signal that would end it stops it the same way.
    for (const char *name : {"SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF",
                             "SIGPIPE", "SIGXCPU", "SIGXFSZ", "SIGRTMIN"})
        QTest::newRow(name) << name << false << QList<int>{2} << QString();
    QTest::newRow("SIGQUIT, parallel") << "SIGQUIT" << true << QList<int>{2, 3} << QString();
    QTest::newRow("stop, twice") << "stop,stop" << false << QList<int>{2} << QString();
}

void TestUploadChild::endsOfTheWindow()
{
    // Whatever ends it early, the device in progress gets its whole
    // sequence and no other device begins.
    QFETCH(QString, how);
    QFETCH(bool, parallel);
    QFETCH(QList<int>, programmed);
    QFETCH(QString, stderrLine);
    const QMap<QString, int> signalNumbers{{"SIGTERM", SIGTERM},  {"SIGHUP", SIGHUP},
                                           {"SIGINT", SIGINT},    {"SIGQUIT", SIGQUIT},
                                           {"SIGUSR1", SIGUSR1},  {"SIGUSR2", SIGUSR2},
                                           {"SIGALRM", SIGALRM},  {"SIGVTALRM", SIGVTALRM},
                                           {"SIGPROF", SIGPROF},  {"SIGPIPE", SIGPIPE},
                                           {"SIGXCPU", SIGXCPU},  {"SIGXFSZ", SIGXFSZ},
                                           {"SIGRTMIN", SIGRTMIN}};
    for (const QString &step : how.split(QLatin1Char(',')))
        QVERIFY(step == QLatin1String("close input") || step == QLatin1String("stop")
                || signalNumbers.contains(step));
    Devices devices(Prefix);
    QVERIFY(devices.listen({2, 3}));
    Child child;
    QVERIFY(child.process.waitForStarted());
    child.process.write(kvc::childprotocol::jobText(jobOf(TwoDevices, parallel), Prefix));
    // Device 2's first message is out.
    QVERIFY(child.waitForLine("device 2 "));
    for (const QString &step : how.split(QLatin1Char(','))) {
        if (step == QLatin1String("close input"))
            child.process.closeWriteChannel();
        else if (step == QLatin1String("stop"))
            child.process.write(kvc::childprotocol::stopLine());
        else
            ::kill(pid_t(child.process.processId()), signalNumbers.value(step));
    }
    QVERIFY(child.finish());
    QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process.exitCode(), 0);

    const QMap<int, int> lengths{{2, 4}, {3, 5}};
    for (int id : {2, 3})
        QCOMPARE(devices.received(id).size(), programmed.contains(id) ? lengths[id] : 0);
    const QString errors = QString::fromUtf8(child.process.readAllStandardError());
    if (stderrLine.isEmpty()) {
        // The window is still there to tell: the outcome goes to it.
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY(child.output.contains(programmed.size() == 2 ? "\noutcome 0 " : "\noutcome 1 "));
    } else {
        QVERIFY2(errors.startsWith(stderrLine + QLatin1Char('\n')), qPrintable(errors));
        QVERIFY2(errors.contains(programmed.size() == 2 ? "\nnot programmed: none\n"
                                                        : "\nnot programmed: 3\n"),
                 qPrintable(errors));
    }
}

void TestUploadChild::windowGoneNamesUnreached_data()
{
    QTest::addColumn<bool>("parallel");
    QTest::addColumn<int>("listening"); // the one device with a socket on its port
    QTest::addColumn<QStringList>("unreached");
    const QString refused = QStringLiteral(
        "korvane-configurator: device %1 (127.0.79.%1): refused: "
        "the device is there, but nothing listens on port 12000");
    // One after the other only device 2 is finished once the window is gone.
    QTest::newRow("device 2 refused") << false << 3 << QStringList{refused.arg(2)};
    QTest::newRow("device 2 reached") << false << 2 << QStringList{};
    QTest::newRow("in parallel, device 3 refused") << true << 2 << QStringList{refused.arg(3)};
}

void TestUploadChild::windowGoneNamesUnreached()
{
    // Once the window is gone, the upload process names on standard error,
    // after what the devices hold, every device that was not reached, as kvc
    // upload does. On loopback a device with nothing on its port answers
    // port unreachable at once.
    QFETCH(bool, parallel);
    QFETCH(int, listening);
    QFETCH(QStringList, unreached);
    Devices devices(Prefix);
    QVERIFY(devices.listen({listening}));
    Child child;
    QVERIFY(child.process.waitForStarted());
    child.process.write(kvc::childprotocol::jobText(jobOf(TwoDevices, parallel), Prefix));
    QVERIFY(child.waitForLine("device 2 "));
    child.process.closeWriteChannel();
    QVERIFY(child.finish());
    QCOMPARE(child.process.exitCode(), 0);
    QCOMPARE(devices.received(listening).size(), listening == 2 ? 4 : (parallel ? 5 : 0));
    const QStringList lines = QString::fromUtf8(child.process.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
    QCOMPARE(lines.first(),
             QStringLiteral("korvane-configurator: the window ended during an upload; "
                            "the devices in progress were finished first."));
    int notProgrammed = -1;
    for (int at = 0; at < lines.size(); ++at) {
        if (lines[at].startsWith(QLatin1String("not programmed: ")))
            notProgrammed = at;
    }
    QVERIFY2(notProgrammed > 0, qPrintable(lines.join('\n')));
    QCOMPARE(lines.mid(notProgrammed + 1), unreached);
}

void TestUploadChild::noJobSendsNothing()
{
    // A half job (the window died while handing it over) sends nothing.
    Devices devices(Prefix);
    QVERIFY(devices.listen({2}));
    Child child;
    QVERIFY(child.process.waitForStarted());
    child.process.write("parallel 0\nprefix 127.0.79.\nsend 2 0 1 3 3 0 0 0 0\n");
    child.process.closeWriteChannel();
    QVERIFY(child.finish());
    QCOMPARE(child.process.exitCode(), 2);
    QVERIFY(devices.received(2).isEmpty());
    QVERIFY(child.output.isEmpty());
}

void TestUploadChild::takesTurnsWithKvcUpload_data()
{
    QTest::addColumn<bool>("kvcFirst");
    QTest::addColumn<bool>("parallel"); // the window's upload
    QTest::newRow("kvc first") << true << false;
    QTest::newRow("kvc first, the window in parallel") << true << true;
    QTest::newRow("the window first") << false << false;
    QTest::newRow("the window first, in parallel") << false << true;
}

void TestUploadChild::takesTurnsWithKvcUpload()
{
    // The window's upload process and kvc upload on the same two devices a
    // moment apart: the second waits for each device the first is
    // programming, and says so; the devices (kvc listen) see every sequence
    // whole, one after the other.
    QFETCH(bool, kvcFirst);
    QFETCH(bool, parallel);
    const QString prefix = QStringLiteral("127.0.85.");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("two.kvc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TwoDevices.toUtf8());
    file.close();

    ListenProcess devices;
    QVERIFY(devices.start({"--count", "4", "--timeout", "15", prefix + "2-3"}));
    QProcess kvc;
    kvc.setWorkingDirectory(dir.path());
    qint64 kvcPid = 0;
    const auto startKvc = [&] {
        kvc.start(QStringLiteral(KVC_PATH), {"upload", "--network", prefix, "two.kvc"});
        kvc.waitForStarted();
        kvcPid = kvc.processId();
    };
    if (kvcFirst) {
        startKvc();
        QVERIFY(devices.waitForLine(prefix + "2 /initprog"));
    }

    std::vector<kvc::DeviceReport> busy;
    bool started = kvcFirst;
    kvc::UploadListener listener;
    listener.write = [](const QString &) {};
    listener.scroll = [] {};
    listener.processEvents = [] {};
    listener.progress = [](const kvc::UploadProgress &) {};
    listener.device = [&](const kvc::DeviceReport &report) {
        if (report.state == kvc::DeviceReport::State::Busy)
            busy.push_back(report);
        // kvc starts once the window's first message to device 2 is out.
        if (!started && report.id == 2 && report.state == kvc::DeviceReport::State::Programming) {
            started = true;
            startKvc();
        }
    };
    kvc::UploadProcess process(QStringLiteral(KORVANE_PATH),
                               {QString::fromLatin1(kvc::UploadChildArgument)});
    const kvc::UploadOutcome outcome = process.run(
        jobOf(TwoDevices, parallel), [&prefix] { return prefix; }, listener);
    QCOMPARE(outcome.programmed.size(), std::size_t(2));
    QVERIFY(!outcome.stopped);
    // It may have ended while the window's upload ran.
    QVERIFY(kvc.state() == QProcess::NotRunning || kvc.waitForFinished(20000));
    QCOMPARE(kvc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kvc.exitCode(), 0);

    const int listened = devices.finish();
    const QStringList seen = devices.lines();
    QVERIFY2(listened == 0, qPrintable(seen.join('\n')));
    QVERIFY2(seen.contains("Devices programmed: 2, complete sequences: 4, faults: 0."),
             qPrintable(seen.join('\n')));
    const QStringList two{"/initprog", "/send", "/commit", "/endprog"};
    const QStringList three{"/initprog", "/receive", "/receive", "/commit", "/endprog"};
    for (int id : {2, 3}) {
        QStringList paths;
        for (const QString &line : seen) {
            if (line.startsWith(prefix + QString::number(id) + " /"))
                paths << line.section(' ', 1, 1);
        }
        QCOMPARE(paths, (id == 2 ? two + two : three + three));
    }

    const QString kvcErrors = QString::fromUtf8(kvc.readAllStandardError());
    if (kvcFirst) {
        QVERIFY(!busy.empty());
        QCOMPARE(busy.front().id, 2);
        QCOMPARE(busy.front().reason,
                 QStringLiteral("another upload is programming 127.0.85.2 (kvc upload, process %1)")
                     .arg(kvcPid));
        // In parallel the window takes device 3 while kvc is on device 2;
        // kvc then waits for it.
        QCOMPARE(kvcErrors.contains(
                     "kvc upload: waiting for device 3: another upload is programming "
                     "127.0.85.3 (korvane-configurator, process "),
                 parallel);
    } else {
        QVERIFY2(
            kvcErrors.contains(QRegularExpression(
                "^kvc upload: waiting for device 2: another upload is programming 127\\.0\\.85\\.2 "
                "\\(korvane-configurator, process \\d+\\)\\.\\.\\.\n")),
            qPrintable(kvcErrors));
    }
}

void TestUploadChild::stopEndsTheWait()
{
    // Stop Upload while the upload process waits for a device that kvc
    // upload programs: it ends at once, having sent nothing.
    const QString prefix = QStringLiteral("127.0.85.");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("two.kvc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TwoDevices.toUtf8());
    file.close();
    ListenProcess devices;
    QVERIFY(devices.start({"--timeout", "2", prefix + "2-3"}));
    QProcess kvc;
    kvc.setWorkingDirectory(dir.path());
    kvc.start(QStringLiteral(KVC_PATH), {"upload", "--parallel", "--network", prefix, "two.kvc"});
    QVERIFY(kvc.waitForStarted());
    QVERIFY(devices.waitForLine(prefix + "3 /initprog"));

    kvc::UploadProcess process(QStringLiteral(KORVANE_PATH),
                               {QString::fromLatin1(kvc::UploadChildArgument)});
    QElapsedTimer clock;
    kvc::UploadListener listener;
    listener.write = [](const QString &) {};
    listener.scroll = [] {};
    listener.processEvents = [] {};
    listener.progress = [](const kvc::UploadProgress &) {};
    listener.device = [&](const kvc::DeviceReport &report) {
        QCOMPARE(report.state, kvc::DeviceReport::State::Busy);
        clock.start();
        process.requestStop();
    };
    const kvc::UploadOutcome outcome = process.run(
        jobOf(TwoDevices, false), [&prefix] { return prefix; }, listener);
    QVERIFY(clock.isValid());
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(outcome.stopped);
    QVERIFY(outcome.programmed.empty());
    QCOMPARE(outcome.notBegun, (std::vector<int>{2, 3}));
    QVERIFY(kvc.state() == QProcess::NotRunning || kvc.waitForFinished(10000));
    QCOMPARE(devices.finish(), 0);
    QVERIFY2(devices.lines().contains("Devices programmed: 2, complete sequences: 2, faults: 0."),
             qPrintable(devices.lines().join('\n')));
}

QTEST_GUILESS_MAIN(TestUploadChild)
#include "tst_upload_child.moc"
