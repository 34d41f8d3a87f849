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
};

// Checks a configuration text and builds its tables. The first error ends
// the run; with error set the tables are incomplete and must not be used.
Verification verifyText(const QString &text);

} // namespace kvc
