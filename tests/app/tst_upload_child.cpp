// The upload process of the window, run as the window runs it: the real
// program started with its private argument, its job on standard input.
// Every datagram goes to 127.0.79.N:12000, at the real pace.

#include "childprotocol.h"
#include "loopback.h"
#include "uploadchild.h"
#include "uploadengine.h"
#include "uploadprocess.h"
#include "verifier.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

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
    void sameConsoleAsInProcess_data();
    void sameConsoleAsInProcess();
    void endsOfTheWindow_data();
    void endsOfTheWindow();
    void noJobSendsNothing();
};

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
        QList<QPair<int, int>> states;  // (id, state) other than Programming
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
        const kvc::UploadOutcome outcome = engine.run(job, [] { return Prefix; }, listener);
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
        else if (step == QLatin1String("SIGTERM"))
            ::kill(pid_t(child.process.processId()), SIGTERM);
        else if (step == QLatin1String("SIGHUP"))
            ::kill(pid_t(child.process.processId()), SIGHUP);
        else if (step == QLatin1String("SIGINT"))
            ::kill(pid_t(child.process.processId()), SIGINT);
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

QTEST_GUILESS_MAIN(TestUploadChild)
#include "tst_upload_child.moc"
