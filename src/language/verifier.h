#pragma once

#include "records.h"

#include <QString>
#include <QStringList>

namespace kvc {

struct Verification {
    bool error = false;
    SendTable send;
    ReceiveTable receive;
    DeviceList keylist;
    // What Verify writes to the console, one entry per line: "Parsing..."
    // then either the error message or "Verified... OK.".
    QStringList console;
    // The line (counted from 1) that each record comes from, parallel to
    // send and receive: sendLines[d][i] is the line of send[d][i]. A side
    // table for views that point back into the text; Verify shows nothing
    // of it.
    std::map<int, std::vector<int>> sendLines;
    std::map<int, std::vector<int>> receiveLines;
};

// Checks a configuration text and builds its tables. The first error ends
// the run; with error set the tables are incomplete and must not be used.
Verification verifyText(const QString &text);

} // namespace kvc
