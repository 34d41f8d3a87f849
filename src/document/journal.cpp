#include "journal.h"

#include "document.h"
#include "nativepath.h"
#include "statefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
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

QString osError(int error, const QString &path)
{
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(error)
        .arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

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
    const QByteArray stat = readSmallFile(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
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
    case JournalKind::PutAside: return "aside";
    case JournalKind::OnDisk: return "disk";
    case JournalKind::Editing: break;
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
    qint64 size = 0;  // of the header itself, with its closing empty line
};

// Reads the header at the start of an open entry file; false when the file
// is no entry of this journal.
bool readHeader(QFile &file, Header *header)
{
    const QByteArray start = file.peek(HeaderLimit);
    const int end = start.indexOf("\n\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = start.left(end).split('\n');
    if (lines.isEmpty() || lines.first() != Magic)
        return false;
    bool havePath = false, haveKind = false;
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
        }
    }
    header->size = end + 2;
    return havePath && haveKind && header->time.isValid() && header->length >= 0
           && header->sha256.size() == 64;
}

QByteArray headerBytes(const QString &documentPath, JournalKind kind, const QDateTime &time,
                       qint64 pid, const QByteArray &text)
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

// Makes the folder and its missing parents, each with mode 0700.
bool makeFolder(const QString &folder, QString *error)
{
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST)
            continue;
        *error = osError(errno, path);
        return false;
    }
    return true;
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
                            const QString &text, const QDateTime &time)
{
    JournalWrite result;
    if (!makeFolder(where, &result.error))
        return result;
    const QByteArray body = text.toUtf8();
    const QString path = where + QLatin1Char('/') + name;
    result.ok = writeWhole(path, headerBytes(documentPath, kind, time, writer.pid, body) + body,
                           &result.error);
    return result;
}

std::vector<JournalEntry> Journal::entries() const
{
    std::vector<JournalEntry> found;
    const QStringList names = QDir(where).entryList({QStringLiteral("*") + Suffix}, QDir::Files);
    for (const QString &name : names) {
        JournalEntry entry;
        entry.name = name;
        if (!parseJournalName(name, &entry.owner))
            continue;
        QFile file(where + QLatin1Char('/') + name);
        Header header;
        if (!file.open(QIODevice::ReadOnly) || !readHeader(file, &header)
            || file.size() != header.size + header.length)
            continue;
        entry.documentPath = header.documentPath;
        entry.time = header.time;
        entry.kind = header.kind;
        entry.size = header.length;
        file.seek(header.size);
        entry.firstLines = previewOf(file.read(PreviewBytes));
        found.push_back(entry);
    }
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
    const QString path = where + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = osError(ENOENT, path);
        if (QFile::exists(path))
            result.error = QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString());
        return result;
    }
    Header header;
    if (!readHeader(file, &header) || file.size() != header.size + header.length) {
        result.error = QStringLiteral("Not a whole journal entry: '%1'").arg(path);
        return result;
    }
    file.seek(header.size);
    const QByteArray body = file.read(header.length);
    if (body.size() != header.length
        || QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() != header.sha256) {
        result.error = QStringLiteral("Not a whole journal entry: '%1'").arg(path);
        return result;
    }
    result.ok = true;
    result.text = QString::fromUtf8(body.constData(), body.size());
    return result;
}

bool Journal::remove(const QString &name, QString *error)
{
    const QString path = where + QLatin1Char('/') + name;
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = osError(errno, path);
    return false;
}

QString Journal::take(const JournalEntry &entry, QString *error)
{
    if (entry.owner == writer)
        return entry.name;
    if (entry.owner.alive()) {
        if (error) {
            *error = QStringLiteral("The text belongs to another window that still runs (process %1).")
                         .arg(entry.owner.pid);
        }
        return QString();
    }
    const QString name = newName();
    const QByteArray from = QFile::encodeName(where + QLatin1Char('/') + entry.name);
    const QByteArray to = QFile::encodeName(where + QLatin1Char('/') + name);
    if (::rename(from.constData(), to.constData()) == 0)
        return name;
    if (error) {
        *error = errno == ENOENT
                     ? QStringLiteral("Another window has taken the text already.")
                     : osError(errno, QFile::decodeName(from));
    }
    return QString();
}

void Journal::prune(const QStringList &keep)
{
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-StalePartSeconds);
    const QFileInfoList parts = QDir(where).entryInfoList(
        {QStringLiteral("*") + Suffix + QLatin1String(PartMark) + QStringLiteral("*")}, QDir::Files);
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
