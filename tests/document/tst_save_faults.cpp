// A save killed at any moment leaves the document wholly old or wholly new,
// and leaves no temporary or backup file beside it.
//
// A helper process saves two texts in turn, without end; the test kills it
// with SIGKILL at a random moment within its first few saves, many times,
// and looks at the document after each kill. The test is the helper's
// subreaper, so it also waits for the short-lived process that finishes a
// save's last steps once the helper is gone.
//
// The kill reaches the helper alone, its whole process group (as a shell's
// job control or a session's end does), or every process it started (as a
// cgroup kill does: the helper runs as the first process of a PID namespace
// of its own). The last one can cut an overwrite in place half way; the
// backup it leaves must then be found, and hold the old text.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include "leftbackups.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

// The document's first text and the two texts the helper saves in turn,
// `scale` times 16, 24 and 10 kB.
struct Texts {
    QByteArray old, a, b;
};

Texts textsOf(int scale)
{
    return {QByteArray("1->t9:1\n").repeated(2000 * scale),
            QByteArray("3->t1:5\n").repeated(3000 * scale),
            QByteArray("4<-t2:6@Go\n").repeated(900 * scale)};
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString describe(const QByteArray &bytes, const Texts &texts)
{
    if (bytes == texts.old)
        return QStringLiteral("old text");
    if (bytes == texts.a)
        return QStringLiteral("text A");
    if (bytes == texts.b)
        return QStringLiteral("text B");
    return QStringLiteral("%1 bytes starting %2")
        .arg(bytes.size())
        .arg(QString::fromLatin1(bytes.left(16)).replace(QLatin1Char('\n'), QLatin1String("\\n")));
}

// Waits for every process this one is parent or subreaper of.
void reapAll()
{
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// Whom a kill reaches.
enum Reach {
    Helper,     // the saving process alone
    Group,      // its whole process group
    Everything, // every process it started, whatever their group
};

class SavingProcess
{
public:
    explicit SavingProcess(Reach reach = Helper) : reach(reach) {}

    // Starts the helper and waits until it is about to begin its first save.
    bool start(const QStringList &args)
    {
        int channel[2];
        if (::pipe2(channel, O_CLOEXEC) != 0)
            return false;
        QVector<QByteArray> bytes;
        bytes << QByteArrayLiteral(SAVE_HELPER_PATH);
        for (const QString &arg : args)
            bytes << QFile::encodeName(arg);
        QVector<char *> argv;
        for (QByteArray &arg : bytes)
            argv << arg.data();
        argv << nullptr;
        // The first process of a PID namespace takes every other process
        // of it along when it is killed.
        pid = reach == Everything ? pid_t(::syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, 0, 0, 0, 0))
                                  : ::fork();
        if (pid == 0) {
            if (reach == Group)
                ::setpgid(0, 0);
            ::dup2(channel[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(channel[1]);
        out = channel[0];
        if (pid < 0)
            return false;
        struct pollfd ready = {out, POLLIN, 0};
        char mark = 0;
        return ::poll(&ready, 1, 10000) == 1 && ::read(out, &mark, 1) == 1 && mark == 'r';
    }

    // Kills it and tells how many saves it had finished.
    int kill()
    {
        ::kill(reach == Group ? -pid : pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        int saves = 0;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out, buffer, sizeof buffer)) > 0)
            saves += int(std::count(buffer, buffer + n, '.'));
        ::close(out);
        return saves;
    }

private:
    Reach reach;
    pid_t pid = -1;
    int out = -1;
};

} // namespace

class TestSaveFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedSaves_data();
    void killedSaves();

private:
    bool privateMounts = false;
};

void TestSaveFaults::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(SAVE_HELPER_PATH)));
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    // Where the test may mount a file system of its own (private to this
    // process), the documents live on a tmpfs: a kill is about the process,
    // not the disk, and without waiting for the disk a save takes well under
    // a millisecond, so many kills fit in a short test.
    privateMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
                    && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

void TestSaveFaults::killedSaves_data()
{
    QTest::addColumn<int>("reach");
    QTest::addColumn<bool>("twoLinks");
    QTest::addColumn<bool>("namedFiles");
    QTest::addColumn<bool>("lockedDirectory"); // the helper may not write the file's directory
    QTest::addColumn<int>("kills");
    QTest::addColumn<int>("scale");
    QTest::newRow("replaced by rename") << int(Helper) << false << false << false << 60 << 1;
    QTest::newRow("written in place (two hard links)")
        << int(Helper) << true << false << false << 60 << 1;
    // Without unnamed files a kill may leave a temporary file, but only
    // under a name that says what it is, and the next save removes it.
    QTest::newRow("replaced, named temporary files")
        << int(Helper) << false << true << false << 30 << 1;
    QTest::newRow("replaced by rename, group killed")
        << int(Group) << false << false << false << 60 << 1;
    // Texts of megabytes, so that many kills meet the overwrite itself.
    QTest::newRow("written in place, group killed")
        << int(Group) << true << false << false << 40 << 100;
    // No backup beside the file: it goes to the state folder.
    QTest::newRow("written in place in a locked directory, group killed")
        << int(Group) << false << false << true << 40 << 100;
    QTest::newRow("replaced by rename, all killed")
        << int(Everything) << false << false << false << 30 << 1;
    QTest::newRow("written in place, all killed")
        << int(Everything) << true << false << false << 40 << 100;
    QTest::newRow("written in place in a locked directory, all killed")
        << int(Everything) << false << false << true << 40 << 100;
}

void TestSaveFaults::killedSaves()
{
    QFETCH(int, reach);
    QFETCH(bool, twoLinks);
    QFETCH(bool, namedFiles);
    QFETCH(bool, lockedDirectory);
    QFETCH(int, kills);
    QFETCH(int, scale);
    const Texts text = textsOf(scale);
    if ((lockedDirectory || reach == Everything) && ::geteuid() != 0)
        QSKIP("becoming another user and making a PID namespace need the superuser");
    QTemporaryDir texts;
    QTemporaryDir dir;
    QTemporaryDir state;
    QVERIFY(texts.isValid() && dir.isValid() && state.isValid());
    QVector<QByteArray> mounted;
    const auto unmount = qScopeGuard([&] {
        for (const QByteArray &point : qAsConst(mounted))
            ::umount2(point.constData(), MNT_DETACH);
    });
    for (const QTemporaryDir *folder : {&dir, &state}) {
        const QByteArray point = QFile::encodeName(folder->path());
        if (privateMounts && ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=64m") == 0)
            mounted << point;
    }
    const bool onTmpfs = mounted.size() == 2;
    if (!onTmpfs) {
        // Every save waits for the disk here: fewer kills keep the test short.
        kills = qMin(kills, 25);
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const auto resetState = qScopeGuard([] { qunsetenv("XDG_STATE_HOME"); });
    const QString backups = state.path() + QStringLiteral("/korvane-configurator/backups");

    const QString a = texts.filePath(QStringLiteral("a"));
    const QString b = texts.filePath(QStringLiteral("b"));
    QVERIFY(put(a, text.a) && put(b, text.b));
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    const QString other = dir.filePath(QStringLiteral("other.kvc"));
    QVERIFY(put(file, text.old));
    QStringList names{QStringLiteral("show.kvc")};
    if (twoLinks) {
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData())
                == 0);
        names.prepend(QStringLiteral("other.kvc"));
    }
    struct stat first {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &first) == 0);
    QStringList args{QStringLiteral("--loop"), file, a, b};
    if (lockedDirectory) {
        // An ordinary user's own file in a folder only the superuser may
        // write; the user's state folder is the user's.
        QVERIFY(::chown(QFile::encodeName(file).constData(), Nobody, Nobody) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
        QVERIFY(::chmod(QFile::encodeName(texts.path()).constData(), 0755) == 0);
        QVERIFY(::chown(QFile::encodeName(state.path()).constData(), Nobody, Nobody) == 0);
        args = QStringList{QStringLiteral("--as-user"), QString::number(Nobody)} + args;
    }
    if (namedFiles) {
        QProcess probe;
        probe.start(QStringLiteral(SAVE_HELPER_PATH),
                    {QStringLiteral("--without-proc"), file, QStringLiteral("/nonexistent")});
        QVERIFY(probe.waitForFinished(30000));
        if (probe.exitCode() == 3)
            QSKIP(qPrintable(QStringLiteral("cannot hide /proc: ")
                             + QString::fromLocal8Bit(probe.readAllStandardError())));
        args.prepend(QStringLiteral("--without-proc"));
    }
    const QRegularExpression named(QStringLiteral("^show\\.kvc\\.saving-[A-Za-z0-9]{6}$"));
    int namedLeft = 0;
    // A kill that reaches the process renaming the new text in may leave it
    // under its temporary name too; so may a file system without unnamed
    // files. Either way the next save removes it.
    const bool namedMayStay = namedFiles || reach == Everything;

    // How long one save takes here, so that the kills fall within the first
    // few saves, at every point of them.
    int span = 100; // milliseconds
    int timed = 0;
    for (;; span *= 2) {
        SavingProcess timing;
        QVERIFY(timing.start(args));
        QTest::qSleep(span);
        timed = timing.kill();
        reapAll();
        if (timed >= 3 || span >= 3200)
            break;
    }
    QVERIFY(timed > 0);
    const int oneSave = span * 1000 / timed;   // microseconds
    const int window = qMax(3 * oneSave, 200); // three saves

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray sequence[2] = {text.a, text.b};
    int saves = 0;
    int midSave = 0;
    int backupsLeft = 0;
    QMap<QString, int> found;
    for (int i = 0; i < kills; ++i) {
        const QByteArray before = contentOf(file);
        SavingProcess saving{Reach(reach)};
        QVERIFY(saving.start(args));
        ::usleep(useconds_t(random.bounded(window)));
        const int done = saving.kill();
        reapAll();
        saves += done;

        // The last finished save, or the one under way.
        const QByteArray content = contentOf(file);
        const QByteArray finished = done == 0 ? before : sequence[(done - 1) % 2];
        const QByteArray underWay = sequence[done % 2];
        const QString where = QStringLiteral("kill %1 after %2 saves (seed %3): %4")
                                  .arg(i)
                                  .arg(done)
                                  .arg(seed)
                                  .arg(describe(content, text));
        found[describe(content, text)]++;

        // Only a kill that reaches the process finishing an overwrite may
        // leave a backup, and that holds the text the file had before. The
        // backups are the saving user's, and only that user's next run
        // trusts them: looked for as that user.
        if (lockedDirectory)
            QVERIFY(::seteuid(Nobody) == 0);
        const std::vector<kvc::LeftBackup> left = kvc::findLeftBackups(file);
        QStringList leftTexts;
        for (const kvc::LeftBackup &backup : left) {
            leftTexts << (kvc::readLeftBackup(backup) == finished
                              ? QStringLiteral("the text before")
                              : QStringLiteral("another text"));
            if (kvc::discardLeftBackup(backup))
                ++backupsLeft;
        }
        if (lockedDirectory)
            QVERIFY(::seteuid(0) == 0);
        QVERIFY2(left.empty() || (reach == Everything && (twoLinks || lockedDirectory)),
                 qPrintable(where));
        QVERIFY2(leftTexts.count(QStringLiteral("the text before")) == int(left.size()),
                 qPrintable(where));
        if (content != finished && content != underWay) {
            QVERIFY2(!left.empty(), qPrintable(where));
            QVERIFY(put(file, finished)); // as the user's Restore would
        }
        if (content == underWay && content != finished)
            ++midSave;

        QStringList entries = QDir(dir.path())
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                             | QDir::NoDotAndDotDot);
        if (namedMayStay) {
            // Left for the next save to remove.
            for (const QString &entry : QStringList(entries)) {
                if (named.match(entry).hasMatch()) {
                    ++namedLeft;
                    entries.removeOne(entry);
                }
            }
        }
        QCOMPARE(entries, names);
        QCOMPARE(QDir(backups).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                         | QDir::NoDotAndDotDot),
                 QStringList());
        if (twoLinks) {
            struct stat now {};
            QVERIFY(::stat(QFile::encodeName(other).constData(), &now) == 0);
            QCOMPARE(now.st_ino, first.st_ino);
            QCOMPARE(now.st_nlink, nlink_t(2));
            QCOMPARE(contentOf(other), contentOf(file));
        }
    }
    qInfo("on %s: %d kills, one save about %d us, kills within %d us, %d saves finished, "
          "%d kills after a save had changed the file but before it returned",
          onTmpfs ? "tmpfs" : "disk", kills, oneSave, window, saves, midSave);
    if (namedMayStay)
        qInfo("  named temporary files left by kills: %d", namedLeft);
    if (reach == Everything)
        qInfo("  backups left by overwrites cut half way: %d", backupsLeft);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        qInfo("  %s: %d", qPrintable(it.key()), it.value());
    // The kills must have met saves at work, or the test proved nothing.
    QVERIFY(saves > 0);

    if (namedMayStay) {
        // One more save cleans up after the saves that were killed.
        QProcess last;
        QStringList once = args; // the same save, once, of text A
        once.removeOne(QStringLiteral("--loop"));
        once.removeLast();
        last.start(QStringLiteral(SAVE_HELPER_PATH), once);
        QVERIFY(last.waitForFinished(30000));
        QCOMPARE(last.exitCode(), 0);
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                | QDir::NoDotAndDotDot),
                 names);
    }
}

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_save_faults.moc"
