#pragma once

#include "records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

namespace kvc {

// The least time a device needs between two messages.
constexpr qint64 MessageGapMicroseconds = 250000;

// The most records one sequence may hold, "/send" and "/receive" together:
// twice the 16 x 253 receive records that distinct sensors and senders can
// give, so far above any real device. A flood beyond it is a fault, not
// memory.
constexpr int MaxSequenceRecords = 8192;

// What one datagram meant to the device it reached.
struct DeviceReport {
    // The message as "/send 0 129 3 5 9 9 0 0", empty when the datagram was
    // no OSC message at all.
    QString message;
    // Every protocol fault the datagram showed, each a short sentence.
    QStringList faults;
    // Set when the datagram was an "/endprog" that closed a sequence: the
    // records the device now holds, keyed by its device ID.
    bool programmed = false;
    SendTable send;
    ReceiveTable receive;
};

// Follows the programming sequence of every device the way the devices do:
// "/initprog", the "/send" records, the "/receive" records, "/commit",
// "/endprog". It never stops at a fault; it says what was wrong and goes on.
class ProgrammingFollower
{
public:
    // `address` is the device's IPv4 address as text; its last number is the
    // device ID. `arrival` is in microseconds on any clock that does not
    // jump between two datagrams. `lostBefore` datagrams to that address
    // were dropped by the system before this one (a full receive buffer).
    DeviceReport datagram(const QString &address, qint64 arrival, const QByteArray &bytes,
                          qint64 lostBefore = 0);

    // Ends listening: a fault report for every device whose sequence is
    // still open, keyed by its address. `lostAtEnd` gives, by address, the
    // datagrams the system dropped after the last one read.
    std::map<QString, DeviceReport> finish(const std::map<QString, qint64> &lostAtEnd = {});

    int completeSequences() const { return complete; }
    int faultCount() const { return faults; }
    // Datagrams the system dropped before they could be read.
    qint64 lostDatagrams() const { return lost; }
    // Devices that closed at least one sequence.
    int programmedDevices() const { return int(programmed.size()); }
    // The records of every device's last closed sequence, keyed by device ID
    // as the configuration's tables are. Where addresses on two networks
    // share a device ID, the one programmed last stands for it.
    SendTable sendTable() const;
    ReceiveTable receiveTable() const;

private:
    enum class Step { Idle, Started, Sending, Receiving, Committed };
    struct Device {
        Step step = Step::Idle;
        bool seen = false;
        qint64 lastArrival = 0;
        std::vector<SendRecord> send;
        std::vector<ReceiveRecord> receive;
        qint64 notKept = 0; // records beyond MaxSequenceRecords
    };
    struct Programmed {
        int id;
        int order; // which closed sequence it was, counted over all devices
        std::vector<SendRecord> send;
        std::vector<ReceiveRecord> receive;
    };

    void follow(Device &device, int id, const QByteArray &path,
                const std::vector<std::int32_t> &args, bool tagsRight, DeviceReport &report);

    std::map<QString, Device> devices;
    std::vector<const Programmed *> inProgrammingOrder() const;

    std::map<QString, Programmed> programmed;
    int complete = 0;
    int faults = 0;
    qint64 lost = 0;
};

// Three dotted numbers 0-255 and a last one, or a range of last numbers:
// "127.0.0.2" or "127.0.0.2-21". Gives the addresses in order, or an empty
// list and `error` when the text is neither.
QStringList expandAddresses(const QString &text, QString *error);

// The device ID an address stands for: its last number.
int deviceIdOf(const QString &address);

} // namespace kvc

namespace kvc {

// The console lines of one report, each message and fault line led by
// `lead` (arrival time and device address); the records of a closed
// sequence follow in the forms of `kvc check --tables`.
QStringList reportLines(const QString &lead, const DeviceReport &report);

} // namespace kvc
