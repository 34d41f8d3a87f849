#pragma once

#include "records.h"

#include <QString>

#include <vector>

namespace kvc {

// Reads a list of device IDs written as in a send line's targets, but with
// any number of pieces: "7", "9-12", "7,9-12". Pieces are decimal numbers of
// one to three digits, a range runs upwards; blanks around pieces are
// allowed. Gives the IDs ascending, each once; on a malformed list returns
// false and says why in `error`.
bool parseDeviceList(const QString &text, std::vector<int> &ids, QString *error);

// The devices of `keylist` that are in `chosen`, in the device list's order.
// Every chosen ID must be one the configuration programs (in the device list
// and a device ID, 2-254); those that are not are put in `refused`, and then
// nothing may be sent.
DeviceList chosenDevices(const DeviceList &keylist, const std::vector<int> &chosen,
                         std::vector<int> *refused);

// Devices of the device list that an upload programs: those with a device ID.
int programmableDevices(const DeviceList &keylist);

} // namespace kvc
