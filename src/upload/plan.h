#pragma once

#include "osc.h"
#include "records.h"

#include <QString>

#include <vector>

namespace kvc {

// Pause after every message, in seconds.
constexpr double UploadWait = 0.25;

// One step of an upload, in the order the window performs it.
struct UploadStep {
    enum class Kind {
        Write,        // insert `text` at the console's cursor
        OpenClient,   // create the OSC client for `text`, the device address
        Send,         // send `message` through the device's client
        Scroll,       // scroll the console to its end
        Pause,        // block for `seconds`
        ProcessEvents // let the application handle its pending events once
    };

    Kind kind = Kind::Write;
    QString text;
    OscMessage message;
    double seconds = 0.0;

    static UploadStep write(const QString &text);
    static UploadStep openClient(const QString &address);
    static UploadStep send(const OscMessage &message);
    static UploadStep scroll();
    static UploadStep pause(double seconds = UploadWait);
    static UploadStep processEvents();

    bool operator==(const UploadStep &other) const;
    bool operator!=(const UploadStep &other) const { return !(*this == other); }
};

// What one device of the device list gets.
struct DevicePlan {
    enum class Disposition {
        Program,  // the full sequence to `address`
        Skipped,  // the ID is no device ID (outside 2-254): nothing is sent
        NoAddress // the network prefix gives no usable address: nothing is sent
    };

    int id = 0;
    Disposition disposition = Disposition::Program;
    QString address; // set for Program only
    std::vector<UploadStep> steps;
};

// The steps before the first device: "Uploading..." with its line breaks,
// scroll, process pending events.
std::vector<UploadStep> uploadStartSteps();

// A device's sequence for the prefix read when its turn begins: the device
// line, the client, "/initprog", the whole send table then each send record
// with its "/send", the same for the receive table with "/receive", then
// "/commit" and "/endprog", each message followed by its pause.
DevicePlan devicePlan(int id, const QString &prefix, const SendTable &send,
                      const ReceiveTable &receive);

// The console lines with the whole send and the whole receive table. Every
// device's plan writes the same two: an upload makes them once and each plan
// shares them, as hundreds of devices would otherwise each format and hold a
// copy of tables that may be tens of kilobytes long.
struct TableLines {
    QString send;    // "send: " + the send table + line break
    QString receive; // "receive: " + the receive table + line break
};
TableLines tableLines(const SendTable &send, const ReceiveTable &receive);

// The same plan with the table lines made beforehand.
DevicePlan devicePlan(int id, const QString &prefix, const SendTable &send,
                      const ReceiveTable &receive, const TableLines &tables);

// The closing line: "Uploaded... OK." when every device took its whole
// sequence, otherwise a line counting the devices that failed.
std::vector<UploadStep> uploadEndSteps(int failedDevices, int attemptedDevices);

// The whole upload for one prefix, as it runs when every send goes through.
std::vector<UploadStep> uploadPlan(const SendTable &send, const ReceiveTable &receive,
                                   const DeviceList &keylist, const QString &prefix);

// The console line of a send that the system refused.
QString sendFailedText(int id, const QString &address, const OscMessage &message,
                       const QString &reason);
// The console line of an OSC client that could not be created.
QString clientFailedText(int id, const QString &address, const QString &reason);

// The console line with which Upload declines when no network was found.
QString noNetworkUploadText();

} // namespace kvc
