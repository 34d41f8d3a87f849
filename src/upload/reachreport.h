#pragma once

#include "reachwatch.h"

#include <QStringList>

#include <map>
#include <vector>

namespace kvc {

// The lines for standard error after an upload, each led by `lead` ("kvc
// upload", "korvane-configurator"): one per device that was not reached, and
// one naming the devices without a verdict:
//   kvc upload: device 7 (198.51.100.7): no answer: switched off, absent or wrong address?
//   kvc upload: device 8 (198.51.100.8): refused: the device is there, but nothing
//       listens on port 12000
//   kvc upload: no verdict for devices 200, 201: not on a directly connected
//       network, or no answer in time
// (each one line)
QStringList unreachedLines(const QString &lead, const ReachWatch &watch, int port);
// The same for verdicts gathered elsewhere (the window hears them from its
// upload process).
QStringList unreachedLines(const QString &lead, const std::vector<ReachWatch::Device> &devices,
                           int port);

// ", not reached: 7, 8" for the progress line, or nothing.
QString unreachedProgressText(const ReachWatch &watch);

// "not reached: 7 (no answer), 8 (refused)", for the summary of a stopped upload.
QString unreachedSummary(const ReachWatch &watch);

// For the window's message bar: "2 devices did not answer: 7 (198.51.100.7),
// 8 (198.51.100.8). They cannot have received their configuration."
QString unreachedMessage(const std::vector<ReachWatch::Device> &devices);

// For the window's message bar after Check Devices, from the devices in
// ascending ID and the probes that could not be sent:
//   "Check Devices: 2 of 3 devices answered. Did not answer: 5 (198.51.100.5):
//   switched off, absent or wrong address?"
// A device without a verdict is named after "No verdict for", one whose probe
// failed after "Could not check".
QString reachCheckMessage(const std::vector<ReachWatch::Device> &devices,
                          const std::map<int, QString> &failures);

} // namespace kvc
