#include "statefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kvc {

QString stateFolder()
{
    // The XDG rule: a relative value is invalid and is ignored.
    QString base = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/korvane-configurator"));
}

QString ensureStateFolder(QString *error)
{
    const QString folder = stateFolder();
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        const int saved = errno;
        if (error) {
            *error = QStringLiteral("[Errno %1] %2: '%3'")
                         .arg(saved)
                         .arg(QString::fromLocal8Bit(std::strerror(saved)), path);
        }
        return QString();
    }
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (error)
            *error = QStringLiteral("[Errno 20] Not a directory: '%1'").arg(folder);
        return QString();
    }
    return folder;
}

} // namespace kvc
