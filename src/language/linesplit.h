#pragma once

#include <QString>
#include <QStringList>

namespace kvc {

// Splits a configuration text into lines at LF, CR, CR LF (one boundary),
// VT, FF, FS, GS, RS, NEL, LS and PS. A boundary at the very end starts no
// new line; the empty text has no lines.
QStringList splitLines(const QString &text);

} // namespace kvc
