/*
 * Builds the wording of each route finding by appending to the caller's string, so what already
 * stands there is kept. Device sets are bitmaps of four 64-bit words, which the helpers at the top
 * scan a word at a time and write as runs. The two forms of the not-handled text are one path: the
 * pair form sorts its pairs into a set per sensor and hands these to the other, which groups the
 * sensors. The only lasting state is a table of sensor names.
 */
#include "findingtexts.h"

#include "vocabulary.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace kvc {

namespace {

// Must agree with the 16 in the header's declaration of appendNotHandledText, whose array is
// indexed by sensor number.
constexpr int SensorCount = 16;

// The first device from `from` on that is in the set (or, with in false,
// that is not), or 256.
int nextDevice(const DeviceSet &set, int from, bool in)
{
    // From 256 the first word is already 4, so the loop is skipped and 256 comes back; appendRuns
    // relies on this after a run that ends at 255.
    for (int word = from >> 6; word < 4; ++word) {
        std::uint64_t bits = in ? set[std::size_t(word)] : ~set[std::size_t(word)];
        // Only the starting word is masked: from 70 begins in word 1 and drops its lowest six
        // bits, devices 64 to 69.
        if (word == from >> 6)
            bits &= ~std::uint64_t(0) << (from & 63);
        // The test must come first, since __builtin_ctzll is undefined for zero.
        if (bits != 0)
            return word * 64 + __builtin_ctzll(bits);
    }
    return 256;
}

int deviceCount(const DeviceSet &set)
{
    return __builtin_popcountll(set[0]) + __builtin_popcountll(set[1])
           + __builtin_popcountll(set[2]) + __builtin_popcountll(set[3]);
}

// "4, 9-12": the devices of a set, ascending, with runs as ranges, as
// numberRuns writes them.
void appendRuns(std::string &out, const DeviceSet &set)
{
    bool first = true;
    for (int device = nextDevice(set, 0, true); device < 256;) {
        // One past the run's last device: for 4 and 9 to 12, the first pass has device 4 and end 5
        // and writes "4", the second has 9 and 13 and writes "9-12".
        const int end = nextDevice(set, device, false);
        if (!first)
            out += ", ";
        first = false;
        appendNumber(out, unsigned(device));
        if (end - 1 > device) {
            out += '-';
            appendNumber(out, unsigned(end - 1));
        }
        device = nextDevice(set, end, true);
    }
}

// "device 4" or "devices 4, 9-12".
void appendDevices(std::string &out, const DeviceSet &set)
{
    out += deviceCount(set) == 1 ? "device " : "devices ";
    appendRuns(out, set);
}

void appendDevice(std::string &out, int device)
{
    out += "device ";
    appendNumber(out, unsigned(device));
}

} // namespace

void appendNumber(std::string &out, unsigned number)
{
    // Ten digits hold the largest 32-bit value, 4294967295; they are filled from the back, as the
    // remainders come last digit first.
    char digits[10];
    char *from = digits + sizeof digits;
    do {
        *--from = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    out.append(from, std::size_t(digits + sizeof digits - from));
}

void appendGrouped(std::string &out, std::size_t number)
{
    char digits[24];
    char *from = digits + sizeof digits;
    int written = 0;
    do {
        // For 1996 the digits 6, 9 and 9 go in first, then the comma before the 1; testing ahead
        // of the digit keeps a comma from leading 996.
        if (written > 0 && written % 3 == 0)
            *--from = ',';
        *--from = char('0' + number % 10);
        number /= 10;
        ++written;
    } while (number != 0);
    out.append(from, std::size_t(digits + sizeof digits - from));
}

void appendSensorName(std::string &out, int sensor)
{
    // Built on the first call, so later calls append ready bytes without converting a QString.
    static const std::array<std::string, SensorCount> names = [] {
        std::array<std::string, SensorCount> made;
        for (int s = 0; s < SensorCount; ++s)
            made[std::size_t(s)] = sens().value(s).toStdString();
        return made;
    }();
    // Any other number adds nothing, and the sentence goes on without a name.
    if (sensor >= 0 && sensor < SensorCount)
        out += names[std::size_t(sensor)];
}

void appendOutOfRangeText(std::string &out, int sender)
{
    appendDevice(out, sender);
    out += " sends, but device IDs are 2-254, so Upload passes over it";
}

void appendEmptyRangeText(std::string &out, int sender, int from, int to)
{
    appendDevice(out, sender);
    out += " sends to ";
    appendNumber(out, unsigned(from));
    out += '-';
    appendNumber(out, unsigned(to));
    out += ", a range that runs backwards and names no device";
}

void appendNeverFiresText(std::string &out, int sender, int receiver, int sensor)
{
    // The receiver is the subject here, although the sender comes first in the parameters.
    appendDevice(out, receiver);
    out += " waits for ";
    appendSensorName(out, sensor);
    out += " from device ";
    appendNumber(out, unsigned(sender));
    out += ", which never sends ";
    appendSensorName(out, sensor);
    out += " to device ";
    appendNumber(out, unsigned(receiver));
}

void appendDuplicateText(std::string &out, int sender, int receiver, int sensor, std::size_t lines)
{
    appendDevice(out, receiver);
    out += " has ";
    appendGrouped(out, lines);
    out += " receive lines for ";
    appendSensorName(out, sensor);
    out += " from device ";
    appendNumber(out, unsigned(sender));
}

void appendNeverProgrammedText(std::string &out, int sender, const DeviceSet &devices)
{
    appendDevice(out, sender);
    out += " sends to ";
    appendDevices(out, devices);
    out += ", which no line of the configuration programs";
}

void appendNotHandledText(std::string &out, int sender,
                          const std::vector<std::pair<int, int>> &sensorDevice)
{
    std::array<DeviceSet, SensorCount> devices{};
    // A repeated pair sets the same bit again and changes nothing; the sensor must be 0 to 15, as
    // it is used as an index.
    for (const auto &[sensor, device] : sensorDevice)
        addDevice(devices[std::size_t(sensor)], device);
    appendNotHandledText(out, sender, devices);
}

void appendNotHandledText(std::string &out, int sender,
                          const std::array<DeviceSet, SensorCount> &devices)
{
    // The union counts a device once however many sensors miss it, which settles "has" or "have"
    // at the end.
    DeviceSet all{};
    for (const DeviceSet &set : devices) {
        for (std::size_t w = 0; w < all.size(); ++w)
            all[w] |= set[w];
    }
    std::array<bool, SensorCount> done{};
    int sensorCount = 0;
    appendDevice(out, sender);
    out += " sends ";
    bool firstGroup = true;
    for (int s = 0; s < SensorCount; ++s) {
        if (noDevice(devices[std::size_t(s)]))
            continue;
        // Counted before the done test, so that a sensor already named in an earlier group still
        // counts towards "them".
        ++sensorCount;
        if (done[std::size_t(s)])
            continue;
        std::array<int, SensorCount> sensors{};
        int count = 0;
        // Starting at s is enough: an earlier sensor with the same set would have marked s as
        // done.
        for (int t = s; t < SensorCount; ++t) {
            if (devices[std::size_t(t)] == devices[std::size_t(s)]) {
                sensors[std::size_t(count++)] = t;
                done[std::size_t(t)] = true;
            }
        }
        if (!firstGroup)
            out += "; ";
        firstGroup = false;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out += i + 1 == count ? " and " : ", ";
            appendSensorName(out, sensors[std::size_t(i)]);
        }
        out += " to ";
        appendDevices(out, devices[std::size_t(s)]);
    }
    // "which" stands for the devices, "it" or "them" for the sensors.
    out += deviceCount(all) > 1 ? ", which have no receive line for "
                                : ", which has no receive line for ";
    out += sensorCount > 1 ? "them" : "it";
}

} // namespace kvc
