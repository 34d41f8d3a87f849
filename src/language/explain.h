#pragma once

#include <QString>

namespace kvc {

// What a valid route line does, in words: "device 3 sends t1 and ax to
// device 5 and to devices 7 to 9"; "device 4 performs Play with mapping
// values 10 and 20 when it receives t1 from device 3". Empty for a line that
// is no valid route line (a comment, an ignored line, a faulty line).
QString explainLine(const QString &line);

// A vocabulary name's place: "sensor t1, number 0, of the group t1 to t7";
// "action Play, number 0, English row; Spanish: Reproducir". Empty for a
// name that is not in the vocabulary.
QString explainName(const QString &name);

} // namespace kvc
