/*
 * Runs the uploader against listeners on 127.0.0.x addresses and compares what arrived with
 * expected datagrams in hex. A script is verified first, then its send, receive and key lists go
 * to uploadDevices, while a hook collects the console text. One test covers a full upload; the
 * other takes away file descriptors so that one device fails and the next still succeeds. The
 * listeners must be open before the limit is lowered.
 */
#include "address.h"
#include "loopback.h"
#include "runner.h"
#include "verifier.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Lowers the limit of open files so that the next socket cannot be opened:
// the one refusal that loopback can be made to give for real.
class FileLimit
{
public:
    FileLimit() { getrlimit(RLIMIT_NOFILE, &saved); }
    // Puts the limit back even when a failed check returns from the test early; a second restore
    // only sets the same values again.
    ~FileLimit() { restore(); }

    // POSIX open returns the lowest unused descriptor, so opening and closing one tells where the
    // next would land. With the soft limit set to that number, say 9, descriptors 0 to 8 are all
    // taken and the next open fails, while those already open keep working.
    void exhaust()
    {
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        ::close(lowestFree);
        rlimit low = saved;
        // The hard limit stays as saved, so restore() can raise the soft one again without extra
        // privileges.
        low.rlim_cur = rlim_t(lowestFree);
        setrlimit(RLIMIT_NOFILE, &low);
    }
    void restore() { setrlimit(RLIMIT_NOFILE, &saved); }

private:
    rlimit saved{};
};

kvc::UploadHooks loopbackHooks(QString &console)
{
    // The console is captured by reference and must outlive the hooks. The pause does nothing, so
    // no time passes between messages.
    kvc::UploadHooks hooks;
    hooks.prefix = [] { return QStringLiteral("127.0.0."); };
    hooks.write = [&console](const QString &text) { console += text; };
    hooks.scroll = [] {};
    hooks.pause = [](double) {};
    hooks.processEvents = [] {};
    hooks.stopped = [] { return false; };
    return hooks;
}

const QString initprog = QStringLiteral("2f696e697470726f670000002c69000000000000");
const QString commit = QStringLiteral("2f636f6d6d6974002c69000000000000");
const QString endprog = QStringLiteral("2f656e6470726f67000000002c69000000000000");

} // namespace

class TestLoopback : public QObject
{
    Q_OBJECT

private slots:
    void devicesReceiveTheirSequences();
    void refusedSendIsReported();
};

void TestLoopback::devicesReceiveTheirSequences()
{
    Devices devices;
    // Devices 1 and 255 listen too, so that a message sent to them despite the skip would be seen.
    QVERIFY(devices.listen({1, 2, 3, 4, 255}));
    const kvc::Verification v = kvc::verifyText(QStringLiteral("2->t1,ax:3-5,9\n"
                                                               "4->gz:3\n"
                                                               "3<-t1:2@Play[0,127]\n"
                                                               "3<-ax:2@Vol\n"
                                                               "1->t1:2\n"
                                                               "255->t1:2\n"));
    QVERIFY(!v.error);
    QString console;
    LoopbackOnlySender sender;
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          loopbackHooks(console));
    QCOMPARE(outcome.failed, 0);
    QVERIFY(console.endsWith("\n255: skipped, device IDs are 2-254\n\nUploaded... OK.\n"));

    // The sources t1 and ax become 0 and 129, and the targets 3-5,9 become the pairs 3 5 and 9 9;
    // the unused third pair is 0 0.
    QCOMPARE(devices.received(2),
             (QStringList{initprog,
                          // "/sen" "d\0\0\0" ",iii" "iiii" "i\0\0\0" then 0 129 3 5 9 9 0 0
                          "2f73656e640000002c696969696969696900000000000000000000810000000300"
                          "00000500000009000000090000000000000000",
                          commit, endprog}));
    // Play[0,127] ends in its own range, 0 127, while Vol, which gives none, ends in 255 255.
    QCOMPARE(devices.received(3),
             (QStringList{initprog,
                          // "/rec" "eive" "\0\0\0\0" ",iii" "ii\0\0" then 0 2 0 0 127
                          "2f72656365697665000000002c696969696900000000000000000002000000000000"
                          "00000000007f",
                          // the same address and tags, then 7 2 5 255 255
                          "2f72656365697665000000002c696969696900000000000700000002000000050000"
                          "00ff000000ff",
                          commit, endprog}));
    QCOMPARE(devices.received(4),
             (QStringList{initprog,
                          // "/send" as above, then 16 0 3 3 0 0 0 0
                          "2f73656e640000002c696969696969696900000000000010000000000000000300"
                          "00000300000000000000000000000000000000",
                          commit, endprog}));
    QCOMPARE(devices.received(1), QStringList{});
    QCOMPARE(devices.received(255), QStringList{});
}

void TestLoopback::refusedSendIsReported()
{
    Devices devices;
    QVERIFY(devices.listen({2, 3}));
    const kvc::Verification v = kvc::verifyText(QStringLiteral("2->t1:3\n3<-t1:2@Play\n"));
    QVERIFY(!v.error);

    FileLimit limit;
    QString console;
    kvc::UploadHooks hooks = loopbackHooks(console);
    // Device 2's socket cannot be opened; device 3 gets the files back.
    hooks.write = [&console, &limit](const QString &text) {
        console += text;
        if (text.contains(QLatin1String(" failed: ")))
            limit.restore();
    };
    LoopbackOnlySender sender;
    // Has to follow devices.listen(), whose sockets need descriptors as well.
    limit.exhaust();
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          hooks);
    // Needed when no failure text was written, since the write hook has then not lifted the limit.
    limit.restore();

    QCOMPARE(console, QStringLiteral(
                          "\nUploading...\n"
                          "\n2: 127.0.0.2\n"
                          "2: sending /initprog 0 to 127.0.0.2:12000 failed: Too many open files\n"
                          "\n3: 127.0.0.3\n"
                          "receive: {3: [[0, 2, 0, 255, 255]]}\n"
                          "receive: [0, 2, 0, 255, 255]\n"
                          "\nUploaded with errors: 1 of 2 devices failed.\n"));
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(devices.received(2), QStringList{});
    // The four are /initprog, one /receive, /commit and /endprog.
    QCOMPARE(devices.received(3).size(), 4);
}

QTEST_GUILESS_MAIN(TestLoopback)
#include "tst_loopback.moc"
