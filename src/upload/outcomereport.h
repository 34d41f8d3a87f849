#pragma once

#include "runner.h"

#include <QStringList>

namespace kvc {

// What a user must know after an upload that ended early: which devices hold
// their new routes and which do not. One fact per line:
//   programmed: 2, 3
//   completed after the stop was asked for: 3
//   left incomplete, without "/endprog": ...   (only when there are some)
//   failed: ...                                (only when there are some)
//   not programmed: 4, 5
QStringList outcomeLines(const UploadOutcome &outcome);

// "2, 3, 9", or "none".
QString idListText(const std::vector<int> &ids);

// The console's closing lines after an upload was stopped: a line that says
// so (and whether any device was left incomplete), then outcomeLines().
QStringList stoppedUploadLines(const UploadOutcome &outcome, bool parallel);

// The last console line of an upload of chosen devices: "Programmed 3 of the
// 17 devices in the configuration."
QString programmedOfText(int programmed, int inConfiguration);

} // namespace kvc
