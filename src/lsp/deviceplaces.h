#pragma once

#include "routelines.h"

#include <QString>

#include <vector>

namespace kvc::lsp {

// Every place where a text writes a device's number, read as Verify reads
// numbers (decimal digits of any script, at their value): the device that
// opens a route line, a receive line's sender, and each number of a send
// line's target list.
struct DevicePlace {
    enum Role { Own, Sender, Target, RangeFrom, RangeTo };
    int line = 0;   // the language's line, counted from 1
    int start = 0;  // offset of the number in the text
    int length = 0; // its UTF-16 units
    int value = -1; // -1 when the digits are no number a device can have
    Role role = Own;
    int item = -1; // for a target: its item in `DeviceLines::items`
};

// A send line's target item: an ID or a range, as written.
struct TargetItem {
    int line = 0;
    int start = 0; // offset in the text of the item (without outer blanks)
    int end = 0;
    int from = -1; // the range's ends; from == to for a single ID
    int to = -1;
    bool contains(int device) const
    {
        return from >= 0 && to >= 0 && from <= device && device <= to;
    }
};

struct DeviceLines {
    std::vector<RouteLine> routes;
    std::vector<DevicePlace> places; // in text order
    std::vector<TargetItem> items;
};

DeviceLines readDevicePlaces(const QString &text);

// The place whose number holds `offset` (or ends right at it), or null.
const DevicePlace *placeAt(const DeviceLines &lines, int offset);

// Whether a place or item stands for `device`.
bool namesDevice(const DeviceLines &lines, const DevicePlace &place, int device);

} // namespace kvc::lsp
