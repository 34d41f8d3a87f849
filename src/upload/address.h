#pragma once

#include "records.h"

#include <QString>

namespace kvc {

constexpr int UploadPort = 12000;

// Device IDs that stand for a device: the last number of its address.
constexpr int FirstDeviceId = 2;
constexpr int LastDeviceId = 254;

// Three dotted decimal numbers 0-255, without leading zeros, and a final
// dot: "192.168.1.".
bool isNetworkPrefix(const QString &prefix);

// The device address as the console shows it: prefix and ID, "192.168.1.7".
QString deviceAddressText(const QString &prefix, int id);

// The same address, but only when it is safe to hand to the OSC library: a
// well-formed prefix, an ID of 2-254, and a text the system reads as a
// numeric IPv4 address. Anything else gives an empty string.
QString checkedDeviceAddress(const QString &prefix, int id);

} // namespace kvc
