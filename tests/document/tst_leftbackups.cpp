// Backups left by a save that was cut are found beside the file and in the
// state folder, newest first, only for their own document and only once
// their writer is gone; they read back as the old text and can be removed.
// Only the user's own whole backups under the program's header are offered:
// a stranger's file, a link, an older backup without a header and anything
// in a state folder others could write to are left alone.

#include "leftbackups.h"
#include "nativepath.h"
#include "savefiles.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvc;

namespace {

// Opening truncates an existing file, and a short write counts as failure. The file closes on
// return, so the bytes are written out before the caller sets an age or looks for backups.
bool put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Sets a file's modification time to `secondsAgo` before now.
bool age(const QString &path, int secondsAgo)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // moment here. Call this after put(), since writing sets the modification time to now again.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, nativePath(path).constData(), times, 0) == 0;
}

// A backup as a save writes it, beside the file or in the state folder.
QByteArray stateBackup(const QString &document, const QByteArray &old)
{
    // The header is made from the document's native path and the length of the old text, so a test
    // can make a backup that does not fit by naming another document or by cutting bytes off
    // afterwards.
    return savefiles::backupHeader(nativePath(document), old.size()) + old;
}

// Nobody's user and group.
constexpr uid_t Nobody = 65534;

// Keeps the order of the list, so comparing the result checks the sorting as well as the choice of
// backups.
QStringList pathsOf(const std::vector<LeftBackup> &backups)
{
    QStringList paths;
    for (const LeftBackup &backup : backups)
        paths << backup.backupPath;
    return paths;
}

} // namespace

class TestLeftBackups : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // files, links or changed permissions that another row left.
    void init();
    void findsOwnBackupsNewestFirst();
    void skipsBackupsStillBeingWritten();
    void followsSymbolicLinks();
    void readsAndDiscards_data();
    void readsAndDiscards();
    void strangeFilesAreLeftAlone_data();
    void strangeFilesAreLeftAlone();

private:
    // Held by pointer so that init() can put a fresh folder in place of the old one; letting go of
    // a QTemporaryDir removes its folder from the disk.
    std::unique_ptr<QTemporaryDir> state;
    std::unique_ptr<QTemporaryDir> dir;
    QString backups; // the state folder's backups
};

void TestLeftBackups::init()
{
    state = std::make_unique<QTemporaryDir>();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(state->isValid() && dir->isValid());
    // Must come before the backup folder is asked for: the path compared below is built from this
    // variable. It also keeps the tests out of the real state folder of whoever runs them.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state->path()));
    backups = savefiles::ensureBackupFolder();
    QCOMPARE(backups, state->path() + QStringLiteral("/korvane-configurator/backups"));
}

void TestLeftBackups::findsOwnBackupsNewestFirst()
{
    const QString file = dir->filePath(QStringLiteral("show.kvc"));
    QVERIFY(put(file, "mixed"));
    QDir(dir->path()).mkdir(QStringLiteral("elsewhere"));
    // Same file name in another directory. Both documents share the one state folder, where their
    // backups have names of the same form, so only the path in the header tells them apart.
    const QString namesake = dir->filePath(QStringLiteral("elsewhere/show.kvc"));
    const auto beside = [&](const QString &name) { return dir->filePath(name); };
    const auto kept = [&](const QString &name) { return backups + QLatin1Char('/') + name; };

    // Ours: two beside the file and one in the state folder.
    QVERIFY(put(beside(QStringLiteral("show.kvc.backup-a1B2c3")), stateBackup(file, "old one")));
    // The ages are 300, 10 and 100 seconds, with the one in the state folder in the middle. The
    // expected order is therefore 10, 100, 300: the two places have to be merged by time, not
    // listed one after the other.
    QVERIFY(age(beside(QStringLiteral("show.kvc.backup-a1B2c3")), 300));
    QVERIFY(put(beside(QStringLiteral("show.kvc.backup-Zz9yY8")), stateBackup(file, "old two")));
    QVERIFY(age(beside(QStringLiteral("show.kvc.backup-Zz9yY8")), 10));
    QVERIFY(put(kept(QStringLiteral("show.kvc.backup-q1w2e3")), stateBackup(file, "old three")));
    QVERIFY(age(kept(QStringLiteral("show.kvc.backup-q1w2e3")), 100));
    // Not ours: another file's, a temporary file, a name that only looks
    // alike, a namesake document's, a header cut short.
    QVERIFY(put(beside(QStringLiteral("other.kvc.backup-a1B2c3")), stateBackup(file, "other")));
    QVERIFY(put(beside(QStringLiteral("show.kvc.saving-a1B2c3")), stateBackup(file, "temporary")));
    QVERIFY(
        put(beside(QStringLiteral("show.kvc.backup-a1B2c3d")), stateBackup(file, "seven letters")));
    QVERIFY(put(beside(QStringLiteral("show.kvc.backup-a1B2_3")), stateBackup(file, "underscore")));
    QVERIFY(put(kept(QStringLiteral("show.kvc.backup-n4m5b6")), stateBackup(namesake, "namesake")));
    // The header is made for the three bytes of "cut" but only two follow it, so the backup is not
    // whole.
    QVERIFY(
        put(kept(QStringLiteral("show.kvc.backup-t7y8u9")), stateBackup(file, "cut").chopped(1)));

    const std::vector<LeftBackup> found = findLeftBackups(file);
    QCOMPARE(pathsOf(found), QStringList({beside(QStringLiteral("show.kvc.backup-Zz9yY8")),
                                          kept(QStringLiteral("show.kvc.backup-q1w2e3")),
                                          beside(QStringLiteral("show.kvc.backup-a1B2c3"))}));
    // The size is that of the old text without the header: "old two" has 7 bytes and "old three"
    // has 9.
    QCOMPARE(found.at(0).size, qint64(7));
    QCOMPARE(found.at(1).size, qint64(9));
    for (const LeftBackup &backup : found) {
        QCOMPARE(backup.documentPath, file);
        // One second of difference is allowed, so the test does not depend on how finely either
        // time is kept.
        QVERIFY(qAbs(backup.time.secsTo(QFileInfo(backup.backupPath).lastModified())) <= 1);
    }
    QVERIFY(found.at(0).time > found.at(1).time && found.at(1).time > found.at(2).time);

    // The namesake document was never written, only its backup: a document that is gone still has
    // its backups found.
    QCOMPARE(pathsOf(findLeftBackups(namesake)),
             QStringList({kept(QStringLiteral("show.kvc.backup-n4m5b6"))}));
    QCOMPARE(pathsOf(findLeftBackups(dir->filePath(QStringLiteral("none.kvc")))), QStringList());
}

void TestLeftBackups::skipsBackupsStillBeingWritten()
{
    // A save still at work holds a lock on its backup; once it lets go (it
    // ended, or was killed), the backup is left over.
    const QString file = dir->filePath(QStringLiteral("show.kvc"));
    QVERIFY(put(file, "text"));
    const QString backup = dir->filePath(QStringLiteral("show.kvc.backup-a1B2c3"));
    QVERIFY(put(backup, stateBackup(file, "old")));
    // A flock lock belongs to the open file, not to the process. A second open of the same backup
    // within this test therefore meets the lock just as it would from another process.
    const int writer = ::open(nativePath(backup).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(writer >= 0);
    QVERIFY(::flock(writer, LOCK_EX) == 0);
    QCOMPARE(pathsOf(findLeftBackups(file)), QStringList());
    ::close(writer);
    // Closing the only descriptor dropped the lock; the file itself has not changed between the
    // two searches.
    QCOMPARE(pathsOf(findLeftBackups(file)), QStringList({backup}));
}

void TestLeftBackups::followsSymbolicLinks()
{
    // The backups belong to the file the link leads to, under its own name.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("real")));
    const QString file = dir->filePath(QStringLiteral("real/f.kvc"));
    QVERIFY(put(file, "text"));
    const QString link = dir->filePath(QStringLiteral("shortcut.kvc"));
    // The relative target is resolved from the folder that holds the link, so it leads to
    // real/f.kvc in the test folder.
    QVERIFY(QFile::link(QStringLiteral("real/f.kvc"), link));
    const QString beside = dir->filePath(QStringLiteral("real/f.kvc.backup-a1B2c3"));
    QVERIFY(put(beside, stateBackup(file, "old")));
    const QString kept = backups + QStringLiteral("/f.kvc.backup-q1w2e3");
    QVERIFY(put(kept, stateBackup(file, "older")));
    // Puts this one a minute behind the backup beside the file, which fixes the order expected
    // below.
    QVERIFY(age(kept, 60));
    // Name and header both fit the link's own path, yet it must not be found, because the search
    // goes by the file behind the link.
    QVERIFY(put(dir->filePath(QStringLiteral("shortcut.kvc.backup-a1B2c3")),
                stateBackup(link, "not the file's")));

    const std::vector<LeftBackup> found = findLeftBackups(link);
    QCOMPARE(pathsOf(found), QStringList({beside, kept}));
    // The search used the real file, but the result carries the path the caller asked about.
    QCOMPARE(found.at(0).documentPath, link);
}

void TestLeftBackups::readsAndDiscards_data()
{
    QTest::addColumn<bool>("inStateFolder");
    QTest::addColumn<QByteArray>("old");
    // The old text itself holds blank lines and a line reading "KVC backup 1"; it must come back
    // unchanged, with nothing in it taken for part of the header.
    QTest::newRow("beside the file") << false << QByteArray("1->t1:2\n\n\nKVC backup 1\n");
    QTest::newRow("in the state folder") << true << QByteArray("1->t1:2\n\n\nKVC backup 1\n");
    // A backup of an empty document is a header with nothing after it. It is still found, with
    // size 0.
    QTest::newRow("empty old text") << true << QByteArray();
    // 13 bytes repeated 100000 times make 1300000 bytes, which must come back complete.
    QTest::newRow("large old text") << true << QByteArray("3<-ax:4@Play\n").repeated(100000);
}

void TestLeftBackups::readsAndDiscards()
{
    QFETCH(bool, inStateFolder);
    QFETCH(QByteArray, old);
    const QString file = dir->filePath(QStringLiteral("show.kvc"));
    QVERIFY(put(file, "half new"));
    const QString path = inStateFolder ? backups + QStringLiteral("/show.kvc.backup-a1B2c3")
                                       : dir->filePath(QStringLiteral("show.kvc.backup-a1B2c3"));
    QVERIFY(put(path, stateBackup(file, old)));

    const std::vector<LeftBackup> found = findLeftBackups(file);
    QCOMPARE(int(found.size()), 1);
    QCOMPARE(found.front().size, qint64(old.size()));
    // Starts with a text so that the check below proves a successful read clears the error.
    // Callers need that: an empty result alone can mean an empty old text or a failure.
    QString error = QStringLiteral("unset");
    QCOMPARE(readLeftBackup(found.front(), &error), old);
    QCOMPARE(error, QString());

    QVERIFY(discardLeftBackup(found.front(), &error));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(int(findLeftBackups(file).size()), 0);
    // The entry still describes the file just removed. Reading or discarding it again fails with
    // the system's error for the backup's path, not the document's.
    QCOMPARE(readLeftBackup(found.front(), &error), QByteArray());
    QCOMPARE(error, QStringLiteral("[Errno 2] No such file or directory: '%1'").arg(path));
    QVERIFY(!discardLeftBackup(found.front(), &error));
    QCOMPARE(error, QStringLiteral("[Errno 2] No such file or directory: '%1'").arg(path));
    // The document itself is never touched.
    QFile document(file);
    QVERIFY(document.open(QIODevice::ReadOnly));
    QCOMPARE(document.readAll(), QByteArray("half new"));
}

// The three state folder cases must stay last: the test picks them out with a comparison against
// StateFolderWritableByOthers.
enum Strange {
    WithoutHeader,
    OtherDocument,
    OtherUsersBackup,
    LinkToABackup,
    StateFolderWritableByOthers,
    StateFolderALink,
    StateFolderOfAnotherUser,
};

void TestLeftBackups::strangeFilesAreLeftAlone_data()
{
    QTest::addColumn<int>("strange");
    QTest::addColumn<bool>("inStateFolder");
    // As older versions wrote them beside the file: no longer offered.
    QTest::newRow("beside, without a header") << int(WithoutHeader) << false;
    QTest::newRow("beside, the header names another document") << int(OtherDocument) << false;
    QTest::newRow("beside, another user's") << int(OtherUsersBackup) << false;
    QTest::newRow("beside, a link to a backup") << int(LinkToABackup) << false;
    QTest::newRow("in the state folder, another user's") << int(OtherUsersBackup) << true;
    QTest::newRow("in the state folder, a link to a backup") << int(LinkToABackup) << true;
    QTest::newRow("backups folder writable by others") << int(StateFolderWritableByOthers) << true;
    QTest::newRow("backups folder a link") << int(StateFolderALink) << true;
    QTest::newRow("backups folder of another user") << int(StateFolderOfAnotherUser) << true;
}

void TestLeftBackups::strangeFilesAreLeftAlone()
{
    QFETCH(int, strange);
    QFETCH(bool, inStateFolder);
    const bool needsRoot = strange == OtherUsersBackup || strange == StateFolderOfAnotherUser;
    if (needsRoot && ::geteuid() != 0)
        QSKIP("giving a file to another user needs the superuser");
    const QString file = dir->filePath(QStringLiteral("show.kvc"));
    QVERIFY(put(file, "half new"));
    const QString folder = inStateFolder ? backups : dir->path();
    const QString path = folder + QStringLiteral("/show.kvc.backup-a1B2c3");
    // Starts as a whole backup with the right header, so each case spoils one thing and a refusal
    // can have no other cause.
    QByteArray bytes = stateBackup(file, "old text");
    if (strange == WithoutHeader)
        bytes = "old text";
    else if (strange == OtherDocument)
        bytes = stateBackup(dir->filePath(QStringLiteral("other.kvc")), "old text");
    if (strange == LinkToABackup) {
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("hidden")));
        // The target is whole and the user's own, but its name is not that of a backup, so it can
        // only be reached through the link.
        const QString real = dir->filePath(QStringLiteral("hidden/kept"));
        QVERIFY(put(real, bytes));
        QVERIFY(QFile::link(real, path));
    } else {
        QVERIFY(put(path, bytes));
    }
    if (strange == OtherUsersBackup)
        QVERIFY(::chown(nativePath(path).constData(), Nobody, Nobody) == 0);
    const QByteArray native = nativePath(backups);
    switch (strange) {
    case StateFolderWritableByOthers:
        // The folder is still the user's own and the backup in it is untouched; the permissions
        // alone must be enough to refuse it.
        QVERIFY(::chmod(native.constData(), 0777) == 0);
        break;
    case StateFolderALink:
        // Renamed first, because the link needs the old name to be free. The backup can still be
        // reached under its old path through the link.
        QVERIFY(QFile::rename(backups, state->filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(state->filePath(QStringLiteral("elsewhere")), backups));
        break;
    case StateFolderOfAnotherUser:
        // The test runs as the superuser here, who could still read the folder, so the refusal has
        // to come from a check of the owner.
        QVERIFY(::chown(native.constData(), Nobody, Nobody) == 0);
        break;
    default:
        break;
    }

    QCOMPARE(pathsOf(findLeftBackups(file)), QStringList());
    // Asked for by name all the same, it is refused.
    LeftBackup named;
    // Filled in by hand, without a search, to show that reading makes its own checks and does not
    // rely on findLeftBackups() having dropped the entry.
    named.backupPath = path;
    named.documentPath = file;
    QString error;
    QCOMPARE(readLeftBackup(named, &error), QByteArray());
    QVERIFY(!error.isEmpty());
    // Left where it is.
    QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    // A state folder that may not be used takes no backup either.
    if (strange >= StateFolderWritableByOthers) {
        QString why;
        // The folder is refused as it stands, neither repaired nor replaced: the result is an
        // empty path, with the reason in the argument.
        QCOMPARE(savefiles::ensureBackupFolder(&why), QString());
        // Only the end of the message is compared, since the reason follows the quoted path.
        QVERIFY2(why.endsWith(strange == StateFolderALink ? QStringLiteral("' is a symbolic link")
                              : strange == StateFolderOfAnotherUser
                                  ? QStringLiteral("' belongs to another user")
                                  : QStringLiteral("' is writable by others")),
                 qPrintable(why));
    }
}

QTEST_GUILESS_MAIN(TestLeftBackups)
#include "tst_leftbackups.moc"
