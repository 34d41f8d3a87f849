/*
 * Tries the file locks on real folders below a temporary home, and both kinds of upload on
 * scripted locks and a sender that only writes down what it is given. In the upload tests locks
 * and sender write into one list, so the order of takes, messages and releases can be read from
 * it. No time really passes there: pauses are logged, or a clock variable is moved. The lock
 * folder is found through environment variables, so these must be set before a FileDeviceLocks is
 * made; init() does that for every test and cleanup() puts the old values back.
 */
#include "devicelock.h"
#include "parallel.h"
#include "runner.h"
#include "verifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The device locks: the folder they live in and what it must be, the lock
// files between holders and after a kill, and how the sequential and the
// parallel upload wait for a device that another upload holds.

namespace {

// Locks that are busy for a number of tries, as another upload would hold
// them, and that log every take, try and release into the upload's log.
class ScriptedLocks : public kvc::DeviceLocks
{
public:
    // Keeps a reference, so the log must outlive the locks.
    explicit ScriptedLocks(QStringList &log) : log(log) {}

    // The unguarded address is looked at first, then the busy count; what is left is taken. With
    // busyFor at 2, tries 1 and 2 are Busy and try 3 is Taken. The detail is written without a
    // check, so the caller must pass a string.
    Attempt tryTake(const QString &address, QString *detail) override
    {
        // Counted before it is compared, so the first try is number 1 and a count of 0 in busyFor
        // means free.
        ++tries[address];
        if (unguarded == address) {
            *detail = QStringLiteral("no room");
            log << QStringLiteral("unguarded ") + address;
            return Attempt::Unguarded;
        }
        // count() comes first so that asking for an unlisted address adds no entry to busyFor.
        if (busyFor.count(address) != 0 && tries[address] <= busyFor[address]) {
            *detail = holder ? holder(tries[address]) : QStringLiteral("kvc upload, process 77");
            log << QStringLiteral("busy ") + address;
            if (onBusy)
                onBusy(tries[address]);
            // onBusy has run by now, so a stop it asks for is already set when the upload gets
            // this answer.
            return Attempt::Busy;
        }
        log << QStringLiteral("take ") + address;
        held.insert(address);
        return Attempt::Taken;
    }
    // Logs a release only for an address that was held. Letting go of an unguarded one leaves no
    // line, which the test of the lock's length counts on.
    void release(const QString &address) override
    {
        if (held.erase(address) != 0)
            log << QStringLiteral("release ") + address;
    }

    std::map<QString, int> busyFor; // address -> tries that find it busy
    std::map<QString, int> tries;
    QString unguarded;
    std::function<QString(int)> holder; // who holds it, by try
    std::function<void(int)> onBusy;    // told every busy try
    // Empty at the end of an upload means that no lock was left behind.
    std::set<QString> held;

private:
    QStringList &log;
};

// The sequential upload's window and network in one log, as in tst_runner.
struct Sequential {
    QStringList log;
    // stop feeds the `stopped` hook and askToStop the `stopRequested` hook. Both are read anew at
    // each call, so a test can set them in the middle of an upload.
    bool stop = false;
    bool askToStop = false;
    std::vector<kvc::DeviceReport> reports; // every state but Programming

    // The hooks hold a pointer to this object, which must stay where it is until the upload is
    // over.
    kvc::UploadHooks hooks(kvc::DeviceLocks *locks)
    {
        kvc::UploadHooks hooks;
        hooks.prefix = [] { return QStringLiteral("127.0.0."); };
        hooks.write = [](const QString &) {};
        hooks.scroll = [] {};
        // Returns at once. Otherwise a wait of many tries at 0.05 s each would really be waited
        // out.
        hooks.pause = [this](double seconds) {
            log << QStringLiteral("pause ") + QString::number(seconds);
        };
        hooks.processEvents = [this] { log << QStringLiteral("events"); };
        hooks.stopped = [this] { return stop; };
        hooks.stopRequested = [this] { return askToStop; };
        hooks.device = [this](const kvc::DeviceReport &report) {
            if (report.state != kvc::DeviceReport::State::Programming)
                reports.push_back(report);
        };
        hooks.locks = locks;
        return hooks;
    }
};

// A network that logs every message with its address, and the time of a
// clock the test moves.
class LogSender : public kvc::OscSender
{
public:
    // The clock is a pointer so that each message reads the time of its own sending. Without one
    // the lines carry no time, as the sequential tests expect.
    LogSender(QStringList &log, const double *clock = nullptr) : log(log), clock(clock) {}
    // The client refers back to this sender for log and clock, so the sender must outlive it. The
    // port plays no part.
    std::unique_ptr<kvc::OscClient> client(const QString &address, int, QString *) override
    {
        return std::make_unique<Client>(*this, address);
    }

private:
    class Client : public kvc::OscClient
    {
    public:
        Client(LogSender &owner, const QString &address) : owner(owner), address(address) {}
        // Sending succeeds every time here, so no device in these tests fails because of the
        // network. Just the path is logged, not the arguments.
        bool send(const kvc::OscMessage &message, QString *) override
        {
            QString line = QStringLiteral("send ") + address + QLatin1Char(' ')
                           + QString::fromLatin1(message.path);
            // Two decimals hide the rounding of the summed times: a hair under 100.6 still reads
            // "at 100.60".
            if (owner.clock)
                line += QStringLiteral(" at ") + QString::number(*owner.clock, 'f', 2);
            owner.log << line;
            return true;
        }

    private:
        LogSender &owner;
        QString address;
    };
    QStringList &log;
    const double *clock;
};

// Devices 2, 3 and 4 with four messages each.
const QString ThreeDevices = QStringLiteral("2->t1:3\n3->t1:2\n4->t1:2\n");

// The lines of `log` from `first` up to and including `last`.
QStringList between(const QStringList &log, const QString &first, const QString &last)
{
    const int start = log.indexOf(first);
    // Searched from the first line on, so an earlier match of `last` is not picked up.
    const int end = log.indexOf(last, start);
    // The list returned names the line that was not found, so that it can be seen in a failed
    // comparison.
    if (start < 0 || end < 0)
        return {QStringLiteral("missing: ") + (start < 0 ? first : last)};
    return log.mid(start, end - start + 1);
}

// chmod follows because the umask cuts down the mode of a new folder: with 022, a wanted 0777
// would come out as 0755. A folder that exists already just gets the mode. A failed check leaves
// this helper, not the test that called it.
void makeFolder(const QString &path, mode_t mode)
{
    QVERIFY(QDir().mkpath(path));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

// lstat looks at a symlink itself and not at its target. The mask drops the file type and keeps
// the permission bits. A missing path gives 0, which equals none of the modes expected here.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

class TestDeviceLock : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around every test function and every data row, so each row
    // of lockFolder starts with an empty home.
    void init();
    void cleanup();

    void lockFolder_data();
    void lockFolder();
    void noFolderAtAll();
    void busyNamesTheHolder();
    void killedHolderLetsGoAtOnce();
    void symlinkedLockFileIsNotFollowed();

    void sequentialWaitsForTheDevice_data();
    void sequentialWaitsForTheDevice();
    void sequentialHoldsTheLockToTheLastPause();
    void parallelGoesOnWithTheOthers();
    void parallelStopLeavesTheWaitingDeviceOut();

private:
    std::unique_ptr<QTemporaryDir> home;
    QByteArray savedRuntime;
    QByteArray savedState;
};

void TestDeviceLock::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // Read before the variables are overwritten below, as cleanup() needs the old values.
    savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(home->filePath("state")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home->filePath("run")));
    // The runtime folder has to exist, since a missing one sends the locks to the state folder.
    // The state folder is left for the locks to make.
    makeFolder(home->filePath("run"), 0700);
}

void TestDeviceLock::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("XDG_STATE_HOME", savedState);
    // Deletes the temporary folder with all that the test put there.
    home.reset();
}

void TestDeviceLock::lockFolder_data()
{
    // How the runtime folder's "korvane-configurator" is found, and where the
    // locks then go: "run" for the runtime folder, "state" for the state
    // folder's "locks".
    QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR, relative to home
    QTest::addColumn<QString>("found");   // what is there before
    QTest::addColumn<QString>("expected");

    QTest::newRow("runtime folder, made") << "run"
                                          << "nothing"
                                          << "run";
    // Others may read this folder but not write to it, so it is used; lockFolder() expects its
    // mode to be 0700 afterwards.
    QTest::newRow("runtime folder, 0755 of the user's own") << "run"
                                                            << "0755"
                                                            << "run";
    QTest::newRow("no runtime folder named") << ""
                                             << "nothing"
                                             << "state";
    QTest::newRow("relative runtime folder") << "relative"
                                             << "nothing"
                                             << "state";
    // The named runtime folder is not there at all, unlike the first row, where just the folder
    // inside it is missing.
    QTest::newRow("runtime folder missing") << "missing"
                                            << "nothing"
                                            << "state";
    QTest::newRow("symlink where the folder should be") << "run"
                                                        << "symlink"
                                                        << "state";
    QTest::newRow("folder others can write to") << "run"
                                                << "0777"
                                                << "state";
    // Write permission for the group is enough to refuse the folder, even with others shut out.
    QTest::newRow("folder of the group's writing") << "run"
                                                   << "0770"
                                                   << "state";
    QTest::newRow("plain file where the folder should be") << "run"
                                                           << "file"
                                                           << "state";
    // Giving a folder to another user takes root, so for other users this row does not exist.
    if (::geteuid() == 0)
        QTest::newRow("another user's folder") << "run"
                                               << "other user"
                                               << "state";
}

void TestDeviceLock::lockFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, found);
    QFETCH(QString, expected);
    const QString own = home->filePath("run/korvane-configurator");
    const QString elsewhere = home->filePath("elsewhere");
    // The symlink's target is the user's own and 0700, so it would pass as a folder itself. The
    // link is then the one reason left for refusing it.
    makeFolder(elsewhere, 0700);
    // init() has already set the variable, so the row without a runtime folder must remove it and
    // not just leave it alone. The relative row sets a bare "run".
    if (runtime == QLatin1String("relative"))
        qputenv("XDG_RUNTIME_DIR", "run");
    else if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home->filePath(runtime)));

    // "nothing" matches no branch, which leaves the folder for the locks to make.
    if (found == QLatin1String("0755"))
        makeFolder(own, 0755);
    else if (found == QLatin1String("0777"))
        makeFolder(own, 0777);
    else if (found == QLatin1String("0770"))
        makeFolder(own, 0770);
    else if (found == QLatin1String("symlink"))
        QVERIFY(QFile::link(elsewhere, own));
    else if (found == QLatin1String("file"))
        QVERIFY(QFile(own).open(QIODevice::WriteOnly));
    else if (found == QLatin1String("other user")) {
        // The mode is right before the folder is given away, so the owner alone is what is wrong
        // with it.
        makeFolder(own, 0700);
        QVERIFY(::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0);
    }

    kvc::FileDeviceLocks locks(QStringLiteral("kvc upload"));
    // The state folder has a further "locks" level that the runtime folder lacks.
    const QString folder = expected == QLatin1String("run")
                               ? own
                               : home->filePath("state/korvane-configurator/locks");
    QCOMPARE(locks.folder(), folder);
    QVERIFY(locks.problem().isEmpty());
    // Holds for a folder that was just made and for one found with 0755 alike.
    QCOMPARE(modeOf(folder), mode_t(0700));
    QString detail;
    QCOMPARE(locks.tryTake(QStringLiteral("127.0.0.7"), &detail), kvc::DeviceLocks::Attempt::Taken);
    QVERIFY(QFileInfo(folder + "/device-127.0.0.7.lock").isFile());
    QCOMPARE(modeOf(folder + "/device-127.0.0.7.lock"), mode_t(0600));
    // Nothing was put into a folder that was not trusted.
    QVERIFY(QDir(elsewhere).isEmpty());
    // Falling back must also leave the refused folder untouched. In the symlink and plain file
    // rows there is no folder of its own to look into.
    if (found == QLatin1String("0777") || found == QLatin1String("0770")
        || found == QLatin1String("other user"))
        QVERIFY(QDir(own).isEmpty());
}

void TestDeviceLock::noFolderAtAll()
{
    // Neither folder can be trusted: the upload goes unguarded and says why.
    qunsetenv("XDG_RUNTIME_DIR");
    // This is the last place to go, as the runtime folder is ruled out above. Its mode of 0777
    // gets it refused.
    makeFolder(home->filePath("state/korvane-configurator/locks"), 0777);
    kvc::FileDeviceLocks locks(QStringLiteral("kvc upload"));
    QVERIFY(locks.folder().isEmpty());
    QCOMPARE(locks.problem(), QStringLiteral("'%1' is writable by others")
                                  .arg(home->filePath("state/korvane-configurator/locks")));
    QString detail;
    // A try without a folder still answers, with Unguarded and the reason, so an upload is not
    // kept waiting for a lock it cannot get.
    QCOMPARE(locks.tryTake(QStringLiteral("127.0.0.7"), &detail),
             kvc::DeviceLocks::Attempt::Unguarded);
    QCOMPARE(detail, locks.problem());
}

void TestDeviceLock::busyNamesTheHolder()
{
    // Two holders in one process lock each other out as two processes do:
    // flock belongs to the open file.
    auto first = std::make_unique<kvc::FileDeviceLocks>(QStringLiteral("kvc upload"));
    // Both holders have the same process number here, so the differing labels are what tells them
    // apart in the detail.
    kvc::FileDeviceLocks second(QStringLiteral("korvane-configurator"));
    const QString address = QStringLiteral("127.0.0.9");
    QString detail;
    QCOMPARE(first->tryTake(address, &detail), kvc::DeviceLocks::Attempt::Taken);
    // Taking an address again that one already holds is Taken, not Busy. Takes are not counted:
    // the single release further down frees it after both.
    QCOMPARE(first->tryTake(address, &detail), kvc::DeviceLocks::Attempt::Taken);
    QCOMPARE(second.tryTake(address, &detail), kvc::DeviceLocks::Attempt::Busy);
    QCOMPARE(detail, QStringLiteral("kvc upload, process %1").arg(::getpid()));
    QCOMPARE(kvc::busyText(address, detail),
             QStringLiteral("another upload is programming 127.0.0.9 (kvc upload, process %1)")
                 .arg(::getpid()));
    // Another device is free all the same.
    QCOMPARE(second.tryTake(QStringLiteral("127.0.0.10"), &detail),
             kvc::DeviceLocks::Attempt::Taken);

    // The roles now change: `first` finds the address busy and must read the label of `second`,
    // not its own from before.
    first->release(address);
    QCOMPARE(second.tryTake(address, &detail), kvc::DeviceLocks::Attempt::Taken);
    QCOMPARE(first->tryTake(address, &detail), kvc::DeviceLocks::Attempt::Busy);
    QCOMPARE(detail, QStringLiteral("korvane-configurator, process %1").arg(::getpid()));
    // Going, a holder lets go of everything it held.
    second.release(address);
    kvc::FileDeviceLocks third(QStringLiteral("kvc upload"));
    QCOMPARE(third.tryTake(QStringLiteral("127.0.0.10"), &detail), kvc::DeviceLocks::Attempt::Busy);
}

void TestDeviceLock::killedHolderLetsGoAtOnce()
{
    // The child sends one byte once it has tried for the lock. Without it the parent could try
    // first and find the address free.
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child stays in this block until it is killed and so does not run on into the other
    // tests. No destructor runs either: it is the system closing the file that frees the lock.
    if (child == 0) {
        kvc::FileDeviceLocks locks(QStringLiteral("kvc upload"));
        QString detail;
        // The answer goes to the parent, so that a failure is reported there and not in the forked
        // copy of the test.
        const char taken = locks.tryTake(QStringLiteral("127.0.0.11"), &detail)
                                   == kvc::DeviceLocks::Attempt::Taken
                               ? 'y'
                               : 'n';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // With the parent's own writing end closed, read() returns 0 instead of waiting for ever if
    // the child ends without sending its byte.
    char taken = 0;
    QCOMPARE(::read(ready[0], &taken, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(taken, 'y');
    kvc::FileDeviceLocks locks(QStringLiteral("korvane-configurator"));
    QString detail;
    QCOMPARE(locks.tryTake(QStringLiteral("127.0.0.11"), &detail), kvc::DeviceLocks::Attempt::Busy);
    // The detail must name the child's process, so who holds the lock has to be known outside the
    // holder's own process.
    QCOMPARE(detail, QStringLiteral("kvc upload, process %1").arg(child));
    ::kill(child, SIGKILL);
    // Waiting for the child's end comes before the next try: by then its files are closed, so the
    // take below cannot come too early. It also clears the ended child away.
    QCOMPARE(::waitpid(child, nullptr, 0), child);
    // Free at once: no stale lock to clear by hand.
    QCOMPARE(locks.tryTake(QStringLiteral("127.0.0.11"), &detail),
             kvc::DeviceLocks::Attempt::Taken);
}

void TestDeviceLock::symlinkedLockFileIsNotFollowed()
{
    kvc::FileDeviceLocks locks(QStringLiteral("kvc upload"));
    const QString target = home->filePath("target");
    // The link stands exactly where the lock file would go and its target does not exist, so
    // following it would create that target.
    QVERIFY(QFile::link(target, kvc::deviceLockPath(locks.folder(), QStringLiteral("127.0.0.12"))));
    QString detail;
    // Unguarded and not Busy: a link does not go away by waiting, and the upload would otherwise
    // wait for it.
    QCOMPARE(locks.tryTake(QStringLiteral("127.0.0.12"), &detail),
             kvc::DeviceLocks::Attempt::Unguarded);
    // The system's text for ELOOP, the error for opening a symlink that must not be followed.
    QVERIFY2(detail.contains(QStringLiteral("Too many levels of symbolic links")),
             qPrintable(detail));
    QVERIFY(!QFileInfo::exists(target));
}

void TestDeviceLock::sequentialWaitsForTheDevice_data()
{
    QTest::addColumn<QString>("busyAddress");
    QTest::addColumn<int>("busyTries");
    QTest::addColumn<int>("stopAfter");   // busy tries before a stop request, 0: none
    QTest::addColumn<bool>("stopAtOnce"); // `stopped` instead of `stopRequested`
    QTest::addColumn<bool>("holderChanges");
    QTest::addColumn<QList<int>>("programmed");
    QTest::addColumn<QList<int>>("notBegun");
    // One report for each holder that is named, not one for each try: five busy tries with one
    // holder give 1.
    QTest::addColumn<int>("busyReports");

    QTest::newRow("first device held")
        << "127.0.0.2" << 2 << 0 << false << false << QList<int>{2, 3, 4} << QList<int>{} << 1;
    QTest::newRow("middle device held")
        << "127.0.0.3" << 5 << 0 << false << false << QList<int>{2, 3, 4} << QList<int>{} << 1;
    // Tries 1 and 2 name process 77, try 3 names nobody and try 4 names process 78. That makes two
    // reports, as the nameless try counts for none.
    QTest::newRow("another upload takes over")
        << "127.0.0.3" << 4 << 0 << false << true << QList<int>{2, 3, 4} << QList<int>{} << 2;
    // 1000 tries are far more than the test reaches, so the stop ends the wait. Device 2 is done
    // by then; 3 and 4 have not begun.
    QTest::newRow("stop asked while waiting")
        << "127.0.0.3" << 1000 << 3 << false << false << QList<int>{2} << QList<int>{3, 4} << 1;
    QTest::newRow("stopped at once while waiting")
        << "127.0.0.3" << 1000 << 3 << true << false << QList<int>{2} << QList<int>{3, 4} << 1;
    // The stop comes at the first try for the first device, so nothing at all is programmed.
    QTest::newRow("first device held, stop")
        << "127.0.0.2" << 1000 << 1 << false << false << QList<int>{} << QList<int>{2, 3, 4} << 1;
}

void TestDeviceLock::sequentialWaitsForTheDevice()
{
    QFETCH(QString, busyAddress);
    QFETCH(int, busyTries);
    QFETCH(int, stopAfter);
    QFETCH(bool, stopAtOnce);
    QFETCH(bool, holderChanges);
    QFETCH(QList<int>, programmed);
    QFETCH(QList<int>, notBegun);
    QFETCH(int, busyReports);

    const kvc::Verification v = kvc::verifyText(ThreeDevices);
    Sequential upload;
    ScriptedLocks locks(upload.log);
    locks.busyFor[busyAddress] = busyTries;
    // A holder caught letting go names nobody, which is not a new holder.
    if (holderChanges) {
        locks.holder = [](int attempt) {
            return attempt <= 2   ? QStringLiteral("kvc upload, process 77")
                   : attempt == 3 ? QString()
                                  : QStringLiteral("korvane-configurator, process 78");
        };
    }
    // Tries start at 1, so a stopAfter of 0 matches none of them and no stop is asked for.
    locks.onBusy = [&](int attempt) {
        if (attempt == stopAfter)
            (stopAtOnce ? upload.stop : upload.askToStop) = true;
    };
    LogSender sender(upload.log);
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          upload.hooks(&locks));

    QCOMPARE(QList<int>(outcome.programmed.begin(), outcome.programmed.end()), programmed);
    QCOMPARE(QList<int>(outcome.notBegun.begin(), outcome.notBegun.end()), notBegun);
    // Both ways of stopping must be reported as stopped, the request and the stop at once.
    QCOMPARE(outcome.stopped, stopAfter > 0);
    // A device that was waiting has had no message yet, so a stop makes it one that has not begun,
    // not an incomplete one.
    QVERIFY(outcome.incomplete.empty());
    // Every wait: a try, the pause of LockPollSeconds, the window's events;
    // nothing goes to the device until its lock is taken.
    const int tries = stopAfter > 0 ? stopAfter : busyTries;
    QStringList wait;
    for (int i = 0; i < tries; ++i)
        wait << "busy " + busyAddress << "pause 0.05"
             << "events";
    const int firstTry = upload.log.indexOf("busy " + busyAddress);
    QVERIFY(firstTry >= 0);
    // The slice must match line by line, so a message or a release in between would fail here.
    QCOMPARE(upload.log.mid(firstTry, wait.size()), wait);
    if (stopAfter == 0) {
        // The take follows the last round directly, and the first message follows the take.
        QCOMPARE(upload.log.at(firstTry + wait.size()), "take " + busyAddress);
        QCOMPARE(upload.log.at(firstTry + wait.size() + 1), "send " + busyAddress + " /initprog");
    } else {
        // After a stop no further try may take the device, and no message may have gone to it.
        QVERIFY(!upload.log.contains("take " + busyAddress));
        QVERIFY(upload.log.filter("send " + busyAddress).isEmpty());
        QVERIFY(locks.held.empty());
    }
    // Before the wait, the device before it was let go.
    if (busyAddress != QLatin1String("127.0.0.2"))
        QCOMPARE(upload.log.at(firstTry - 1), QStringLiteral("release 127.0.0.2"));

    std::vector<kvc::DeviceReport> busy;
    for (const kvc::DeviceReport &report : upload.reports) {
        if (report.state == kvc::DeviceReport::State::Busy)
            busy.push_back(report);
    }
    // Must stand before the lines below, as front() needs at least one report.
    QCOMPARE(int(busy.size()), busyReports);
    QCOMPARE(busy.front().id, busyAddress.section('.', 3).toInt());
    QCOMPARE(busy.front().messages, 4);
    QCOMPARE(busy.front().reason,
             QStringLiteral("another upload is programming %1 (kvc upload, process 77)")
                 .arg(busyAddress));
    if (holderChanges)
        QCOMPARE(busy.back().reason,
                 QStringLiteral(
                     "another upload is programming %1 (korvane-configurator, process 78)")
                     .arg(busyAddress));
}

void TestDeviceLock::sequentialHoldsTheLockToTheLastPause()
{
    // Each device's lock from before its "/initprog" to after the pause
    // that follows its "/endprog", so that another upload's "/initprog"
    // keeps the pace; and one device's lock at a time.
    const kvc::Verification v = kvc::verifyText(ThreeDevices + QStringLiteral("300->t1:2\n"));
    Sequential upload;
    ScriptedLocks locks(upload.log);
    // Device 4 gets no lock but is programmed like the others; the log shows "unguarded" for it
    // and no release.
    locks.unguarded = QStringLiteral("127.0.0.4");
    LogSender sender(upload.log);
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          upload.hooks(&locks));
    // Device 300 is in the configuration but is not programmed, and the lock lines below do not
    // mention it: a device left out takes no lock.
    QCOMPARE(outcome.programmed, (std::vector<int>{2, 3, 4}));
    const QStringList lockLines = upload.log.filter(
        QRegularExpression("^(take|release|unguarded) "));
    // Each release stands before the next take, so two locks are not held together.
    QCOMPARE(lockLines, (QStringList{"take 127.0.0.2", "release 127.0.0.2", "take 127.0.0.3",
                                     "release 127.0.0.3", "unguarded 127.0.0.4"}));
    for (const QString address : {"127.0.0.2", "127.0.0.3"}) {
        // From here on `held` is what happened while the lock was held, with the take at 0 and the
        // release at the end.
        const QStringList held = between(upload.log, "take " + QString(address),
                                         "release " + QString(address));
        QCOMPARE(held.at(1), "send " + QString(address) + " /initprog");
        const int endprog = held.indexOf("send " + QString(address) + " /endprog");
        QVERIFY(endprog > 0);
        // Found inside the slice, the pause after "/endprog" lies before the release.
        QVERIFY(held.indexOf("pause 0.25", endprog) > endprog);
        // The lookahead lets through messages to other addresses, of which there must be none. The
        // address is escaped because its dots would otherwise match any character.
        QVERIFY(
            held.filter(QRegularExpression("^send (?!" + QRegularExpression::escape(address) + ")"))
                .isEmpty());
    }
}

void TestDeviceLock::parallelGoesOnWithTheOthers()
{
    // Device 3 is another upload's until 0.6 s: devices 2 and 4 begin at
    // once, device 3 once free, and the console reads as without the wait.
    const kvc::Verification v = kvc::verifyText(ThreeDevices);
    QStringList log;
    double time = 100.0;
    ScriptedLocks locks(log);
    // More tries than the test makes: it is the clock in waitUntil that frees the device, not the
    // count.
    locks.busyFor[QStringLiteral("127.0.0.3")] = 1000;
    LogSender sender(log, &time);
    // One script for two runs, with locks and without, so that the consoles can be compared.
    const auto run = [&](kvc::DeviceLocks *with, QString &console,
                         std::vector<kvc::DeviceReport> &reports) {
        kvc::ParallelHooks hooks;
        hooks.prefix = QStringLiteral("127.0.0.");
        hooks.write = [&console](const QString &text) { console += text; };
        // The time stands still except in waitUntil, so messages sent in one go carry the same
        // time.
        hooks.now = [&time] { return time; };
        hooks.spinBelow = 0.0;
        hooks.waitUntil = [&](double deadline) {
            // Jumps to the deadline without waiting. The limit below lies between the tries at
            // 100.55 and 100.60, so rounding cannot shift the try that succeeds. A count of 0 then
            // lets the next try take the lock.
            time = deadline;
            // Free from 0.6 s on (the tries' clock adds 0.05 s at a time).
            if (time >= 100.58)
                locks.busyFor[QStringLiteral("127.0.0.3")] = 0;
        };
        hooks.device = [&reports](const kvc::DeviceReport &report) {
            if (report.state != kvc::DeviceReport::State::Programming)
                reports.push_back(report);
        };
        hooks.locks = with;
        return kvc::uploadDevicesParallel(v.send, v.receive, v.keylist, sender, hooks);
    };
    QString console;
    std::vector<kvc::DeviceReport> reports;
    const kvc::UploadOutcome outcome = run(&locks, console, reports);
    // In the order of finishing: device 3 began 0.6 s late and comes last.
    QCOMPARE(outcome.programmed, (std::vector<int>{2, 4, 3}));
    QVERIFY(!outcome.stopped);
    QCOMPARE(log.filter("/initprog"), (QStringList{"send 127.0.0.2 /initprog at 100.00",
                                                   "send 127.0.0.4 /initprog at 100.00",
                                                   "send 127.0.0.3 /initprog at 100.60"}));
    // Each let go once the pause after its last message is over: at 101.00
    // for the first two, whose "/endprog" went at 100.75.
    QCOMPARE(log.filter(QRegularExpression("^(take|release) ")),
             (QStringList{"take 127.0.0.2", "take 127.0.0.4", "take 127.0.0.3", "release 127.0.0.2",
                          "release 127.0.0.4", "release 127.0.0.3"}));
    // Four messages 0.25 s apart put the last one 0.75 s after the first: 100.00 gives 100.75, and
    // 100.60 gives 101.35.
    QCOMPARE(log.filter("/endprog"),
             (QStringList{"send 127.0.0.2 /endprog at 100.75", "send 127.0.0.4 /endprog at 100.75",
                          "send 127.0.0.3 /endprog at 101.35"}));
    // The end is the pause after device 3's last message: 101.35 and 0.25 s.
    QCOMPARE(time, 101.6);
    QCOMPARE(reports.front().state, kvc::DeviceReport::State::Busy);
    QCOMPARE(reports.front().id, 3);
    QCOMPARE(reports.front().reason,
             QStringLiteral("another upload is programming 127.0.0.3 (kvc upload, process 77)"));
    // The lock was tried again and again up to 100.60, but the holder stayed the same, so there is
    // one Busy report.
    QCOMPARE(int(std::count_if(reports.begin(), reports.end(),
                               [](const kvc::DeviceReport &r) {
                                   return r.state == kvc::DeviceReport::State::Busy;
                               })),
             1);

    QString plain;
    std::vector<kvc::DeviceReport> plainReports;
    // The second run starts from the same time. It adds to the same log, so it has to come after
    // the checks on the log.
    time = 100.0;
    run(nullptr, plain, plainReports);
    // The text is the same although device 3 came last this time, so the console does not follow
    // the order of finishing.
    QCOMPARE(console, plain);
}

void TestDeviceLock::parallelStopLeavesTheWaitingDeviceOut()
{
    const kvc::Verification v = kvc::verifyText(ThreeDevices);
    QStringList log;
    double time = 100.0;
    ScriptedLocks locks(log);
    // The device is not freed in this test; the stop is what ends its wait.
    locks.busyFor[QStringLiteral("127.0.0.3")] = 1000;
    LogSender sender(log, &time);
    bool askToStop = false;
    QString console;
    kvc::ParallelHooks hooks;
    hooks.prefix = QStringLiteral("127.0.0.");
    hooks.write = [&console](const QString &text) { console += text; };
    hooks.now = [&time] { return time; };
    hooks.spinBelow = 0.0;
    hooks.waitUntil = [&](double deadline) {
        time = deadline;
        // Once set, the request stays. At 100.3 devices 2 and 4 have begun but not finished.
        askToStop = askToStop || time >= 100.3;
    };
    hooks.stopRequested = [&askToStop] { return askToStop; };
    hooks.locks = &locks;
    const kvc::UploadOutcome outcome = kvc::uploadDevicesParallel(v.send, v.receive, v.keylist,
                                                                  sender, hooks);
    QVERIFY(outcome.stopped);
    QCOMPARE(outcome.programmed, (std::vector<int>{2, 4}));
    // Both had begun before the request and are finished nevertheless, so they stand in this list
    // as well as among the programmed ones.
    QCOMPARE(outcome.finishedAfterStop, (std::vector<int>{2, 4}));
    // Device 3 had no message before the stop, so it is left out whole and not reported as
    // incomplete.
    QCOMPARE(outcome.notBegun, std::vector<int>{3});
    QVERIFY(log.filter("send 127.0.0.3").isEmpty());
    QVERIFY(locks.held.empty());
    // The device left out has no heading in the console, and it does not hold back the text of
    // device 4 behind it.
    QVERIFY(!console.contains("3: 127.0.0.3"));
    QVERIFY(console.contains("4: 127.0.0.4"));
    QVERIFY(!console.contains("Uploaded"));
}

QTEST_APPLESS_MAIN(TestDeviceLock)
#include "tst_devicelock.moc"
