#pragma once

#include "reachwatch.h"

#include <QStringList>

namespace kvc {

// The lines for standard error after an upload, each led by `lead` ("kvc
// upload", "korvane-configurator"): one per device that was not reached, and
// one naming the devices without a verdict:
//   kvc upload: device 7 (198.51.100.7): no answer: switched off, absent or wrong address?
//   kvc upload: device 8 (198.51.100.8): refused: the device is there, but nothing listens on port 12000
//   kvc upload: no verdict for devices 200, 201: not on a directly connected network, or no answer in time
QStringList unreachedLines(const QString &lead, const ReachWatch &watch, int port);

// ", not reached: 7, 8" for the progress line, or nothing.
QString unreachedProgressText(const ReachWatch &watch);

// "not reached: 7 (no answer), 8 (refused)", for the summary of a stopped upload.
QString unreachedSummary(const ReachWatch &watch);

// For the window's message bar: "2 devices did not answer: 7 (198.51.100.7),
// 8 (198.51.100.8). They cannot have received their configuration."
QString unreachedMessage(const std::vector<ReachWatch::Device> &devices);

} // namespace kvc
