#include "listenprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

// Two kvc uploads as processes, started a moment apart on the same devices,
// with kvc listen standing in for the devices on 127.0.84.2-4: every
// device's sequences whole and one after the other, a second upload waiting
// for what the first programs, --no-wait refusing before it sends anything,
// a killed upload's devices free at once, and a wait that a signal ends.

namespace {

const QString Prefix = QStringLiteral("127.0.84.");

// Devices 2, 3 and 4, four messages (1 s) each.
const QByteArray ThreeDevices = "2->t1:3\n3->t1:2\n4<-t1:2@Play\n";

// The OSC addresses kvc listen saw for one device, in order, without its
// fault lines.
QStringList pathsFor(const QStringList &lines, int id)
{
    const QString lead = Prefix + QString::number(id) + QStringLiteral(" /");
    QStringList paths;
    for (const QString &line : lines) {
        if (line.startsWith(lead))
            paths << line.mid(lead.size() - 1).section(QLatin1Char(' '), 0, 0);
    }
    return paths;
}

QStringList sequence(int id)
{
    const QString records = id == 4 ? QStringLiteral("/receive") : QStringLiteral("/send");
    return {QStringLiteral("/initprog"), records, QStringLiteral("/commit"),
            QStringLiteral("/endprog")};
}

} // namespace

class TestUploadLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoUploadsTakeTurns_data();
    void twoUploadsTakeTurns();
    void noWaitRefusesAtOnce_data();
    void noWaitRefusesAtOnce();
    void killedUploadLeavesItsDeviceFree();
    void signalEndsTheWait_data();
    void signalEndsTheWait();

private:
    // Starts `kvc ARGS` with the test's lock folder.
    std::unique_ptr<QProcess> start(const QStringList &args);
    QTemporaryDir dir;
};

void TestUploadLock::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("runtime")));
    QFile file(dir.filePath(QStringLiteral("three.kvc")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ThreeDevices);
}

std::unique_ptr<QProcess> TestUploadLock::start(const QStringList &args)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(dir.path());
    process->start(QStringLiteral(KVC_PATH), args);
    if (!process->waitForStarted())
        qWarning("kvc did not start");
    return process;
}

void TestUploadLock::twoUploadsTakeTurns_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::newRow("one after the other, twice") << QStringList{} << QStringList{};
    QTest::newRow("one after the other, then in parallel")
        << QStringList{} << QStringList{"--parallel"};
    QTest::newRow("in parallel, then one after the other")
        << QStringList{"--parallel"} << QStringList{};
    QTest::newRow("in parallel, twice") << QStringList{"--parallel"} << QStringList{"--parallel"};
}

void TestUploadLock::twoUploadsTakeTurns()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    ListenProcess devices;
    QVERIFY(devices.start({"--count", "6", "--timeout", "15", Prefix + "2-4"}));
    const auto a = start(QStringList{"upload"} + first
                         + QStringList{"--network", Prefix, "three.kvc"});
    const qint64 holder = a->processId();
    // The second starts once the first is programming device 2.
    QVERIFY(devices.waitForLine(Prefix + "2 /initprog"));
    const auto b = start(QStringList{"upload"} + second
                         + QStringList{"--network", Prefix, "three.kvc"});
    QVERIFY(a->waitForFinished(20000));
    QVERIFY(b->waitForFinished(20000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(b->exitCode(), 0);

    // kvc listen counts a second "/initprog" within a sequence, and a message
    // less than 0.25 s after the one before, as faults.
    QCOMPARE(devices.finish(), 0);
    const QStringList seen = devices.lines();
    QVERIFY2(seen.contains("Devices programmed: 3, complete sequences: 6, faults: 0."),
             qPrintable(seen.join('\n')));
    for (int id = 2; id <= 4; ++id)
        QCOMPARE(pathsFor(seen, id), sequence(id) + sequence(id));

    // The wait is told on standard error; the console lines are the first
    // upload's, unchanged.
    const QString err = QString::fromUtf8(b->readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("kvc upload: waiting for device 2: another upload is "
                                         "programming 127.0.84.2 (kvc upload, process %1)...\n")
                              .arg(holder)),
             qPrintable(err));
    QVERIFY2(err.contains("kvc upload: device 2 is free; programming it.\n"), qPrintable(err));
    QCOMPARE(QString::fromUtf8(b->readAllStandardOutput()),
             QString::fromUtf8(a->readAllStandardOutput()));
}

void TestUploadLock::noWaitRefusesAtOnce_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("the first device held")
        << QStringList{} << "kvc upload: device 2: another upload is programming 127.0.84.2";
    QTest::newRow("the last device held")
        << QStringList{"--device", "4"}
        << "kvc upload: device 4: another upload is programming 127.0.84.4";
}

void TestUploadLock::noWaitRefusesAtOnce()
{
    QFETCH(QStringList, first);
    QFETCH(QString, refusal);
    ListenProcess devices;
    QVERIFY(devices.start({"--timeout", "2", Prefix + "2-4"}));
    const auto a = start(QStringList{"upload"} + first
                         + QStringList{"--network", Prefix, "three.kvc"});
    QVERIFY(devices.waitForLine(" /initprog"));
    QElapsedTimer clock;
    clock.start();
    const auto b = start({"upload", "--no-wait", "--network", Prefix, "three.kvc"});
    QVERIFY(b->waitForFinished(10000));
    // Refused before a single pause, let alone the other's device.
    QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(b->exitStatus(), QProcess::NormalExit);
    QCOMPARE(b->exitCode(), 2);
    QCOMPARE(QString::fromUtf8(b->readAllStandardError()),
             refusal + QStringLiteral(" (kvc upload, process %1).\n").arg(a->processId())
                 + "kvc upload: --no-wait: nothing was sent.\n");
    // Verify ran; nothing of the upload did.
    QCOMPARE(QString::fromUtf8(b->readAllStandardOutput()),
             QStringLiteral("Parsing...\nVerified... OK.\n"));

    QVERIFY(a->waitForFinished(20000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(devices.finish(), 0);
    const QStringList seen = devices.lines();
    const int sequences = first.isEmpty() ? 3 : 1;
    QVERIFY2(seen.contains(
                 QStringLiteral("Devices programmed: %1, complete sequences: %1, faults: 0.")
                     .arg(sequences)),
             qPrintable(seen.join('\n')));
    for (int id = 2; id <= 4; ++id) {
        const bool programmed = first.isEmpty() || id == 4;
        QCOMPARE(pathsFor(seen, id), programmed ? sequence(id) : QStringList());
    }
}

void TestUploadLock::killedUploadLeavesItsDeviceFree()
{
    // The kernel lets go of a killed process's locks: the next upload, even
    // with --no-wait, finds device 2 free at once.
    ListenProcess devices;
    QVERIFY(devices.start({"--timeout", "2", Prefix + "2-4"}));
    const auto a = start({"upload", "--network", Prefix, "three.kvc"});
    QVERIFY(devices.waitForLine(Prefix + "2 /initprog"));
    ::kill(pid_t(a->processId()), SIGKILL);
    QVERIFY(a->waitForFinished(5000));
    QCOMPARE(a->exitStatus(), QProcess::CrashExit);
    const auto b = start({"upload", "--no-wait", "--network", Prefix, "three.kvc"});
    QVERIFY(b->waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(b->readAllStandardError()), QString());
    QCOMPARE(b->exitCode(), 0);
    devices.finish();
    const QStringList seen = devices.lines();
    // Device 2 saw the killed upload's start, then the new upload's whole
    // sequence; the others only the new one.
    const QStringList two = pathsFor(seen, 2);
    QVERIFY2(two.mid(two.size() - sequence(2).size()) == sequence(2), qPrintable(two.join(" ")));
    QVERIFY2(two.size() < 2 * sequence(2).size(), qPrintable(two.join(' ')));
    QCOMPARE(pathsFor(seen, 3), sequence(3));
    QCOMPARE(pathsFor(seen, 4), sequence(4));
}

void TestUploadLock::signalEndsTheWait_data()
{
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT, one after the other") << QStringList{} << int(SIGINT);
    QTest::newRow("SIGTERM, one after the other") << QStringList{} << int(SIGTERM);
    QTest::newRow("SIGINT, in parallel") << QStringList{"--parallel"} << int(SIGINT);
    QTest::newRow("SIGQUIT, in parallel") << QStringList{"--parallel"} << int(SIGQUIT);
}

void TestUploadLock::signalEndsTheWait()
{
    // The first upload holds every device for a second; the second waits
    // for them and is stopped meanwhile: it ends at once, having sent nothing.
    QFETCH(QStringList, second);
    QFETCH(int, signal);
    ListenProcess devices;
    QVERIFY(devices.start({"--timeout", "2", Prefix + "2-4"}));
    const auto a = start({"upload", "--parallel", "--network", Prefix, "three.kvc"});
    QVERIFY(devices.waitForLine(Prefix + "4 /initprog"));
    const auto b = start(QStringList{"upload"} + second
                         + QStringList{"--network", Prefix, "three.kvc"});
    QString err;
    QElapsedTimer clock;
    clock.start();
    while (!err.contains("kvc upload: waiting for device 2: ") && clock.elapsed() < 5000) {
        b->waitForReadyRead(50);
        err += QString::fromUtf8(b->readAllStandardError());
    }
    QVERIFY2(err.contains("kvc upload: waiting for device 2: "), qPrintable(err));
    clock.restart();
    ::kill(pid_t(b->processId()), signal);
    QVERIFY(b->waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(b->exitStatus(), QProcess::NormalExit);
    QCOMPARE(b->exitCode(), 128 + signal);
    err += QString::fromUtf8(b->readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("kvc upload: stopped by ")), qPrintable(err));
    QVERIFY2(err.contains("\nnot programmed: 2, 3, 4\n"), qPrintable(err));
    QVERIFY2(!err.contains("is free"), qPrintable(err));

    QVERIFY(a->waitForFinished(10000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(devices.finish(), 0);
    const QStringList seen = devices.lines();
    QVERIFY2(seen.contains("Devices programmed: 3, complete sequences: 3, faults: 0."),
             qPrintable(seen.join('\n')));
    for (int id = 2; id <= 4; ++id)
        QCOMPARE(pathsFor(seen, id), sequence(id));
}

QTEST_GUILESS_MAIN(TestUploadLock)
#include "tst_upload_lock.moc"
