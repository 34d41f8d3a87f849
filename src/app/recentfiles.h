#pragma once

#include <QString>
#include <QStringList>

namespace kvc {

// The documents opened or saved last, newest first, kept in the user's
// settings so that File > Open Recent offers them after a restart.
constexpr int RecentFilesKept = 10;

// `recent` with `file` (an absolute path) put first, named once, and cut to
// RecentFilesKept.
QStringList withRecentFile(QStringList recent, const QString &file);

QStringList recentFiles();
void setRecentFiles(const QStringList &files);

// The example configurations that File > Examples offers, sorted by name:
// those of the installation (its data folder, or a data folder of the
// desktop), or the source tree's when the program runs from its build.
QStringList exampleFiles();

} // namespace kvc
