#pragma once

#include <QString>

#include <vector>

namespace kvc {

enum class CompletionKind { Sensor, Action, Device };

struct CompletionItem {
    QString text; // what is inserted
    CompletionKind kind = CompletionKind::Sensor;
    QString detail; // "sensor t1, number 0, ...", "device 3"
};

// What fits at a place in a line: the word being typed there, which the
// chosen item replaces, and the items that fit, those that begin with that
// word (letter case aside) in vocabulary order, devices ascending.
struct Completion {
    int from = 0; // where the word begins in the line (UTF-16 units)
    int to = 0;   // the cursor
    std::vector<CompletionItem> items;
};

// The device IDs a document names, ascending, each once: the devices of its
// route lines, the senders of its receive lines and the targets of its send
// lines (a range by its two ends). Lines being typed count as far as they go.
std::vector<int> documentDevices(const QString &text);

// What fits at `column` of `line`: sensor names after "->" and after a comma
// of a send line's sensor list, and after "<-"; action names, English and
// Spanish, after "@"; device IDs at the start of a line, after a send line's
// colon, its commas and its dashes there, and after a receive line's colon.
// Nothing in a comment or a mapping. Elsewhere nothing, unless the user
// asked (Ctrl+Space), who then gets every name.
Completion completeInLine(const QString &line, int column, const std::vector<int> &devices,
                          bool asked);

// The same at a place in a whole text: `line` counted from 1, `column` in
// that line; the devices are the text's own.
Completion completeInText(const QString &text, int line, int column, bool asked);

} // namespace kvc
