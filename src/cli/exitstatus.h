#pragma once

#include <QString>

// The exit statuses of each kvc command, in one place, so that kvc --help
// and each command's --help list the same ones.

// "Exit status of COMMAND:" and one entry per status; empty for a name that
// is no command.
QString exitStatusHelp(const QString &command);
// Every command's, one after another.
QString allExitStatusHelp();
