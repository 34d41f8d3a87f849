#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kvc {

// What a device makes of one UDP datagram: either an OSC 1.0 message or the
// reason it is none.
struct DecodedDatagram {
    bool ok = false;
    QString fault; // set when !ok: what is wrong with the bytes
    // Everything shown is printable ASCII, with no line break and no
    // terminal control: other bytes appear as \xNN, and long texts and
    // argument lists are cut, saying how long they were.
    QByteArray path;       // the OSC address, "/send"
    QString shownPath;     // the same, printable on one line
    QByteArray tags;       // the type tags with their comma, ",iiiiiiii"
    QString shownTags;     // the same, printable on one line
    QStringList arguments; // the arguments as printable text, whatever their type
    // The arguments when every one is an int32 (tag i), else empty.
    std::vector<std::int32_t> ints;
};

// Decodes with liblo, which checks every length and padding against the
// datagram's own size; bytes left over after the last argument are a fault
// too, since a device would read them as a second message it cannot parse.
DecodedDatagram decodeDatagram(const QByteArray &bytes);

} // namespace kvc
