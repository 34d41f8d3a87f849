/*
 * Keeps the list of recent documents in the user's settings and finds the example files on disk.
 * withRecentFile only computes a new list, which is stored once it is passed to setRecentFiles.
 * exampleFiles tries its folders in order and stops at the first that has any.
 */
#include "recentfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kvc {

namespace {

const QString RecentKey = QStringLiteral("recentFiles");

QSettings userSettings()
{
    return QSettings(QStringLiteral("korvane"), QStringLiteral("korvane-configurator"));
}

QStringList kvcFilesIn(const QString &folder)
{
    QDir dir(folder);
    QStringList files;
    const QStringList names = dir.entryList({QStringLiteral("*.kvc")}, QDir::Files | QDir::Readable,
                                            QDir::Name);
    for (const QString &name : names)
        files << dir.absoluteFilePath(name);
    return files;
}

bool runsFromBuild()
{
    // Links are resolved on both sides so that the paths compare. A missing build folder gives an
    // empty path, which must be ruled out: the prefix would then be "/", which fits every absolute
    // path.
    const QString build = QDir(QStringLiteral(KVC_BINARY_DIR)).canonicalPath();
    const QString here = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    // With the slash added, /x/build2 does not count as inside /x/build.
    return !build.isEmpty() && (here == build || here.startsWith(build + QLatin1Char('/')));
}

} // namespace

QStringList withRecentFile(QStringList recent, const QString &file)
{
    // Removed before it is added, a file already listed moves to the front; a new one added to ten
    // makes eleven, and the oldest goes.
    recent.removeAll(file);
    recent.prepend(file);
    while (recent.size() > RecentFilesKept)
        recent.removeLast();
    return recent;
}

QStringList recentFiles()
{
    QStringList files = userSettings().value(RecentKey).toStringList();
    // Empty names go before the cut, so they take none of the ten places.
    files.removeAll(QString());
    while (files.size() > RecentFilesKept)
        files.removeLast();
    return files;
}

void setRecentFiles(const QStringList &files)
{
    QSettings settings = userSettings();
    if (files.isEmpty())
        settings.remove(RecentKey);
    else
        settings.setValue(RecentKey, files);
}

QStringList exampleFiles()
{
    // A program run from its build shows the examples being written beside
    // it, not those of an older installation.
    if (runsFromBuild())
        return kvcFilesIn(QStringLiteral(KVC_SOURCE_DIR "/examples"));

    QStringList folders;
    // The installation this program belongs to, wherever its prefix is.
    folders << QDir(QCoreApplication::applicationDirPath())
                   .absoluteFilePath(
                       QStringLiteral(KVC_DATA_FROM_BIN "/korvane-configurator/examples"));
    folders << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                         QStringLiteral("korvane-configurator/examples"),
                                         QStandardPaths::LocateDirectory);
    // Folders are not merged, so an example installed twice is listed once.
    for (const QString &folder : qAsConst(folders)) {
        const QStringList files = kvcFilesIn(folder);
        if (!files.isEmpty())
            return files;
    }
    return {};
}

} // namespace kvc
