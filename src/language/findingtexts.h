#pragma once

#include <algorithm>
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
inline Reach reachOf(const std::array<std::uint8_t, 6> &ranges)
{
    if ((ranges[2] | ranges[3] | ranges[4] | ranges[5]) == 0) { // one range, as most lines have
        Reach one;
        if (ranges[0] <= ranges[1] && ranges[1] != 0)
            one.intervals[one.count++] = {ranges[0], ranges[1]};
        return one;
    }
    std::array<std::pair<int, int>, 3> intervals{};
    std::size_t count = 0;
    for (std::size_t r = 0; r < 6; r += 2) {
        const int from = ranges[r];
        const int to = ranges[r + 1];
        if ((from == 0 && to == 0) || from > to)
            continue;
        intervals[count++] = {from, to};
    }
    for (std::size_t k = 1; k < count; ++k) { // at most three: insertion
        for (std::size_t m = k; m > 0 && intervals[m] < intervals[m - 1]; --m)
            std::swap(intervals[m], intervals[m - 1]);
    }
    Reach merged;
    for (std::size_t k = 0; k < count; ++k) {
        const std::pair<int, int> &interval = intervals[k];
        std::pair<int, int> *last = merged.count > 0 ? &merged.intervals[merged.count - 1]
                                                     : nullptr;
        if (last && interval.first <= last->second + 1)
            last->second = std::max(last->second, interval.second);
        else
            merged.intervals[merged.count++] = interval;
    }
    return merged;
}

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
