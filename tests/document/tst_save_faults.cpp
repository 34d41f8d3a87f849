// A save killed at any moment leaves the document wholly old or wholly new,
// and leaves no temporary or backup file beside it.
//
// A helper process saves two texts in turn, without end; the test kills it
// with SIGKILL at a random moment within its first few saves, many times,
// and looks at the document after each kill. The test is the helper's
// subreaper, so it also waits for the short-lived process that finishes a
// save's last steps once the helper is gone.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray OldText = QByteArray("1->t9:1\n").repeated(2000);   // 16 kB
const QByteArray TextA = QByteArray("3->t1:5\n").repeated(3000);     // 24 kB
const QByteArray TextB = QByteArray("4<-t2:6@Go\n").repeated(900);   // 10 kB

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

QString describe(const QByteArray &bytes)
{
    if (bytes == OldText)
        return QStringLiteral("old text");
    if (bytes == TextA)
        return QStringLiteral("text A");
    if (bytes == TextB)
        return QStringLiteral("text B");
    return QStringLiteral("%1 bytes starting %2").arg(bytes.size()).arg(QString::fromLatin1(bytes.left(16)));
}

// Waits for every process this one is parent or subreaper of.
void reapAll()
{
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

class SavingProcess
{
public:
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
        pid = ::fork();
        if (pid == 0) {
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
        ::kill(pid, SIGKILL);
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
    QTest::addColumn<bool>("twoLinks");
    QTest::addColumn<bool>("namedFiles");
    QTest::addColumn<int>("kills");
    QTest::newRow("replaced by rename") << false << false << 60;
    QTest::newRow("written in place (two hard links)") << true << false << 60;
    // Without unnamed files a kill may leave a temporary or backup file, but
    // only under a name that says what it is.
    QTest::newRow("replaced, named temporary files") << false << true << 30;
}

void TestSaveFaults::killedSaves()
{
    QFETCH(bool, twoLinks);
    QFETCH(bool, namedFiles);
    QFETCH(int, kills);
    QTemporaryDir texts;
    QTemporaryDir dir;
    QVERIFY(texts.isValid() && dir.isValid());
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    const bool onTmpfs = privateMounts
                         && ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16m") == 0;
    const auto unmount = qScopeGuard([&] {
        if (onTmpfs)
            ::umount2(mountPoint.constData(), MNT_DETACH);
    });
    if (!onTmpfs) {
        // Every save waits for the disk here: fewer kills keep the test short.
        kills = qMin(kills, 25);
    }
    const QString a = texts.filePath(QStringLiteral("a"));
    const QString b = texts.filePath(QStringLiteral("b"));
    QVERIFY(put(a, TextA) && put(b, TextB));
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    const QString other = dir.filePath(QStringLiteral("other.kvc"));
    QVERIFY(put(file, OldText));
    QStringList names{QStringLiteral("show.kvc")};
    if (twoLinks) {
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData())
                == 0);
        names.prepend(QStringLiteral("other.kvc"));
    }
    struct stat first {};
    QVERIFY(::stat(QFile::encodeName(file).constData(), &first) == 0);
    QStringList args{QStringLiteral("--loop"), file, a, b};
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
    const QRegularExpression named(QStringLiteral("^show\\.kvc\\.(saving|backup)-[A-Za-z0-9]{6}$"));
    int namedLeft = 0;

    // How long one save takes here, so that the kills fall within the first
    // few saves, at every point of them.
    int span = 100;  // milliseconds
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
    const int oneSave = span * 1000 / timed;      // microseconds
    const int window = qMax(3 * oneSave, 200);    // three saves

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray sequence[2] = {TextA, TextB};
    int saves = 0;
    int midSave = 0;
    QMap<QString, int> found;
    for (int i = 0; i < kills; ++i) {
        const QByteArray before = contentOf(file);
        SavingProcess saving;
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
                                  .arg(i).arg(done).arg(seed).arg(describe(content));
        QVERIFY2(content == finished || content == underWay, qPrintable(where));
        if (content == underWay && content != finished)
            ++midSave;
        found[describe(content)]++;
        QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden
                                                         | QDir::System | QDir::NoDotAndDotDot);
        if (namedFiles) {
            for (const QString &entry : QStringList(entries)) {
                if (named.match(entry).hasMatch()) {
                    ++namedLeft;
                    entries.removeOne(entry);
                    QVERIFY(QFile::remove(dir.filePath(entry)));
                }
            }
        }
        QCOMPARE(entries, names);
        if (twoLinks) {
            struct stat now {};
            QVERIFY(::stat(QFile::encodeName(other).constData(), &now) == 0);
            QCOMPARE(now.st_ino, first.st_ino);
            QCOMPARE(now.st_nlink, nlink_t(2));
            QCOMPARE(contentOf(other), content);
        }
    }
    qInfo("on %s: %d kills, one save about %d us, kills within %d us, %d saves finished, "
          "%d kills after a save had changed the file but before it returned",
          onTmpfs ? "tmpfs" : "disk", kills, oneSave, window, saves, midSave);
    if (namedFiles)
        qInfo("  named temporary files left by kills: %d", namedLeft);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        qInfo("  %s: %d", qPrintable(it.key()), it.value());
    // The kills must have met saves at work, or the test proved nothing.
    QVERIFY(saves > 0);
}

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_save_faults.moc"
