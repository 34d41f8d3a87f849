// Saving keeps the file whole and keeps it itself: owner, group, mode,
// attributes, hard links and symbolic links, on every way a save can take,
// and every failure leaves the old file as it was and names what failed.

#include "nativepath.h"
#include "save.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kvc;

Q_DECLARE_METATYPE(kvc::SaveWay)

namespace {

enum Layout {
    NewFile,
    PlainFile,
    OtherOwner,
    TwoHardLinks,
    SymlinkChain,
    LinkToMissingFile,
    LinkedDirectory,
    LongNameExisting,
    LongNameNew,
    LatinName,
    UserAttribute,
    SymlinkLoop,
    LinkToItself,
    DirectoryTarget,
    MissingDirectory,
    FileAsDirectory,
    ChainIntoMissingDirectory,
    Fifo,
    UnwritableDirectory,
    StickyDirectory,
    ReadOnlyFile,
    NewInUnwritableDirectory,
    FullDisk,
    FullDiskInPlace,
    ShrinkOnFullDisk,
    ShrinkWithNoRoomForACopy,
    NoInodes,
    MountPoint,
    ReadOnlyFileSystem,
    NewOnReadOnlyFileSystem,
    SizeLimit,
    SizeLimitInPlace,
};

// A user and a group that own nothing on the test machine.
constexpr uid_t Stranger = 1234;
// The unprivileged user the ordinary-user cases run as.
constexpr uid_t Nobody = 65534;

const QByteArray OldText = QByteArray("3->t1:5\n").repeated(128);
const QByteArray NewText = QByteArray("4<-t1:3@Play\n").repeated(5000);

// File names go to the system as the save sends them, byte for byte.
QByteArray local(const QString &path)
{
    return nativePath(path);
}

QByteArray contentOf(const QString &path)
{
    QFile file;
    const int fd = ::open(local(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray("<unreadable>");
    return file.readAll();
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile file;
    const int fd = ::open(local(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
           && file.write(bytes) == bytes.size();
}

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::stat(local(path).constData(), &info);
    return info;
}

// The save's temporary and backup files anywhere under `root`.
QStringList leftovers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        if (name.contains(QLatin1String(".saving-")) || name.contains(QLatin1String(".backup-")))
            found << name;
    }
    return found;
}

QString fileName250()
{
    return QString(246, QLatin1Char('n')) + QStringLiteral(".kvc");
}

// What a case saves and what it must find afterwards.
struct Scene {
    QString save;                 // the path given to the save
    QString file;                 // the file that must end up with the text
    QStringList sameFile;         // other hard links of that very file
    QMap<QString, QString> links; // symbolic links that must stay as they are
    QString skip;                 // why the case cannot run here
};

Scene build(int layout, const QString &root)
{
    Scene scene;
    const auto at = [&](const QString &name) { return root + QLatin1Char('/') + name; };
    const auto link = [&](const QString &target, const QString &name) {
        ::symlink(local(target).constData(), local(at(name)).constData());
        scene.links.insert(at(name), target);
    };
    switch (layout) {
    case NewFile:
        scene.save = scene.file = at(QStringLiteral("new.kvc"));
        break;
    case PlainFile:
        scene.save = scene.file = at(QStringLiteral("plain.kvc"));
        put(scene.file, OldText);
        ::chmod(local(scene.file).constData(), 0640);
        break;
    case OtherOwner:
        scene.save = scene.file = at(QStringLiteral("theirs.kvc"));
        put(scene.file, OldText);
        ::chmod(local(scene.file).constData(), 0640);
        if (::chown(local(scene.file).constData(), Stranger, Stranger) != 0)
            scene.skip = QStringLiteral("only the superuser can give a file to another user");
        break;
    case TwoHardLinks:
        scene.save = scene.file = at(QStringLiteral("one.kvc"));
        put(scene.file, OldText);
        ::link(local(scene.file).constData(), local(at(QStringLiteral("two.kvc"))).constData());
        scene.sameFile << at(QStringLiteral("two.kvc"));
        break;
    case SymlinkChain:
        // l2.kvc -> (absolute) l1.kvc -> (relative) real/f.kvc
        QDir(root).mkdir(QStringLiteral("real"));
        scene.file = at(QStringLiteral("real/f.kvc"));
        put(scene.file, OldText);
        link(QStringLiteral("real/f.kvc"), QStringLiteral("l1.kvc"));
        link(at(QStringLiteral("l1.kvc")), QStringLiteral("l2.kvc"));
        scene.save = at(QStringLiteral("l2.kvc"));
        break;
    case LinkToMissingFile:
        QDir(root).mkdir(QStringLiteral("sub"));
        link(QStringLiteral("sub/made.kvc"), QStringLiteral("ahead.kvc"));
        scene.save = at(QStringLiteral("ahead.kvc"));
        scene.file = at(QStringLiteral("sub/made.kvc"));
        break;
    case LinkedDirectory:
        QDir(root).mkdir(QStringLiteral("store"));
        link(at(QStringLiteral("store")), QStringLiteral("shortcut"));
        scene.file = at(QStringLiteral("store/f.kvc"));
        put(scene.file, OldText);
        scene.save = at(QStringLiteral("shortcut/f.kvc"));
        break;
    case LongNameExisting:
        scene.save = scene.file = at(fileName250());
        put(scene.file, OldText);
        break;
    case LongNameNew:
        scene.save = scene.file = at(fileName250());
        break;
    case LatinName:
        // A Latin-1 é in a UTF-8 system: the name is the bytes, not text.
        scene.save = scene.file = at(pathFromNative("caf\xe9.kvc"));
        put(scene.file, OldText);
        break;
    case UserAttribute:
        scene.save = scene.file = at(QStringLiteral("tagged.kvc"));
        put(scene.file, OldText);
        if (::setxattr(local(scene.file).constData(), "user.kvc", "kept", 4, 0) != 0)
            scene.skip = QStringLiteral("this file system keeps no user attributes");
        break;
    default:
        break;
    }
    return scene;
}

} // namespace

class TestSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsIdentity_data();
    void keepsIdentity();
    void failsCleanly_data();
    void failsCleanly();
    void asOrdinaryUser_data();
    void asOrdinaryUser();
    void onFullOrReadOnlyFileSystems_data();
    void onFullOrReadOnlyFileSystems();
    void failedWriteRestoresTheFile_data();
    void failedWriteRestoresTheFile();
    void namedTemporaryFiles_data();
    void namedTemporaryFiles();
    void removesLeftoversOfKilledSaves();

private:
    struct Run {
        int status;
        QString out;
        QString err;
    };
    Run runHelper(const QStringList &args);
    bool privateMounts = false;
    QString noPrivateMounts;
    QTemporaryDir state; // the user's state folder, where backups may go
};

void TestSave::initTestCase()
{
    std::setlocale(LC_ALL, "");
    QVERIFY(QFile::exists(QStringLiteral(SAVE_HELPER_PATH)));
    QVERIFY(state.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    // File systems that the test mounts stay private to this process and go
    // with it, whatever happens to the test.
    if (::geteuid() != 0)
        noPrivateMounts = QStringLiteral("mounting a small file system needs the superuser");
    else if (::unshare(CLONE_NEWNS) != 0
             || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        noPrivateMounts = QStringLiteral("no private mount namespace here: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
    else
        privateMounts = true;
}

TestSave::Run TestSave::runHelper(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(SAVE_HELPER_PATH), args);
    if (!process.waitForFinished(30000))
        return {-1, {}, {}};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed(),
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
}

void TestSave::keepsIdentity_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<SaveWay>("way");
    QTest::newRow("new file") << int(NewFile) << SaveWay::Created;
    QTest::newRow("own file, mode 640") << int(PlainFile) << SaveWay::Replaced;
    QTest::newRow("another user's file, mode 640") << int(OtherOwner) << SaveWay::Replaced;
    QTest::newRow("two hard links") << int(TwoHardLinks) << SaveWay::InPlace;
    QTest::newRow("chain of symbolic links") << int(SymlinkChain) << SaveWay::Replaced;
    QTest::newRow("link to a file not made yet") << int(LinkToMissingFile) << SaveWay::Created;
    QTest::newRow("file in a linked directory") << int(LinkedDirectory) << SaveWay::Replaced;
    QTest::newRow("250-character name") << int(LongNameExisting) << SaveWay::Replaced;
    QTest::newRow("new 250-character name") << int(LongNameNew) << SaveWay::Created;
    QTest::newRow("name that is not UTF-8") << int(LatinName) << SaveWay::Replaced;
    QTest::newRow("user attribute") << int(UserAttribute) << SaveWay::InPlace;
}

void TestSave::keepsIdentity()
{
    QFETCH(int, layout);
    QFETCH(SaveWay, way);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Scene scene = build(layout, dir.path());
    if (!scene.skip.isEmpty())
        QSKIP(qPrintable(scene.skip));
    // QTemporaryDir removes only names it can decode.
    const auto removeName = qScopeGuard([&] { ::unlink(local(scene.file).constData()); });
    const bool existed = ::access(local(scene.file).constData(), F_OK) == 0;
    const struct stat before = statOf(scene.file);

    const WriteResult result = writeDocument(scene.save, QString::fromUtf8(NewText));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.way, way);

    QCOMPARE(contentOf(scene.file), NewText);
    const struct stat after = statOf(scene.file);
    if (existed) {
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_nlink, before.st_nlink);
        if (way == SaveWay::InPlace)
            QCOMPARE(after.st_ino, before.st_ino);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(after.st_uid, ::geteuid());
        QCOMPARE(after.st_mode & 07777, 0666 & ~mask);
    }
    for (const QString &other : scene.sameFile) {
        QCOMPARE(statOf(other).st_ino, after.st_ino);
        QCOMPARE(contentOf(other), NewText);
    }
    for (auto it = scene.links.cbegin(); it != scene.links.cend(); ++it) {
        QVERIFY2(QFileInfo(it.key()).isSymLink(), qPrintable(it.key()));
        char target[4096] = {};
        QVERIFY(::readlink(local(it.key()).constData(), target, sizeof target - 1) > 0);
        QCOMPARE(QFile::decodeName(target), it.value());
    }
    if (layout == UserAttribute) {
        char value[16] = {};
        QCOMPARE(::getxattr(local(scene.file).constData(), "user.kvc", value, sizeof value),
                 ssize_t(4));
        QCOMPARE(QByteArray(value), QByteArray("kept"));
    }
    QCOMPARE(leftovers(dir.path()), QStringList());
}

void TestSave::failsCleanly_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("error"); // %1 is the folder of the case
    QTest::newRow("symbolic link loop")
        << int(SymlinkLoop) << QStringLiteral("a.kvc")
        << QStringLiteral("[Errno 40] Too many levels of symbolic links: '%1/a.kvc'");
    QTest::newRow("link to itself")
        << int(LinkToItself) << QStringLiteral("self.kvc")
        << QStringLiteral("[Errno 40] Too many levels of symbolic links: '%1/self.kvc'");
    QTest::newRow("a directory") << int(DirectoryTarget) << QStringLiteral("folder.kvc")
                                 << QStringLiteral("[Errno 21] Is a directory: '%1/folder.kvc'");
    QTest::newRow("missing directory")
        << int(MissingDirectory) << QStringLiteral("nowhere/show.kvc")
        << QStringLiteral("[Errno 2] No such file or directory: '%1/nowhere/show.kvc'");
    QTest::newRow("a file taken for a directory")
        << int(FileAsDirectory) << QStringLiteral("plain/show.kvc")
        << QStringLiteral("[Errno 20] Not a directory: '%1/plain/show.kvc'");
    // The message names the file the link leads to: that is what is missing.
    QTest::newRow("link into a missing directory")
        << int(ChainIntoMissingDirectory) << QStringLiteral("away.kvc")
        << QStringLiteral("[Errno 2] No such file or directory: '%1/gone/f.kvc'");
    QTest::newRow("FIFO") << int(Fifo) << QStringLiteral("pipe.kvc")
                          << QStringLiteral("Not a regular file: '%1/pipe.kvc'");
}

void TestSave::failsCleanly()
{
    QFETCH(int, layout);
    QFETCH(QString, save);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    const auto at = [&](const QString &name) { return local(root + QLatin1Char('/') + name); };
    QMap<QString, QString> links;
    const auto link = [&](const QString &target, const QString &name) {
        QVERIFY(::symlink(local(target).constData(), at(name).constData()) == 0);
        links.insert(name, target);
    };
    switch (layout) {
    case SymlinkLoop:
        link(QStringLiteral("b.kvc"), QStringLiteral("a.kvc"));
        link(QStringLiteral("a.kvc"), QStringLiteral("b.kvc"));
        break;
    case LinkToItself:
        link(QStringLiteral("self.kvc"), QStringLiteral("self.kvc"));
        break;
    case DirectoryTarget:
        QVERIFY(QDir(root).mkdir(QStringLiteral("folder.kvc")));
        break;
    case FileAsDirectory:
        QVERIFY(put(root + QStringLiteral("/plain"), OldText));
        break;
    case ChainIntoMissingDirectory:
        link(QStringLiteral("gone/f.kvc"), QStringLiteral("away.kvc"));
        break;
    case Fifo:
        QVERIFY(::mkfifo(at(QStringLiteral("pipe.kvc")).constData(), 0644) == 0);
        break;
    default:
        break;
    }
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

    const WriteResult result = writeDocument(root + QLatin1Char('/') + save,
                                             QString::fromUtf8(NewText));
    QVERIFY(!result.ok);
    QCOMPARE(result.error, error.arg(root));

    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), before);
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        QVERIFY(QFileInfo(root + QLatin1Char('/') + it.key()).isSymLink());
        QCOMPARE(QFile::symLinkTarget(root + QLatin1Char('/') + it.key()).isEmpty(), false);
    }
    if (layout == FileAsDirectory)
        QCOMPARE(contentOf(root + QStringLiteral("/plain")), OldText);
    QCOMPARE(leftovers(root), QStringList());
}

void TestSave::asOrdinaryUser_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("consent"); // to an overwrite that no backup guards
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("error"); // %1 is the document's path
    // Once the directory would not take a new file the file itself was
    // refused; it is writable, so it is written in place. Its backup fits
    // neither beside it nor in the state folder (the superuser's, which
    // this user may not use): the overwrite needs consent.
    QTest::newRow("own file in a directory it cannot write, no copy anywhere")
        << int(UnwritableDirectory) << false << QString()
        << QStringLiteral("No copy of the old text fits anywhere: '%1'");
    QTest::newRow("own file in a directory it cannot write, overwritten with consent")
        << int(UnwritableDirectory) << true << QStringLiteral("in place") << QString();
    // A file of another user in a sticky directory such as /tmp: a new file
    // could not be given that user, and the directory refuses the rename.
    // The backup goes beside it, so no consent is asked for.
    QTest::newRow("another user's world-writable file in a sticky directory")
        << int(StickyDirectory) << false << QStringLiteral("in place") << QString();
    QTest::newRow("read-only file") << int(ReadOnlyFile) << false << QString()
                                    << QStringLiteral("[Errno 13] Permission denied: '%1'");
    QTest::newRow("new file in a directory it cannot write")
        << int(NewInUnwritableDirectory) << false << QString()
        << QStringLiteral("[Errno 13] Permission denied: '%1'");
}

void TestSave::asOrdinaryUser()
{
    QFETCH(int, layout);
    QFETCH(bool, consent);
    QFETCH(QString, out);
    QFETCH(QString, error);
    // The superuser passes every permission check, so these cases run the
    // save in a helper process that has become an ordinary user.
    if (::geteuid() != 0)
        QSKIP("the test becomes another user, which needs the superuser");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    QVERIFY(::chmod(local(root).constData(), 0755) == 0);
    const QString text = root + QStringLiteral("/text");
    QVERIFY(put(text, NewText));
    const QString folder = root + QStringLiteral("/folder");
    QVERIFY(QDir(root).mkdir(QStringLiteral("folder")));
    const QString file = folder + QStringLiteral("/show.kvc");
    uid_t owner = Nobody;
    mode_t mode = 0644;
    mode_t folderMode = 0555;
    switch (layout) {
    case UnwritableDirectory:
        break;
    case StickyDirectory:
        owner = Stranger;
        mode = 0666;
        folderMode = 01777;
        break;
    case ReadOnlyFile:
        mode = 0444;
        folderMode = 0777;
        break;
    case NewInUnwritableDirectory:
        break;
    }
    if (layout != NewInUnwritableDirectory) {
        QVERIFY(put(file, OldText));
        QVERIFY(::chown(local(file).constData(), owner, owner) == 0);
        QVERIFY(::chmod(local(file).constData(), mode) == 0);
    }
    QVERIFY(::chmod(local(folder).constData(), folderMode) == 0);
    const struct stat before = statOf(file);

    QStringList args{QStringLiteral("--as-user"), QString::number(Nobody)};
    if (consent)
        args << QStringLiteral("--overwrite-without-copy");
    const Run run = runHelper(args << file << text);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, error.isEmpty() ? QString() : error.arg(file));
    QCOMPARE(run.status, error.isEmpty() ? 0 : 1);

    if (layout == NewInUnwritableDirectory) {
        QVERIFY(!QFileInfo::exists(file));
    } else {
        QCOMPARE(contentOf(file), error.isEmpty() ? NewText : OldText);
        const struct stat after = statOf(file);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, owner);
        QCOMPARE(after.st_gid, owner);
        QCOMPARE(after.st_mode, before.st_mode);
    }
    QCOMPARE(leftovers(root), QStringList());
}

void TestSave::onFullOrReadOnlyFileSystems_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("error"); // %1 is the document's path; empty: the save succeeds
    QTest::newRow("disk full") << int(FullDisk)
                               << QStringLiteral("[Errno 28] No space left on device: '%1'");
    QTest::newRow("disk full, written in place")
        << int(FullDiskInPlace) << QStringLiteral("[Errno 28] No space left on device: '%1'");
    // No room for a second copy, but the file itself can take the shorter
    // text: it is written in place, its backup kept in the state folder.
    QTest::newRow("disk full, the text gets shorter") << int(ShrinkOnFullDisk) << QString();
    // The same with the state folder on that full disk too: no backup fits
    // anywhere, so the file is left alone until the user consents; then it
    // is overwritten in place.
    QTest::newRow("disk full everywhere, the text gets shorter")
        << int(ShrinkWithNoRoomForACopy)
        << QStringLiteral("No copy of the old text fits anywhere: '%1'");
    // No inode for a new file, but the file itself can be written.
    QTest::newRow("no inodes left") << int(NoInodes) << QString();
    // A file that is a mount point cannot be renamed over ([Errno 16]).
    QTest::newRow("a file that is a mount point") << int(MountPoint) << QString();
    QTest::newRow("read-only file system")
        << int(ReadOnlyFileSystem) << QStringLiteral("[Errno 30] Read-only file system: '%1'");
    QTest::newRow("new file on a read-only file system")
        << int(NewOnReadOnlyFileSystem) << QStringLiteral("[Errno 30] Read-only file system: '%1'");
}

void TestSave::onFullOrReadOnlyFileSystems()
{
    QFETCH(int, layout);
    QFETCH(QString, error);
    if (!privateMounts)
        QSKIP(qPrintable(noPrivateMounts));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    const QByteArray options = layout == NoInodes ? "size=1m,nr_inodes=8" : "size=256k";
    QVERIFY2(::mount("tmpfs", local(root).constData(), "tmpfs", 0, options.constData()) == 0,
             std::strerror(errno));
    const auto unmount = qScopeGuard([&] { ::umount2(local(root).constData(), MNT_DETACH); });

    const QString file = root + QStringLiteral("/show.kvc");
    const QString source = root + QStringLiteral("/source.kvc");
    const bool shrinks = layout == ShrinkOnFullDisk || layout == ShrinkWithNoRoomForACopy;
    const QByteArray old = shrinks ? NewText : OldText;
    const QByteArray text = shrinks ? QByteArray("2->t1:3\n") : NewText;
    // The user's state folder on the small file system, made before it fills.
    const QByteArray realState = qgetenv("XDG_STATE_HOME");
    const auto restoreState = qScopeGuard([&] { qputenv("XDG_STATE_HOME", realState); });
    if (layout == ShrinkWithNoRoomForACopy) {
        QVERIFY(QDir(root).mkpath(QStringLiteral("state/korvane-configurator/backups")));
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/state/korvane-configurator"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/state/korvane-configurator/backups"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/state")));
    }
    if (layout != NewOnReadOnlyFileSystem)
        QVERIFY(put(file, old));
    if (layout == FullDiskInPlace)
        QVERIFY(
            ::link(local(file).constData(), local(root + QStringLiteral("/other.kvc")).constData())
            == 0);
    switch (layout) {
    case FullDisk:
    case FullDiskInPlace:
    case ShrinkOnFullDisk:
    case ShrinkWithNoRoomForACopy: {
        // Fill every block the file system has left.
        QFile filler(root + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        break;
    }
    case NoInodes:
        for (int i = 0; QFile(root + QStringLiteral("/empty%1").arg(i)).open(QIODevice::WriteOnly);
             ++i) {
        }
        break;
    case MountPoint:
        QVERIFY(put(source, OldText));
        QVERIFY2(::mount(local(source).constData(), local(file).constData(), nullptr, MS_BIND,
                         nullptr)
                     == 0,
                 std::strerror(errno));
        break;
    case ReadOnlyFileSystem:
    case NewOnReadOnlyFileSystem:
        QVERIFY(::mount(nullptr, local(root).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
                == 0);
        break;
    }
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

    const WriteResult result = saveBytes(file, text);
    if (error.isEmpty()) {
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.way, SaveWay::InPlace);
        QCOMPARE(contentOf(file), text);
        if (layout == MountPoint)
            QCOMPARE(contentOf(source), text);
    } else {
        QVERIFY(!result.ok);
        QCOMPARE(result.error, error.arg(file));
        QCOMPARE(result.needsConsent, layout == ShrinkWithNoRoomForACopy);
        if (layout == NewOnReadOnlyFileSystem)
            QVERIFY(!QFileInfo::exists(file));
        else
            QCOMPARE(contentOf(file), old);
    }
    if (layout == ShrinkWithNoRoomForACopy) {
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), before);
        const WriteResult consented = saveBytes(file, text, UncopiedOverwrite::Allow);
        QVERIFY2(consented.ok, qPrintable(consented.error));
        QCOMPARE(consented.way, SaveWay::InPlace);
        QCOMPARE(contentOf(file), text);
        QCOMPARE(leftovers(root), QStringList());
    }
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), before);
    QCOMPARE(leftovers(state.path()), QStringList());
}

void TestSave::removesLeftoversOfKilledSaves()
{
    // Temporary files of saves that were killed are removed by the next
    // save of the same file; a file whose writer still lives, a backup that
    // a cut overwrite left for the user, and other files' leftovers stay.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(put(file, OldText));
    const QStringList abandoned{QStringLiteral("show.kvc.saving-a1B2c3"),
                                QStringLiteral("show.kvc.saving-Zz9yY8")};
    const QStringList kept{QStringLiteral("other.kvc.saving-a1B2c3"), QStringLiteral("show.kvc"),
                           QStringLiteral("show.kvc.backup-q1w2e3"),
                           QStringLiteral("show.kvc.saving-alive1"),
                           QStringLiteral("show.kvc.saving-too-long")};
    for (const QString &name : abandoned + kept) {
        if (name != QLatin1String("show.kvc"))
            QVERIFY(put(dir.filePath(name), "left"));
    }
    const int writer =
        ::open(local(dir.filePath(QStringLiteral("show.kvc.saving-alive1"))).constData(),
               O_RDWR | O_CLOEXEC);
    QVERIFY(writer >= 0);
    const auto closeWriter = qScopeGuard([&] { ::close(writer); });
    QVERIFY(::flock(writer, LOCK_EX) == 0);

    const WriteResult result = saveBytes(file, NewText);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(contentOf(file), NewText);
    QStringList expected = kept;
    expected.sort();
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             expected);
}

void TestSave::failedWriteRestoresTheFile_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("replaced") << int(SizeLimit);
    QTest::newRow("written in place") << int(SizeLimitInPlace);
}

void TestSave::failedWriteRestoresTheFile()
{
    QFETCH(int, layout);
    // A file size limit lets the write start and stops it part way: the
    // temporary file is dropped, or the overwritten file gets its old text
    // back from the copy the save kept.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(put(file, OldText));
    if (layout == SizeLimitInPlace)
        QVERIFY(::link(local(file).constData(),
                       local(dir.filePath(QStringLiteral("other.kvc"))).constData())
                == 0);
    const QString text = dir.filePath(QStringLiteral("text"));
    QVERIFY(put(text, NewText));
    const struct stat before = statOf(file);

    const Run run = runHelper(
        {QStringLiteral("--file-size-limit"), QString::number(OldText.size() + 4096), file, text});
    QCOMPARE(run.err, QStringLiteral("[Errno 27] File too large: '%1'").arg(file));
    QCOMPARE(run.status, 1);

    QCOMPARE(contentOf(file), OldText);
    QCOMPARE(statOf(file).st_ino, before.st_ino);
    QCOMPARE(statOf(file).st_nlink, before.st_nlink);
    QCOMPARE(leftovers(dir.path()), QStringList());
}

void TestSave::namedTemporaryFiles_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("way");
    QTest::newRow("new file") << int(NewFile) << QStringLiteral("created");
    QTest::newRow("replaced") << int(PlainFile) << QStringLiteral("replaced");
    QTest::newRow("written in place") << int(TwoHardLinks) << QStringLiteral("in place");
}

void TestSave::namedTemporaryFiles()
{
    QFETCH(int, layout);
    QFETCH(QString, way);
    // Where no unnamed file can be linked in (no O_TMPFILE, or no /proc to
    // link it through), the temporary and backup files are named ones; a
    // save that finishes leaves none of them.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Scene scene = build(layout, dir.path());
    const QString text = dir.filePath(QStringLiteral("text"));
    QVERIFY(put(text, NewText));
    const bool existed = QFileInfo::exists(scene.file);
    const struct stat before = statOf(scene.file);

    const Run run = runHelper({QStringLiteral("--without-proc"), scene.save, text});
    if (run.status == 3)
        QSKIP(qPrintable(QStringLiteral("cannot hide /proc: ") + run.err));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, way);

    QCOMPARE(contentOf(scene.file), NewText);
    const struct stat after = statOf(scene.file);
    if (existed) {
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_nlink, before.st_nlink);
        QCOMPARE(after.st_ino == before.st_ino, way == QLatin1String("in place"));
    }
    for (const QString &other : scene.sameFile)
        QCOMPARE(contentOf(other), NewText);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             1 + scene.sameFile.size() + 1); // the document, its other names, the text
    QCOMPARE(leftovers(dir.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestSave)
#include "tst_save.moc"
