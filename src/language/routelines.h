#pragma once

#include "linetokens.h"

#include <QString>

#include <utility>
#include <vector>

namespace kvc {

// A route line read as far as it goes, for finding one's way in a text that
// may be half written: the device that opens it, and what it names.
struct RouteLine {
    int line = 0;                            // counted from 1, as Verify counts
    int start = 0;                           // where the line begins in the text (UTF-16 units)
    QString text;                            // the line without its line break
    bool sends = false;                      // "->"; else "<-"
    int device = -1;                         // the device that opens the line
    std::vector<int> sensors;                // known sensor names, by number
    std::vector<std::pair<int, int>> ranges; // a send line's targets, as written
    int sender = -1;                         // a receive line's sender, -1 while unwritten
    QVector<Token> tokens;
};

// Every route line of a text, in order.
std::vector<RouteLine> readRouteLines(const QString &text);

// The lines (counted from 1) where `device` sends or receives: its own route
// lines.
std::vector<int> linesOfDevice(const std::vector<RouteLine> &lines, int device);
// The lines that name `device` as a target or as the sender of a receive line.
std::vector<int> linesNaming(const std::vector<RouteLine> &lines, int device);
// The send lines that send what a receive line waits for: its sensor, from
// its sender, to its device.
std::vector<int> linesFeeding(const std::vector<RouteLine> &lines, const RouteLine &receive);

} // namespace kvc
