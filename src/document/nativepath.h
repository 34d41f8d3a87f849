#pragma once

#include <QByteArray>
#include <QString>

namespace kvc {

// File names are bytes. A name that does not decode in the locale's encoding
// (a Latin-1 é on a UTF-8 system) still has to open: each byte that does not
// decode is kept as the lone surrogate U+DC80 + byte, and turned back into
// that byte when the name goes to the system.
QString pathFromNative(const QByteArray &bytes);
QByteArray nativePath(const QString &path);

// A failure of the system on `path` as the window's messages show it:
// "[Errno 13] Permission denied: '/path'".
QString osError(int error, const QString &path);

} // namespace kvc
