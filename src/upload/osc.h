#pragma once

#include "records.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kvc {

// One device message: an OSC address and its int32 arguments. Each travels
// alone in one UDP datagram.
struct OscMessage {
    QByteArray path;
    std::vector<std::int32_t> args;

    bool operator==(const OscMessage &other) const
    {
        return path == other.path && args == other.args;
    }
    bool operator!=(const OscMessage &other) const { return !(*this == other); }
};

// The five messages of a device's programming sequence.
OscMessage initprogMessage();
OscMessage sendMessage(const SendRecord &record);
OscMessage receiveMessage(const ReceiveRecord &record);
OscMessage commitMessage();
OscMessage endprogMessage();

// The datagram's bytes exactly as liblo puts them on the wire.
QByteArray oscDatagram(const OscMessage &message);

// "/send 0 129 3 5 9 9 0 0", for console reports.
QString messageText(const OscMessage &message);

} // namespace kvc
