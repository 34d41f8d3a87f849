#pragma once

#include <QString>

namespace kvc {

// Reading Verify's error messages back, for the places that point at the
// faulty line: the console (double click), the status bar and `kvc check`.

// The line number that a line error names ("... In line 12 \"3->t1\""), or 0
// for any other text, such as "Error: empty file." or "Verified... OK.".
int messageLine(const QString &message);

// What went wrong, without "Error: " and without the line and its quotation:
// "sensor must be valid", "maximum 3 ID ranges for 3->", "empty file".
// Empty for a text that is no error message.
QString errorReason(const QString &message);

} // namespace kvc
