#pragma once

#include <QString>
#include <QStringList>

namespace kvc {

// The command line of korvane-configurator: an optional document to open,
// --help and --version. Everything else is Qt's, or ignored.

// What to answer before any window exists. --help and --version need no
// display, so they are looked for in the raw arguments (the program's name
// first), before the window system is asked for one.
enum class EarlyAnswer { None, Help, Version };
EarlyAnswer earlyAnswer(const QStringList &arguments);

// The texts printed for --help and --version.
QString helpText();
QString versionText();

// The document to open at start, as an absolute path, or an empty string:
// the first argument that is no option, taken from the arguments (the
// program's name first) that Qt left after removing its own options.
// Arguments after it are ignored; "--" ends the options, so that a file
// whose name begins with "-" can be named. A relative path is taken from
// `currentDir`, as the Open dialog would have given it.
QString documentToOpen(const QStringList &arguments, const QString &currentDir);

} // namespace kvc
