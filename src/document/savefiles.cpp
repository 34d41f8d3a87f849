/*
 * Finds the file a save really writes to and manages the scratch and backup files that go with it.
 * A path first goes through resolve, which yields the final absolute path split into directory and
 * name. That name and the directory's name limit then shape scratch names, which removeAbandoned
 * recognises again to clear out leftovers. Making and recognising a name share one truncation
 * rule, so both need the same limit. The backup header is likewise written and parsed here, and
 * the two sides must change together.
 */
#include "savefiles.h"

#include "nativepath.h"
#include "statefolder.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kvc {
namespace savefiles {

const char SavingTag[] = "saving";
const char BackupTag[] = "backup";

namespace {

// The kernel follows at most this many symbolic links in one path.
constexpr int MaxLinkHops = 40;

// The random part of a scratch name.
constexpr int RandomLetters = 6;

bool isNameLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// How much of `name` a scratch name keeps: as much as fits, never cutting a
// UTF-8 character in two.
int keptLength(const QByteArray &name, int suffixLength, long nameMax)
{
    // With a limit of 255, ".saving-" plus six letters takes 14 bytes, so at most 241 bytes of the
    // name stay.
    int keep = int(qMin<long>(name.size(), nameMax - suffixLength));
    // The byte at `keep` is the first one dropped; if it continues a character, the cut moves back
    // to that character's start.
    while (keep > 0 && keep < name.size() && (uchar(name.at(keep)) & 0xc0) == 0x80)
        --keep;
    return qMax(keep, 0);
}

QByteArray absolute(const QByteArray &path)
{
    if (path.startsWith('/'))
        return path;
    char *here = ::getcwd(nullptr, 0);
    if (!here)
        return path;
    QByteArray full(here);
    std::free(here);
    return full + '/' + path;
}

} // namespace

void Fd::reset(int other)
{
    if (fd >= 0)
        ::close(fd);
    fd = other;
}

QString osError(int error, const QByteArray &path)
{
    return kvc::osError(error, pathFromNative(path));
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d".
QByteArray directoryOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Follows the links by hand rather than with realpath(): a link to a file
// that does not exist yet must still lead to where that file will be.
Target resolve(const QByteArray &given)
{
    Target target;
    QByteArray current = given;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(current.constData(), &info) != 0) {
            // A missing file is no error here: the loop ends with the path where it would be
            // created.
            if (errno != ENOENT) {
                target.error = errno;
                target.failed = current;
                return target;
            }
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            target.exists = true;
            target.info = info;
            break;
        }
        // Tested only once another link is found, so a file behind exactly 40 links still
        // resolves.
        if (hops == MaxLinkHops) {
            target.error = ELOOP;
            target.failed = given;
            return target;
        }
        // Some file systems report size 0 for a link, hence the fallback. The extra byte matters
        // because readlink cuts silently: only a result shorter than the buffer is known to be
        // complete.
        QByteArray link(int(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(current.constData(), link.data(),
                                         std::size_t(link.size()));
            if (n < 0) {
                target.error = errno;
                target.failed = current;
                return target;
            }
            if (n < link.size()) {
                link.truncate(int(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        // A relative link counts from the folder holding it: "/a/b" pointing to "c" becomes
        // "/a/c".
        current = link.startsWith('/') || !current.contains('/')
                      ? link
                      : directoryOf(current) + '/' + link;
    }
    target.path = absolute(current);
    target.directory = directoryOf(target.path);
    target.name = target.path.mid(target.path.lastIndexOf('/') + 1);
    return target;
}

QByteArray scratchName(const QByteArray &name, const char *tag, long nameMax)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix = QByteArray(".") + tag + '-';
    for (int i = 0; i < RandomLetters; ++i)
        suffix += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
    return name.left(keptLength(name, suffix.size(), nameMax)) + suffix;
}

// Repeats the cut scratchName made, so shortened names match too. For "a.txt",
// "a.txt.saving-Ab3dE9" fits: 5 + 14 = 19 bytes.
bool isScratchName(const QByteArray &entry, const QByteArray &name, const char *tag, long nameMax)
{
    const QByteArray middle = QByteArray(".") + tag + '-';
    const int suffixLength = middle.size() + RandomLetters;
    const int keep = keptLength(name, suffixLength, nameMax);
    if (entry.size() != keep + suffixLength || !entry.startsWith(name.left(keep))
        || entry.mid(keep, middle.size()) != middle)
        return false;
    for (int i = keep + middle.size(); i < entry.size(); ++i) {
        if (!isNameLetter(entry.at(i)))
            return false;
    }
    return true;
}

long nameMaxOf(int dirfd)
{
    const long nameMax = dirfd >= 0 ? ::fpathconf(dirfd, _PC_NAME_MAX) : -1;
    return nameMax > 0 ? nameMax : 255;
}

// The descriptor needs its own open(): a flock belongs to the open file description, so probing
// through the writer's own or a duplicate would convert and then drop its lock.
bool writerAlive(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

void removeAbandoned(int dirfd, const QByteArray &name, long nameMax)
{
    // Opened afresh because closedir also closes the descriptor it was given, and dirfd must stay
    // usable for the caller.
    const int listing = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (!isScratchName(entryName, name, SavingTag, nameMax))
            continue;
        // O_NONBLOCK keeps a FIFO with a matching name from hanging the open.
        Fd fd(::openat(dirfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat own {
        }, named{};
        // Holding the lock keeps a writer from adopting the file while it
        // goes; a writer that took the name meanwhile sees it unlinked.
        if (!fd.valid() || ::fstat(fd.get(), &own) != 0 || !S_ISREG(own.st_mode)
            || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The name may have passed to another file since the open, so it is removed only if it
        // still leads to the locked inode.
        if (::fstatat(dirfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == own.st_dev && named.st_ino == own.st_ino)
            ::unlinkat(dirfd, entry->d_name, 0);
    }
    ::closedir(dir);
}

QString backupFolder()
{
    return stateFolder() + QStringLiteral("/backups");
}

QString ensureBackupFolder(QString *error)
{
    const QString folder = backupFolder();
    QString why;
    if (!ensurePrivateFolder(folder, &why)) {
        if (error)
            *error = why;
        return QString();
    }
    return folder;
}

// Percent-encoding turns a newline in the path into %0A, so a path cannot break the line
// structure. The path must be absolute, as the parser insists on "document /".
QByteArray backupHeader(const QByteArray &document, qint64 size)
{
    return "KVC backup 1\ndocument " + document.toPercentEncoding("/") + "\nsize "
           + QByteArray::number(size) + "\n\n";
}

BackupHeader parseBackupHeader(const QByteArray &start)
{
    BackupHeader header;
    // The first blank line ends the header; later ones belong to the saved text.
    const int end = start.indexOf("\n\n");
    if (end < 0 || !start.startsWith("KVC backup 1\n"))
        return header;
    const QList<QByteArray> lines = start.left(end).split('\n');
    if (lines.size() != 3 || !lines.at(1).startsWith("document /")
        || !lines.at(2).startsWith("size "))
        return header;
    bool number = false;
    header.size = lines.at(2).mid(5).toLongLong(&number);
    if (!number || header.size < 0)
        return header;
    header.document = QByteArray::fromPercentEncoding(lines.at(1).mid(9));
    // Counts the blank line too, so the text starts at this offset: for "/a" and size 5, `end` is
    // 31 and the length 33.
    header.length = end + 2;
    header.ok = true;
    return header;
}

} // namespace savefiles
} // namespace kvc
