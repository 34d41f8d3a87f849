#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvc {

// The texts of the route findings, written as the bytes of plain ASCII onto
// the end of a string: the routes keep them as strings, and kvc check --all
// --warnings writes a million of them straight into its output without a
// string of their own.

// A set of devices 0-255, one bit each.
using DeviceSet = std::array<std::uint64_t, 4>;

inline void addDevice(DeviceSet &set, int device)
{
    set[std::size_t(device >> 6) & 3] |= std::uint64_t(1) << (device & 63);
}

inline bool noDevice(const DeviceSet &set)
{
    return (set[0] | set[1] | set[2] | set[3]) == 0;
}

// At most three receiver intervals (one per range of a send line), held in
// place.
struct Reach {
    std::array<std::pair<int, int>, 3> intervals{};
    std::size_t count = 0;
    const std::pair<int, int> *begin() const { return intervals.data(); }
    const std::pair<int, int> *end() const { return intervals.data() + count; }
};

// The receivers a send line names (its ranges as written, (0, 0) for none),
// as disjoint ascending intervals: overlapping ranges of one line reach a
// device once, backward ranges reach none.
Reach reachOf(const std::array<std::uint8_t, 6> &ranges);

// 1996 as "1996" and as "1,996".
void appendNumber(std::string &out, unsigned number);
void appendGrouped(std::string &out, std::size_t number);
void appendSensorName(std::string &out, int sensor);

// "device 5 sends, but device IDs are 2-254, so Upload passes over it"
void appendOutOfRangeText(std::string &out, int sender);
// "device 5 sends to 9-4, a range that runs backwards and names no device"
void appendEmptyRangeText(std::string &out, int sender, int from, int to);
// "device 4 waits for t1 from device 3, which never sends t1 to device 4"
void appendNeverFiresText(std::string &out, int sender, int receiver, int sensor);
// "device 4 has 2 receive lines for t1 from device 3"
void appendDuplicateText(std::string &out, int sender, int receiver, int sensor, std::size_t lines);
// "device 3 sends to devices 61-75, which no line of the configuration
// programs"
void appendNeverProgrammedText(std::string &out, int sender, const DeviceSet &devices);
// Which sensors of a send line reach which devices without a receive line
// there, as (sensor, device) pairs in any order: "device 3 sends t1 and ax to
// device 4, which has no receive line for them". Sensors that miss the same
// devices are named together.
void appendNotHandledText(std::string &out, int sender,
                          const std::vector<std::pair<int, int>> &sensorDevice);
// The same from the devices each sensor misses (by sensor number).
void appendNotHandledText(std::string &out, int sender, const std::array<DeviceSet, 16> &devices);

} // namespace kvc
