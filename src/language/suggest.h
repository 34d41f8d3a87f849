#pragma once

#include <QString>

namespace kvc {

// Which part of the vocabulary a name is looked for in.
enum class NameKind { Sensor, Action };

// The vocabulary name that an unknown name was most likely meant to be: one
// that differs only in letter case or in blanks around it (play -> Play,
// "t1 " -> t1), else the one fewest edits away (a transposition counts as
// one edit), if it is near enough to be a likely slip: one edit for names
// of up to four characters, two for longer ones. Ties go to the name that
// comes first in the vocabulary (sensors by number, the English row before
// the Spanish one). Empty when no name is that near, or the name is known.
QString nearestName(const QString &name, NameKind kind);

// Edits (insert, delete, replace, swap two neighbours) that turn a into b.
int editDistance(const QString &a, const QString &b);

} // namespace kvc
