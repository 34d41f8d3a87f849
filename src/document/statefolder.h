#pragma once

#include <QString>

namespace kvc {

// The folder where the program keeps what belongs to the user but is no
// document and no setting: the journal of unsaved text, and backups that
// cannot be kept beside their file. $XDG_STATE_HOME/korvane-configurator,
// by default ~/.local/state/korvane-configurator. Nothing is created here.
QString stateFolder();

// What the program finds there it may offer back as the user's own text, so
// the folder and its "journal" and "backups" are trusted only as a private
// key's folder is: each must be a real folder (no symbolic link), belong to
// the user and be writable by nobody else. One that is only readable by
// others is closed to them (mode 0700); one that fails is not used at all.

// Opens `folder` for use under the rules above, as a descriptor (O_DIRECTORY,
// never through a symbolic link); -1 when it is missing (`why` empty, errno
// ENOENT) or may not be used (`why` says so, as "'path' belongs to another
// user").
int openPrivateFolder(const QString &folder, QString *why);

// Makes `folder` (mode 0700, parents too) if missing and checks it as
// openPrivateFolder does. False with `error` set when it cannot be made or
// may not be used.
bool ensurePrivateFolder(const QString &folder, QString *error);

// The state folder, made with mode 0700 if missing (parents too). Empty when
// it cannot be made or may not be used; `error` then says why, as
// "[Errno N] message: 'path'" or "'path' is writable by others".
QString ensureStateFolder(QString *error = nullptr);

// Why the state folder or its journal or backups, as far as they exist, may
// not be used; empty when nothing is wrong with them.
QString stateFolderProblem();

} // namespace kvc
