#pragma once

#include <QString>

namespace kvc {

// The folder where the program keeps what belongs to the user but is no
// document and no setting: the journal of unsaved text, and backups that
// cannot be kept beside their file. $XDG_STATE_HOME/korvane-configurator,
// by default ~/.local/state/korvane-configurator. Nothing is created here.
QString stateFolder();

// The same, made with mode 0700 if missing (parents too). Empty when it
// cannot be made; `error` then says why, as "[Errno N] message: 'path'".
QString ensureStateFolder(QString *error = nullptr);

} // namespace kvc
