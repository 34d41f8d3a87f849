/*
 * Derives the user's state folder from the environment, and opens or makes folders under it only
 * when they pass one private check. Each opening ends in openOnePrivateFolder, which judges a
 * single folder; openPrivateFolder first puts the state folder itself through it, and
 * ensurePrivateFolder makes and checks by turns on the way down. A missing folder differs from a
 * refused one by its empty reason, which lets stateFolderProblem pass over what does not exist
 * yet.
 */
#include "statefolder.h"

#include "nativepath.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc {

QString stateFolder()
{
    // The XDG rule: a relative value is invalid and is ignored.
    QString base = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    // cleanPath drops doubled and trailing slashes, so /srv//state/ gives
    // /srv/state/korvane-configurator. The functions below compare paths as plain text and need
    // this one form.
    return QDir::cleanPath(base + QStringLiteral("/korvane-configurator"));
}

namespace {

int openOnePrivateFolder(const QString &folder, QString *why)
{
    why->clear();
    const QByteArray native = QFile::encodeName(folder);
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0) {
        const int error = errno;
        if (error != ENOENT)
            *why = osError(error, folder);
        errno = error;
        return -1;
    }
    if (S_ISLNK(named.st_mode)) {
        *why = QStringLiteral("'%1' is a symbolic link").arg(folder);
        return -1;
    }
    // Owner and mode are read from the descriptor, not the name, so they belong to the very folder
    // that is returned, even if the name changes hands after lstat.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        *why = osError(error == ELOOP ? ENOTDIR : error, folder);
        return -1;
    }
    // The order counts: a foreign or writable folder is refused before anything is changed. Mode
    // 0755 gives others only reading and searching and is narrowed to 0700, while 0775 is refused.
    QString problem;
    if (!S_ISDIR(info.st_mode))
        problem = osError(ENOTDIR, folder);
    else if (info.st_uid != ::geteuid())
        problem = QStringLiteral("'%1' belongs to another user").arg(folder);
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problem = QStringLiteral("'%1' is writable by others").arg(folder);
    else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        problem = osError(errno, folder);
    if (!problem.isEmpty()) {
        ::close(fd);
        *why = problem;
        return -1;
    }
    return fd;
}

} // namespace

int openPrivateFolder(const QString &folder, QString *why)
{
    // A folder in the state folder is only as private as the state folder.
    const QString state = stateFolder();
    if (folder.startsWith(state + QLatin1Char('/'))) {
        const int fd = openOnePrivateFolder(state, why);
        if (fd < 0)
            return -1;
        ::close(fd);
    }
    return openOnePrivateFolder(folder, why);
}

bool ensurePrivateFolder(const QString &folder, QString *error)
{
    // Each folder from the state folder down is checked before anything is
    // made in it: nothing goes through a link into a folder of someone else.
    const QString state = stateFolder();
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            *error = osError(errno, path);
            return false;
        }
        // Parents above the state folder, such as /home, are made if missing but not judged. For a
        // folder outside the state folder only its last part is checked.
        if (path != folder && !(path == state || path.startsWith(state + QLatin1Char('/'))))
            continue;
        QString why;
        const int fd = openOnePrivateFolder(path, &why);
        // An empty reason means that the folder vanished after mkdir, which counts as a failure
        // here.
        if (fd < 0) {
            *error = why.isEmpty() ? osError(ENOENT, path) : why;
            return false;
        }
        ::close(fd);
    }
    return true;
}

QString ensureStateFolder(QString *error)
{
    const QString folder = stateFolder();
    QString why;
    if (!ensurePrivateFolder(folder, &why)) {
        if (error)
            *error = why;
        return QString();
    }
    return folder;
}

QString stateFolderProblem()
{
    const QString state = stateFolder();
    for (const QString &folder :
         {state, state + QStringLiteral("/journal"), state + QStringLiteral("/backups")}) {
        QString why;
        const int fd = openPrivateFolder(folder, &why);
        if (fd >= 0)
            ::close(fd);
        else if (!why.isEmpty())
            return why;
    }
    return QString();
}

} // namespace kvc
