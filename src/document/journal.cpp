#include "journal.h"

#include "document.h"
#include "nativepath.h"
#include "statefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc {

namespace {

const QByteArray Magic = QByteArrayLiteral("korvane-configurator journal 1");
const QString Suffix = QStringLiteral(".entry");
// Marks a version being written, until it is renamed into place.
const char PartMark[] = ".part-";
// A part file this old was left by a writer that was killed.
constexpr int StalePartSeconds = 3600;

// A header never comes near this; a file whose first lines do not end
// within it is no entry.
constexpr int HeaderLimit = 64 * 1024;
// How much of an entry's text a list shows.
constexpr int PreviewBytes = 1024;
constexpr int PreviewLines = 3;

QByteArray readSmallFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

QByteArray bootId()
{
    static const QByteArray id = [] {
        QByteArray text = readSmallFile("/proc/sys/kernel/random/boot_id").trimmed();
        text.replace('-', QByteArray());
        text = text.left(8).toLower();
        return text.isEmpty() ? QByteArrayLiteral("0") : text;
    }();
    return id;
}

// Field 22 of /proc/PID/stat, after the name in parentheses, which may hold
// blanks and parentheses itself. 0 when the process is gone or /proc is not
// there.
quint64 processStart(qint64 pid)
{
    const QByteArray stat = readSmallFile(
        QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // The fields after the name start with the third, the state.
    constexpr int StartField = 22 - 3;
    return fields.size() > StartField ? fields.at(StartField).toULongLong() : 0;
}

const char *kindWord(JournalKind kind)
{
    switch (kind) {
    case JournalKind::PutAside:
        return "aside";
    case JournalKind::OnDisk:
        return "disk";
    case JournalKind::Editing:
        break;
    }
    return "editing";
}

bool kindFromWord(const QByteArray &word, JournalKind *kind)
{
    for (JournalKind each : {JournalKind::Editing, JournalKind::PutAside, JournalKind::OnDisk}) {
        if (word == kindWord(each)) {
            *kind = each;
            return true;
        }
    }
    return false;
}

struct Header {
    QString documentPath;
    JournalKind kind = JournalKind::Editing;
    QDateTime time;
    qint64 pid = 0;
    qint64 length = -1;
    QByteArray sha256;
    DiskVersion disk;
    qint64 size = 0; // of the header itself, with its closing empty line
};

bool isHex64(const QByteArray &value)
{
    if (value.size() != 64)
        return false;
    for (char c : value) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The "disk-..." lines: all four, or "disk missing", or none at all (an
// entry of an older run, or of an untitled document). Anything else says
// nothing about the file rather than something wrong.
void readDiskLines(const QMap<QByteArray, QByteArray> &lines, DiskVersion *disk)
{
    if (lines.value("disk") == "missing") {
        disk->known = true;
        return;
    }
    bool sizeOk = false, timeOk = false, deviceOk = false, inodeOk = false;
    const qint64 size = lines.value("disk-size").toLongLong(&sizeOk);
    const qint64 time = lines.value("disk-mtime-ns").toLongLong(&timeOk);
    const QList<QByteArray> inode = lines.value("disk-inode").split(':');
    const QByteArray sha256 = lines.value("disk-sha256");
    if (!sizeOk || !timeOk || inode.size() != 2 || size < 0)
        return;
    const quint64 device = inode.at(0).toULongLong(&deviceOk);
    const quint64 number = inode.at(1).toULongLong(&inodeOk);
    if (!deviceOk || !inodeOk || (!sha256.isEmpty() && sha256 != "-" && !isHex64(sha256)))
        return;
    disk->known = true;
    disk->stamp.exists = true;
    disk->stamp.size = off_t(size);
    disk->stamp.modifiedNs = time;
    disk->stamp.device = dev_t(device);
    disk->stamp.inode = ino_t(number);
    if (sha256 != "-")
        disk->sha256 = sha256;
}

// Reads the header at the start of an entry file's bytes; false when the
// file is no entry of this journal.
bool readHeader(const QByteArray &start, Header *header)
{
    const int end = start.left(HeaderLimit).indexOf("\n\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = start.left(end).split('\n');
    if (lines.isEmpty() || lines.first() != Magic)
        return false;
    bool havePath = false, haveKind = false;
    QMap<QByteArray, QByteArray> diskLines;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const int blank = line.indexOf(' ');
        const QByteArray key = blank < 0 ? line : line.left(blank);
        const QByteArray value = blank < 0 ? QByteArray() : line.mid(blank + 1);
        if (line == "untitled") {
            havePath = true;
        } else if (key == "path") {
            header->documentPath = pathFromNative(QByteArray::fromPercentEncoding(value));
            havePath = !header->documentPath.isEmpty();
        } else if (key == "kind") {
            haveKind = kindFromWord(value, &header->kind);
        } else if (key == "time") {
            header->time = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODateWithMs);
        } else if (key == "pid") {
            header->pid = value.toLongLong();
        } else if (key == "length") {
            bool ok = false;
            header->length = value.toLongLong(&ok);
            if (!ok)
                header->length = -1;
        } else if (key == "sha256") {
            header->sha256 = value;
        } else if (key.startsWith("disk")) {
            diskLines.insert(key, value);
        }
    }
    if (!header->documentPath.isEmpty())
        readDiskLines(diskLines, &header->disk);
    header->size = end + 2;
    return havePath && haveKind && header->time.isValid() && header->length >= 0
           && isHex64(header->sha256);
}

QByteArray headerBytes(const QString &documentPath, JournalKind kind, const QDateTime &time,
                       qint64 pid, const QByteArray &text, const DiskVersion &disk)
{
    QByteArray header = Magic + '\n';
    if (documentPath.isEmpty())
        header += "untitled\n";
    else
        header += "path " + nativePath(documentPath).toPercentEncoding("/") + '\n';
    header += QByteArray("kind ") + kindWord(kind) + '\n';
    header += "time " + time.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    header += "pid " + QByteArray::number(pid) + '\n';
    header += "length " + QByteArray::number(text.size()) + '\n';
    header += "sha256 " + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex() + '\n';
    if (!documentPath.isEmpty() && disk.known) {
        if (!disk.stamp.exists) {
            header += "disk missing\n";
        } else {
            header += "disk-size " + QByteArray::number(qint64(disk.stamp.size)) + '\n';
            header += "disk-mtime-ns " + QByteArray::number(disk.stamp.modifiedNs) + '\n';
            header += "disk-inode " + QByteArray::number(quint64(disk.stamp.device)) + ':'
                      + QByteArray::number(quint64(disk.stamp.inode)) + '\n';
            header += "disk-sha256 " + (disk.sha256.isEmpty() ? QByteArray("-") : disk.sha256)
                      + '\n';
        }
    }
    return header + '\n';
}

QString previewOf(const QByteArray &start)
{
    // Cut at a line break or a whole character, never inside one.
    QString text = QString::fromUtf8(start.constData(), start.size());
    if (!text.isEmpty() && text.back() == QChar::ReplacementCharacter)
        text.chop(1);
    QStringList lines = text.split(QLatin1Char('\n'));
    while (lines.size() > PreviewLines)
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

// Writes a file whole or not at all: the bytes go into "<name>.part-XXXXXX"
// beside it, are synced, and the part is renamed over the file in one step;
// then the folder is synced so that the name survives a power cut. A kill
// at any moment leaves the previous file or the new one (and at most a part
// file, which prune() clears). This is a save's replace way (save.h) done
// within this process: an entry has no owner, links or attributes to keep,
// and the process that a save starts for its last steps would cost the
// window a fork of all its memory every few seconds.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QByteArray part = QFile::encodeName(path) + PartMark + "XXXXXX";
    const int fd = ::mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = osError(errno, path);
        return false;
    }
    const char *data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    int failure = 0;
    while (left > 0 && failure == 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno != EINTR)
            failure = errno;
        if (n > 0) {
            data += n;
            left -= std::size_t(n);
        }
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(part.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(part.constData());
        *error = osError(failure, path);
        return false;
    }
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// An entry read whole from the journal folder `dirfd`, checked.
struct Loaded {
    bool ok = false;
    Header header;
    QByteArray body;
    QString error;
};

Loaded load(int dirfd, const QString &folder, const QString &name)
{
    Loaded loaded;
    const QString path = folder + QLatin1Char('/') + name;
    const QString notWhole = QStringLiteral("Not a whole journal entry: '%1'").arg(path);
    // Never through a link, never blocking on a FIFO.
    const int fd = ::openat(dirfd, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        loaded.error = errno == ELOOP
                           ? QStringLiteral("Not a journal entry of this user: '%1'").arg(path)
                           : osError(errno, path);
        return loaded;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        loaded.error = QStringLiteral("Not a journal entry of this user: '%1'").arg(path);
        return loaded;
    }
    QByteArray bytes;
    bytes.reserve(int(qMin<qint64>(info.st_size, 1 << 30)));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            loaded.error = osError(errno, path);
            ::close(fd);
            return loaded;
        }
        if (n == 0)
            break;
        bytes.append(buffer, int(n));
    }
    ::close(fd);
    if (!readHeader(bytes, &loaded.header)
        || bytes.size() != loaded.header.size + loaded.header.length) {
        loaded.error = notWhole;
        return loaded;
    }
    loaded.body = bytes.mid(int(loaded.header.size));
    if (QCryptographicHash::hash(loaded.body, QCryptographicHash::Sha256).toHex()
        != loaded.header.sha256) {
        loaded.error = notWhole;
        loaded.body.clear();
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

} // namespace

JournalOwner JournalOwner::self()
{
    static const JournalOwner me = ofProcess(::getpid());
    return me;
}

JournalOwner JournalOwner::ofProcess(qint64 pid)
{
    JournalOwner owner;
    owner.boot = bootId();
    owner.pid = pid;
    owner.start = processStart(pid);
    return owner;
}

bool JournalOwner::alive() const
{
    if (boot != bootId() || pid <= 0)
        return false;
    if (start == 0 || processStart(::getpid()) == 0) {
        // No /proc when it was written or now: the process id alone has to do.
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    }
    return processStart(pid) == start;
}

QString JournalEntry::documentName() const
{
    return documentPath.isEmpty() ? QStringLiteral("Untitled") : baseName(documentPath);
}

bool parseJournalName(const QString &name, JournalOwner *owner)
{
    if (!name.endsWith(Suffix))
        return false;
    const QStringList parts = name.chopped(Suffix.size()).split(QLatin1Char('-'));
    if (parts.size() != 4 || parts.at(0).isEmpty())
        return false;
    bool pidOk = false, startOk = false, countOk = false;
    owner->boot = parts.at(0).toLatin1();
    owner->pid = parts.at(1).toLongLong(&pidOk);
    owner->start = parts.at(2).toULongLong(&startOk);
    parts.at(3).toULongLong(&countOk);
    return pidOk && startOk && countOk;
}

Journal::Journal(const QString &folder, const JournalOwner &owner) : where(folder), writer(owner) {}

QString Journal::defaultFolder()
{
    return stateFolder() + QStringLiteral("/journal");
}

QString Journal::newName() const
{
    static std::atomic<quint64> count{0};
    return QStringLiteral("%1-%2-%3-%4")
               .arg(QString::fromLatin1(writer.boot))
               .arg(writer.pid)
               .arg(writer.start)
               .arg(++count)
           + Suffix;
}

JournalWrite Journal::write(const QString &name, const QString &documentPath, JournalKind kind,
                            const QString &text, const QDateTime &time, const DiskVersion &disk)
{
    JournalWrite result;
    if (!ensurePrivateFolder(where, &result.error))
        return result;
    const QByteArray body = text.toUtf8();
    const QString path = where + QLatin1Char('/') + name;
    result.ok = writeWhole(path,
                           headerBytes(documentPath, kind, time, writer.pid, body, disk) + body,
                           &result.error);
    return result;
}

std::vector<JournalEntry> Journal::entries() const
{
    std::vector<JournalEntry> found;
    QString why;
    const int folder = openPrivateFolder(where, &why);
    if (folder < 0)
        return found;
    // The listing owns the descriptor, which stays open until closedir.
    DIR *dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return found;
    }
    while (const dirent *item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        JournalEntry entry;
        entry.name = name;
        if (!name.endsWith(Suffix) || !parseJournalName(name, &entry.owner))
            continue;
        // Checked whole before it is listed: what is offered can be restored.
        const Loaded loaded = load(folder, where, name);
        if (!loaded.ok)
            continue;
        entry.documentPath = loaded.header.documentPath;
        entry.time = loaded.header.time;
        entry.kind = loaded.header.kind;
        entry.size = loaded.header.length;
        entry.sha256 = loaded.header.sha256;
        entry.disk = loaded.header.disk;
        entry.firstLines = previewOf(loaded.body.left(PreviewBytes));
        found.push_back(entry);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const JournalEntry &a, const JournalEntry &b) {
        return a.time != b.time ? a.time > b.time : a.name > b.name;
    });
    return found;
}

std::vector<JournalEntry> Journal::endedEntries() const
{
    std::vector<JournalEntry> ended;
    for (JournalEntry &entry : entries()) {
        if (!entry.owner.alive())
            ended.push_back(std::move(entry));
    }
    return ended;
}

JournalText Journal::read(const JournalEntry &entry) const
{
    return read(entry.name);
}

JournalText Journal::read(const QString &name) const
{
    JournalText result;
    const int dirfd = openPrivateFolder(where, &result.error);
    if (dirfd < 0) {
        if (result.error.isEmpty())
            result.error = osError(ENOENT, where + QLatin1Char('/') + name);
        return result;
    }
    const Loaded loaded = load(dirfd, where, name);
    ::close(dirfd);
    if (!loaded.ok) {
        result.error = loaded.error;
        return result;
    }
    result.ok = true;
    result.text = QString::fromUtf8(loaded.body.constData(), loaded.body.size());
    return result;
}

bool Journal::remove(const QString &name, QString *error)
{
    QString why;
    const int dirfd = openPrivateFolder(where, &why);
    if (dirfd < 0) {
        if (why.isEmpty())
            return true; // no folder, no entry
        if (error)
            *error = why;
        return false;
    }
    const QString path = where + QLatin1Char('/') + name;
    const bool removed = ::unlinkat(dirfd, QFile::encodeName(name).constData(), 0) == 0
                         || errno == ENOENT;
    const int failure = errno;
    ::close(dirfd);
    if (removed)
        return true;
    if (error)
        *error = osError(failure, path);
    return false;
}

QString Journal::take(const JournalEntry &entry, QString *error)
{
    QString why;
    if (entry.owner == writer)
        return entry.name;
    if (entry.owner.alive()) {
        if (error) {
            *error = QStringLiteral(
                         "The text belongs to another window that still runs (process %1).")
                         .arg(entry.owner.pid);
        }
        return QString();
    }
    const int dirfd = openPrivateFolder(where, &why);
    if (dirfd < 0) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("Another window has taken the text already.")
                                   : why;
        return QString();
    }
    // Only a whole entry of the user's is taken: one that is not stays
    // where it is, unused.
    const Loaded loaded = load(dirfd, where, entry.name);
    if (!loaded.ok) {
        ::close(dirfd);
        if (error) {
            *error = loaded.error.startsWith(QLatin1String("[Errno 2]"))
                         ? QStringLiteral("Another window has taken the text already.")
                         : loaded.error;
        }
        return QString();
    }
    const QString name = newName();
    const QByteArray from = QFile::encodeName(entry.name);
    const QByteArray to = QFile::encodeName(name);
    const bool renamed = ::renameat(dirfd, from.constData(), dirfd, to.constData()) == 0;
    const int failure = errno;
    ::close(dirfd);
    if (renamed)
        return name;
    if (error) {
        *error = failure == ENOENT ? QStringLiteral("Another window has taken the text already.")
                                   : osError(failure, where + QLatin1Char('/') + entry.name);
    }
    return QString();
}

void Journal::prune(const QStringList &keep)
{
    QString why;
    const int dirfd = openPrivateFolder(where, &why);
    if (dirfd < 0)
        return;
    ::close(dirfd);
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-StalePartSeconds);
    const QFileInfoList parts = QDir(where).entryInfoList({QStringLiteral("*") + Suffix
                                                           + QLatin1String(PartMark)
                                                           + QStringLiteral("*")},
                                                          QDir::Files);
    for (const QFileInfo &part : parts) {
        if (part.lastModified() < stale)
            QFile::remove(part.filePath());
    }

    const std::vector<JournalEntry> all = entries();
    for (std::size_t i = KeptEntries; i < all.size(); ++i) {
        const JournalEntry &entry = all[i];
        if (keep.contains(entry.name))
            continue;
        if (entry.owner != writer && entry.owner.alive())
            continue;
        remove(entry.name);
    }
}

} // namespace kvc
