#pragma once

#include <QString>
#include <QStringList>

namespace kvc {

// Splits a configuration text into lines at LF, CR, CR LF (one boundary),
// VT, FF, FS, GS, RS, NEL, LS and PS. A boundary at the very end starts no
// new line; the empty text has no lines.
QStringList splitLines(const QString &text);

// Where line `line` (counted from 1, as splitLines counts) begins in text;
// -1 when the text has fewer lines.
int lineStart(const QString &text, int line);

} // namespace kvc
