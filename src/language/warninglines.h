#pragma once

#include "routes.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace kvc {

struct Verification;

// How a warning is written as a line of bytes: `before`, its line number,
// `middle`, its finding's kind name (findingName), ": ", its text and the
// kind's `after` ("line 4: never fires: device 4 waits ...\n" with "line ",
// ": " and "\n"). A finding's name and text are plain ASCII, their own bytes
// in UTF-8 and in every usual encoding.
struct WarningLineForm {
    std::string before;
    std::string middle;
    std::array<std::string, FindingKindCount> after;
};

// Where written bytes go, a megabyte or so at a time.
using ByteSink = std::function<void(const char *bytes, std::size_t size)>;

// The warnings that LineFindings gives for the records of a verification
// (Keep::LineRecords), the same lines in the same order, written as bytes
// straight from the records' own numbers: no string and no list per
// finding, and no resolution of the routes, so that a million warnings cost
// about what writing them does. The errors of the lines without records go
// in between: once the walk reaches a record at or past line `nextError`,
// the bytes so far go to `write` and `errorsUpTo(line)` writes the errors up
// to that line and gives the line of the next one (INT_MAX when there is
// none). `stop` is asked every few thousand records (StopAsked). The
// verification's tables are used up: gathered while it read
// (TextVerifier::gatherTables), or here from the records.
void writeWarningLines(Verification &verification, const WarningLineForm &form,
                       const ByteSink &write, int nextError,
                       const std::function<int(int line)> &errorsUpTo, const StopAsked &stop);

} // namespace kvc
