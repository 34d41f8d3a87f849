/*
 * Runs the kvc command as a child process against UDP sockets on loopback addresses and compares
 * separate records of one upload: the messages the devices got, the console text and the exit
 * status. The tests of a stop start an upload of three.kvc, disturb it with a signal or a closed
 * pipe while it sends, and then collect what arrived. Datagrams wait in the sockets until
 * collect() moves them into per-device lists, so a test collects once more after the process has
 * ended. The test with twenty devices uses a `kvc listen` process in place of the sockets.
 */
#include "listenprocess.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>
#include <map>
#include <memory>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

// kvc upload as a process, stopped from outside while it sends for real, at
// the real pace, to devices on the loopback network 127.0.2.N.

namespace {

const QString Prefix = QStringLiteral("127.0.2.");

// Three devices of five messages each: 1.25 s apiece.
const QByteArray ThreeDevices = "2->t1:3\n2->t2:3\n3<-t1:2@Play\n3<-t2:2@Stop\n4->gz:3\n4->t1:5\n";

// The OSC addresses each device received, in order, as they arrive.
class Devices
{
public:
    // Has to run before the upload starts, since a datagram sent to an unbound port is lost.
    // DontShareAddress makes the bind fail when another socket holds the address, so messages
    // cannot be split between two receivers. On failure the sockets bound so far stay open until
    // the object is destroyed.
    bool listen(const QList<int> &ids)
    {
        for (int id : ids) {
            auto socket = std::make_unique<QUdpSocket>();
            if (!socket->bind(QHostAddress(Prefix + QString::number(id)), 12000,
                              QUdpSocket::DontShareAddress)) {
                qWarning("cannot listen: %s", qPrintable(socket->errorString()));
                return false;
            }
            sockets[id] = std::move(socket);
        }
        return true;
    }

    // Empties the sockets without waiting. Order is kept within a device, not between devices.
    void collect()
    {
        for (auto &entry : sockets) {
            while (entry.second->hasPendingDatagrams()) {
                // An OSC message begins with its address, ended by a NUL and padded to a multiple
                // of four bytes: "/send" takes eight. Reading the buffer as a C string therefore
                // keeps the address and drops the arguments.
                QByteArray bytes(int(entry.second->pendingDatagramSize()), '\0');
                entry.second->readDatagram(bytes.data(), bytes.size());
                received[entry.first] << QString::fromLatin1(bytes.constData()); // up to the NUL
            }
        }
    }

    // Waits until device `id` has `count` messages; false after `ms`.
    bool waitFor(int id, int count, int ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            collect();
            if (received[id].size() >= count)
                return true;
            // Runs the event loop between two looks, so child processes make progress too.
            QTest::qWait(5);
        }
        return false;
    }

    // Looking up a silent device with [] adds an empty list, which the tests read as "got
    // nothing".
    std::map<int, QStringList> received;

private:
    std::map<int, std::unique_ptr<QUdpSocket>> sockets;
};

// Two lines per device in ThreeDevices give two middle messages: "->" lines lead to "/send", "<-"
// lines to "/receive".
const QStringList WholeSequence{"/initprog", "/send", "/send", "/commit", "/endprog"};
const QStringList WholeReceive{"/initprog", "/receive", "/receive", "/commit", "/endprog"};

// Gives the text after "label: " on the first line that starts with it. Matching at the start of
// the line matters: "programmed" must not find "not programmed: 4".
QString stderrLine(const QString &err, const QString &label)
{
    for (const QString &line : err.split(QLatin1Char('\n'))) {
        if (line.startsWith(label + QStringLiteral(": ")))
            return line.mid(label.size() + 2);
    }
    // Differs from the "none" that stands for an empty list, so a line that was never printed
    // cannot pass for one.
    return QStringLiteral("<missing>");
}

} // namespace

// The tests share only the scratch folder and the files in it; each has its own processes and
// sockets, so they do not depend on each other's order.
class TestUploadStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalFinishesTheDeviceInProgress_data();
    void signalFinishesTheDeviceInProgress();
    void secondInterruptStopsAtOnce();
    void closedOutputFinishesTheDeviceInProgress();
    void parallelProgramsEveryDeviceAtOnce();
    void helpExplainsEveryStatus();
    void progressOnATerminal();

private:
    void start(QProcess &process, const QStringList &args);
    QTemporaryDir dir;
};

// The QFile closes, and so flushes, when this function returns, before Qt Test runs the first test
// that uploads the file.
void TestUploadStop::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("three.kvc")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ThreeDevices);
}

// Runs kvc inside the scratch folder, so tests pass bare file names. Redirections must be set on
// `process` before this call, because they are applied when the process starts.
void TestUploadStop::start(QProcess &process, const QStringList &args)
{
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(KVC_PATH), args);
    QVERIFY(process.waitForStarted());
}

// The expected status is 128 plus the signal number: SIGINT is 2, hence 130. The row name is
// compared too, through currentDataTag(), so it must be spelled exactly as kvc prints the signal.
void TestUploadStop::signalFinishesTheDeviceInProgress_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
    // Every other signal that would end the process stops it the same way:
    // Ctrl+\, a script's kill -USR1, a stray timer, a fault signal sent by
    // another process, a real-time signal.
    QTest::newRow("SIGQUIT") << int(SIGQUIT) << 131;
    // The literal statuses follow Linux signal numbers, for example SIGBUS 7 gives 135 and SIGUSR1
    // 10 gives 138.
    QTest::newRow("SIGILL") << int(SIGILL) << 132;
    QTest::newRow("SIGTRAP") << int(SIGTRAP) << 133;
    QTest::newRow("SIGABRT") << int(SIGABRT) << 134;
    QTest::newRow("SIGBUS") << int(SIGBUS) << 135;
    QTest::newRow("SIGFPE") << int(SIGFPE) << 136;
    QTest::newRow("SIGUSR1") << int(SIGUSR1) << 138;
    QTest::newRow("SIGSEGV") << int(SIGSEGV) << 139;
    QTest::newRow("SIGUSR2") << int(SIGUSR2) << 140;
    QTest::newRow("SIGPIPE") << int(SIGPIPE) << 141;
    QTest::newRow("SIGALRM") << int(SIGALRM) << 142;
    QTest::newRow("SIGSTKFLT") << int(SIGSTKFLT) << 144;
    QTest::newRow("SIGXCPU") << int(SIGXCPU) << 152;
    QTest::newRow("SIGXFSZ") << int(SIGXFSZ) << 153;
    QTest::newRow("SIGVTALRM") << int(SIGVTALRM) << 154;
    QTest::newRow("SIGPROF") << int(SIGPROF) << 155;
    QTest::newRow("SIGPOLL") << int(SIGPOLL) << 157;
    QTest::newRow("SIGPWR") << int(SIGPWR) << 158;
    QTest::newRow("SIGSYS") << int(SIGSYS) << 159;
    // SIGRTMIN and SIGRTMAX are run-time values in glibc, so these statuses are computed, not
    // written as literals.
    QTest::newRow("SIGRTMIN") << int(SIGRTMIN) << 128 + SIGRTMIN;
    QTest::newRow("SIGRTMIN+5") << int(SIGRTMIN + 5) << 128 + SIGRTMIN + 5;
    QTest::newRow("SIGRTMAX-2") << int(SIGRTMAX - 2) << 128 + SIGRTMAX - 2;
    QTest::newRow("SIGRTMAX") << int(SIGRTMAX) << 128 + SIGRTMAX;
}

// Stops the upload at a random moment and derives the expected report from what the devices
// received. A signal after 2000 ms falls within device 3 (1.25 to 2.5 s), so 2 and 3 should be
// programmed and 4 not.
void TestUploadStop::signalFinishesTheDeviceInProgress()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    Devices devices;
    QVERIFY(devices.listen({2, 3, 4}));
    QProcess kvc;
    start(kvc, {"upload", "--network", Prefix, "three.kvc"});
    // Without this wait the signal could come before any device is in progress, and the checks
    // below need at least one programmed device.
    QVERIFY(devices.waitFor(2, 1));
    // Anywhere in the 3.75 s of the upload after its first message.
    const int delay = QRandomGenerator::global()->bounded(3500);
    // Fifteen messages 0.25 s apart put the last one 3.5 s after the first; a delay of at most
    // 3499 ms stays just short of it.
    QTest::qWait(delay);
    ::kill(pid_t(kvc.processId()), signal);
    QVERIFY(kvc.waitForFinished(10000));
    QTest::qWait(100);
    devices.collect();
    const QString err = QString::fromUtf8(kvc.readAllStandardError());
    const QString out = QString::fromUtf8(kvc.readAllStandardOutput());
    const QString context = QStringLiteral("signal after %1 ms\n%2").arg(delay).arg(err);
    // kvc must exit by itself with the status; a process killed by the signal would be reported as
    // CrashExit.
    QCOMPARE(kvc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kvc.exitCode(), status);

    // Every device has all of its sequence or nothing, and stderr says which.
    QStringList programmed;
    QStringList notProgrammed;
    for (int id : {2, 3, 4}) {
        const QStringList &got = devices.received[id];
        if (got.isEmpty()) {
            notProgrammed << QString::number(id);
            QVERIFY2(!out.contains(QStringLiteral("\n%1: ").arg(id)), qPrintable(context));
        } else {
            QCOMPARE(got, id == 3 ? WholeReceive : WholeSequence);
            programmed << QString::number(id);
        }
    }
    // Also guards programmed.last() below, which needs a list that is not empty.
    QVERIFY2(!programmed.isEmpty(), qPrintable(context));
    const QString none = QStringLiteral("none");
    QVERIFY2(err.startsWith(QStringLiteral("kvc upload: stopped by %1 (signal %2); the devices in "
                                           "progress were finished first.\n")
                                .arg(QString::fromLatin1(QTest::currentDataTag()))
                                .arg(signal)),
             qPrintable(context));
    QCOMPARE(stderrLine(err, "programmed"), programmed.join(", "));
    QCOMPARE(stderrLine(err, "not programmed"),
             notProgrammed.isEmpty() ? none : notProgrammed.join(", "));
    // The device completed after the request, if any, is the last programmed one.
    const QString completed = stderrLine(err, "completed after the stop was asked for");
    // The random signal may fall inside a sequence or just past its end, and the test cannot tell
    // which, so both answers pass.
    QVERIFY2(completed == none || completed == programmed.last(), qPrintable(context));
    QVERIFY(!err.contains("incomplete"));
    // A signal during device 4 leaves nothing undone: the success line is still printed, though
    // the exit status remains that of the signal.
    QCOMPARE(out.contains("Uploaded... OK."), notProgrammed.isEmpty());
}

void TestUploadStop::secondInterruptStopsAtOnce()
{
    Devices devices;
    QVERIFY(devices.listen({2, 3, 4}));
    QProcess kvc;
    start(kvc, {"upload", "--network", Prefix, "three.kvc"});
    QVERIFY(devices.waitFor(2, 1));
    ::kill(pid_t(kvc.processId()), SIGINT);
    // Shows that sending went on after the first SIGINT. It also keeps the two apart: ordinary
    // signals do not queue, so a second one sent while the first is pending would be merged into
    // it.
    QVERIFY(devices.waitFor(2, 2));
    ::kill(pid_t(kvc.processId()), SIGINT);
    QVERIFY(kvc.waitForFinished(10000));
    QTest::qWait(300);
    devices.collect();
    const QString err = QString::fromUtf8(kvc.readAllStandardError());
    QCOMPARE(kvc.exitCode(), 130);
    // Cut short: device 2 never got "/endprog", and the others nothing.
    const QStringList &got = devices.received[2];
    // One more message may slip out before the second signal acts, so the count is a range and the
    // content is compared with the same-sized beginning of the full sequence.
    QVERIFY2(got.size() >= 2 && got.size() < 5, qPrintable(got.join(' ')));
    QCOMPARE(got, WholeSequence.mid(0, got.size()));
    QVERIFY(devices.received[3].isEmpty());
    QVERIFY(devices.received[4].isEmpty());
    QCOMPARE(err, QStringLiteral(
                      "kvc upload: stopped at once by a second SIGINT, after SIGINT (signal 2).\n"
                      "programmed: none\n"
                      "completed after the stop was asked for: 2\n"
                      "left incomplete, without \"/endprog\": 2\n"
                      "not programmed: 3, 4\n"));
}

void TestUploadStop::closedOutputFinishesTheDeviceInProgress()
{
    Devices devices;
    QVERIFY(devices.listen({2, 3, 4}));
    // kvc upload ... | head -n 11: head goes away once it has read the line
    // of device 3, that is while device 3 is being programmed.
    QProcess kvc;
    QProcess head;
    // Has to be set before either process starts, as it decides how their pipes are opened.
    kvc.setStandardOutputProcess(&head);
    // Eleven lines: five up to the blank line after "Uploading...", four for device 2, a blank
    // one, then the heading of device 3.
    head.start(QStringLiteral("head"), {"-n", "11"});
    QVERIFY(head.waitForStarted());
    start(kvc, {"upload", "--network", Prefix, "three.kvc"});
    QVERIFY(head.waitForFinished(10000));
    QVERIFY(kvc.waitForFinished(10000));
    // The text ends in a newline, so the last field is empty and -2 yields the last full line with
    // its newline.
    QCOMPARE(QString::fromUtf8(head.readAllStandardOutput()).section('\n', -2),
             QStringLiteral("3: 127.0.2.3\n"));
    QTest::qWait(100);
    devices.collect();
    QCOMPARE(kvc.exitStatus(), QProcess::NormalExit);
    // Status 2, not 141: losing the reader is reported as a failed write, unlike a SIGPIPE sent
    // from outside.
    QCOMPARE(kvc.exitCode(), 2);
    QCOMPARE(devices.received[2], WholeSequence);
    QCOMPARE(devices.received[3], WholeReceive);
    QVERIFY(devices.received[4].isEmpty());
    const QString err = QString::fromUtf8(kvc.readAllStandardError());
    QVERIFY2(err.startsWith("kvc upload: stopped by the loss of standard output; the devices in "
                            "progress were finished first.\n"
                            "programmed: 2, 3\n"
                            "completed after the stop was asked for: 3\n"
                            "not programmed: 4\n"),
             qPrintable(err));
    QVERIFY(err.contains("kvc: writing standard output failed: Broken pipe\n"));
}

void TestUploadStop::parallelProgramsEveryDeviceAtOnce()
{
    // Twenty devices of five messages each, into the device simulator on
    // 127.0.0.2-21: 1.25 s together, where one after the other they take 25 s.
    QByteArray text;
    // One "->" and one "<-" line per device make two middle messages. Device 2 names 3 as its
    // partner, since the others name 2 and it should not name itself.
    for (int id = 2; id <= 21; ++id) {
        text += QByteArray::number(id) + "->t1:" + QByteArray::number(id == 2 ? 3 : 2) + "\n";
        text += QByteArray::number(id) + "<-ax:" + QByteArray::number(id == 2 ? 3 : 2) + "@Vol\n";
    }
    QFile file(dir.filePath(QStringLiteral("twenty.kvc")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    ListenProcess devices;
    // start() returns only after the simulator has bound its addresses, so no early message is
    // lost.
    QVERIFY(devices.start({"--count", "20", "--timeout", "20", "127.0.0.2-21"}));
    QProcess kvc;
    QElapsedTimer clock;
    clock.start();
    start(kvc, {"upload", "--parallel", "--network", "127.0.0.", "twenty.kvc"});
    QVERIFY(kvc.waitForFinished(20000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(kvc.exitCode(), 0);
    // The limit lies well between 1.25 s and 25 s: a slow machine passes, an upload of one device
    // after the other does not.
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    // Every sequence whole and in order, and no two messages to one device
    // less than 0.25 s apart: the simulator would count each as a fault.
    QCOMPARE(devices.finish(), 0);
    QCOMPARE(devices.err, QString());
    const QStringList seen = devices.lines();
    QVERIFY2(seen.contains("Devices programmed: 20, complete sequences: 20, faults: 0."),
             qPrintable(seen.join('\n')));
    QProcess check;
    start(check, {"check", "--tables", "twenty.kvc"});
    QVERIFY(check.waitForFinished(10000));
    const QStringList checked =
        QString::fromUtf8(check.readAllStandardOutput()).trimmed().split('\n');
    // The simulator's closing three lines, built from received messages, must equal those `check
    // --tables` derives from the file.
    QCOMPARE(seen.mid(seen.size() - 3), checked.mid(checked.size() - 3));

    // The console: the same blocks as the sequential upload writes, each whole.
    QProcess plan;
    start(plan, {"plan", "--network", "127.0.0.", "twenty.kvc"});
    QVERIFY(plan.waitForFinished(10000));
    const QString planned =
        QString::fromUtf8(plan.readAllStandardOutput()).section("datagrams:\n", 0, 0);
    const QString out = QString::fromUtf8(kvc.readAllStandardOutput());
    QCOMPARE(QString::fromUtf8(kvc.readAllStandardError()), QString());
    QStringList plannedBlocks = planned.split("\n\n");
    QStringList blocks = out.split("\n\n");
    // Parallel devices may print in any order, so the blocks are compared sorted. Count, first and
    // last block are checked beforehand, because sorting loses their positions.
    QCOMPARE(blocks.size(), plannedBlocks.size());
    QCOMPARE(blocks.first(), plannedBlocks.first());
    QCOMPARE(blocks.last(), plannedBlocks.last());
    std::sort(plannedBlocks.begin(), plannedBlocks.end());
    std::sort(blocks.begin(), blocks.end());
    QCOMPARE(blocks, plannedBlocks);
}

void TestUploadStop::helpExplainsEveryStatus()
{
    QProcess kvc;
    start(kvc, {"--help"});
    QVERIFY(kvc.waitForFinished(10000));
    const QString help = QString::fromUtf8(kvc.readAllStandardOutput());
    // The newline put in front lets "\n  0 " match even when status 0 directly follows the
    // heading.
    const QString upload = QLatin1Char('\n')
                           + help.section(QStringLiteral("Exit status of upload:\n"), 1);
    for (const char *status : {"\n  0 ", "\n  1 ", "\n  2 ", "129, 130, 143"})
        QVERIFY2(upload.contains(QLatin1String(status)), status);
    QVERIFY(upload.contains("skipped"));
    QVERIFY(upload.contains("second SIGINT"));
    QVERIFY(help.contains("upload [--parallel] [--device LIST] [--no-wait] --network PREFIX FILE"));
    QVERIFY(upload.contains("--no-wait"));
}

void TestUploadStop::progressOnATerminal()
{
    // Standard error on a terminal of the test's own: one line that rewrites
    // itself after every message and is gone at the end; standard output is
    // the console text alone.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    // Both calls must succeed before the other end of the terminal can be opened.
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    // Held open so that what kvc wrote stays readable after it ends.
    const int held = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(held >= 0);

    Devices devices;
    QVERIFY(devices.listen({5}));
    QFile file(dir.filePath(QStringLiteral("five.kvc")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A single line gives four messages, hence "of 4" in the progress texts below.
    file.write("5<-t1:2@Play\n");
    file.close();
    QProcess kvc;
    kvc.setStandardErrorFile(slave);
    start(kvc, {"upload", "--network", Prefix, "five.kvc"});
    QVERIFY(kvc.waitForFinished(10000));
    QCOMPARE(kvc.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(kvc.readAllStandardOutput()),
             QStringLiteral("Parsing...\nVerified... OK.\n\nUploading...\n\n5: 127.0.2.5\n"
                            "receive: {5: [[0, 2, 0, 255, 255]]}\nreceive: [0, 2, 0, 255, 255]\n"
                            "\nUploaded... OK.\n"));

    QByteArray terminal;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // With the other end held open, a read of the drained terminal would block; O_NONBLOCK makes
    // it return -1 and end the loop.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        terminal.append(buffer, int(n));
    ::close(held);
    ::close(master);
    // Carriage return, then the ANSI sequence that erases to the end of the line.
    const QByteArray erase = "\r\x1b[K";
    QVERIFY2(terminal.endsWith(erase), terminal.constData());
    for (const char *line :
         {"Device 1 of 1, message 1 of 4, 0:01 left", "Device 1 of 1, message 2 of 4, 0:01 left",
          "Device 1 of 1, message 4 of 4, 0:01 left"}) {
        // The erase after each text removes what a longer earlier one left behind.
        QVERIFY2(terminal.contains("\r" + QByteArray(line) + "\x1b[K"), line);
    }
    QVERIFY(!terminal.contains('\n'));
}

// A core application is enough: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestUploadStop)
#include "tst_upload_stop.moc"
