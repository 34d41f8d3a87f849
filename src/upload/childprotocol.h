#pragma once

#include "reach.h"
#include "runner.h"
#include "uploadengine.h"

#include <QByteArray>
#include <QString>

// What the window and its upload process say to each other over the child's
// standard input and output: one message per line, fields split by blanks;
// a text is the last field of its line, with backslash, line feed and
// carriage return written as \\, \n and \r.
//
// Window to child: the job ("parallel", "prefix", "send", "receive",
// "devices" lines, then "go"); later, while it runs, "prefix P" when the user
// chose another network and "stop". The end of the input means the window is
// gone, which the child takes as "stop".
//
// Child to window: "write TEXT", "scroll", "progress ...", "device ...", then
// "reach ID VERDICT" per device once the network's verdicts are in, and last
// "outcome ...". A long text written again and again (the whole tables, the
// same for every device of an upload) goes once as "keep SLOT TEXT", which
// writes it and keeps it in one of KeptTexts slots, and then as "again
// SLOT", which writes the text kept there: hundreds of devices' tables would
// otherwise be tens of megabytes through the pipe.
namespace kvc::childprotocol {

inline constexpr int KeptTexts = 8;

QByteArray jobText(const UploadJob &job, const QString &prefix);
QByteArray prefixLine(const QString &prefix);
QByteArray stopLine();

// Takes the job a line at a time (each without its line break).
class JobReader
{
public:
    enum class State { More, Ready, Invalid };
    State add(const QByteArray &line);
    UploadJob job;
    QString prefix;
};

// A line that the window sends while the upload runs.
struct WindowMessage {
    enum class Kind { Prefix, Stop, Invalid };
    Kind kind = Kind::Invalid;
    QString prefix;
};
WindowMessage readWindowLine(const QByteArray &line);

QByteArray writeLine(const QString &text);
QByteArray keepLine(int slot, const QString &text);
QByteArray againLine(int slot);
QByteArray scrollLine();
QByteArray progressLine(const UploadProgress &progress);
QByteArray deviceLine(const DeviceReport &report);
QByteArray outcomeLine(const UploadOutcome &outcome);
QByteArray reachLine(int id, Reach reach);

// A line that the child sends.
struct ChildMessage {
    enum class Kind { Write, Keep, Again, Scroll, Progress, Device, Outcome, Reach, Invalid };
    Kind kind = Kind::Invalid;
    QString text;
    int slot = 0; // Keep and Again
    UploadProgress progress;
    DeviceReport device;
    UploadOutcome outcome;
    int reachId = 0;
    Reach reach = Reach::Pending;
};
ChildMessage readChildLine(const QByteArray &line);

} // namespace kvc::childprotocol
