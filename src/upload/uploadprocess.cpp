#include "uploadprocess.h"

#include "address.h"
#include "childprotocol.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <deque>
#include <map>

#include <unistd.h>

namespace kvc {

namespace {

// Starts the upload process in a session, and so a process group, of its
// own, as the save's child is: a signal to the window's whole group (Ctrl+C
// or Ctrl+\ in the terminal that started it, a kill of the group, a hang-up
// of its session) ends the window but not the device in progress. The
// window's own end still reaches it, as the end of its input.
class SessionProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::setsid(); }
};

// When the process ended without its outcome line: what its reports showed.
UploadOutcome outcomeFromReports(const DeviceList &keylist,
                                 const std::map<int, DeviceReport> &reports)
{
    UploadOutcome outcome;
    outcome.stopped = true;
    for (int id : keylist) {
        const auto found = reports.find(id);
        if (found == reports.end()) {
            if (isDeviceId(id))
                outcome.notBegun.push_back(id);
            continue;
        }
        switch (found->second.state) {
        case DeviceReport::State::Done:
            outcome.programmed.push_back(id);
            break;
        case DeviceReport::State::Failed:
            outcome.failedDevices.push_back(id);
            break;
        case DeviceReport::State::Programming:
            outcome.incomplete.push_back(id);
            break;
        case DeviceReport::State::Waiting:
        case DeviceReport::State::Busy:
            outcome.notBegun.push_back(id);
            break;
        default:
            break;
        }
    }
    return outcome;
}

} // namespace

UploadProcess::UploadProcess(QString program, QStringList arguments)
    : program(std::move(program)), arguments(std::move(arguments))
{
}

void UploadProcess::requestStop()
{
    if (stopAsked)
        return;
    stopAsked = true;
    if (process && process->state() == QProcess::Running)
        process->write(childprotocol::stopLine());
}

UploadOutcome UploadProcess::run(const UploadJob &job, std::function<QString()> prefix,
                                 const UploadListener &listener)
{
    SessionProcess child;
    // Its standard error is the window's: what it says once the window is
    // gone reaches the same terminal or log.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    UploadOutcome outcome;
    bool outcomeRead = false;
    std::map<int, DeviceReport> reports;
    QString prefixSent = prefix();

    const auto followPrefix = [&] {
        if (child.state() != QProcess::Running)
            return;
        const QString current = prefix();
        if (current != prefixSent) {
            prefixSent = current;
            child.write(childprotocol::prefixLine(current));
        }
    };
    // What the process says is handed on a slice of time at a time, and
    // console text a line at a time, so that a burst (hundreds of devices
    // done at once in parallel, each with its lines) never holds the
    // window's event loop for long; the console may then lag behind the
    // devices for a while, which never delays them.
    std::deque<childprotocol::ChildMessage> queue;
    QTimer more;
    more.setSingleShot(true);
    QElapsedTimer slice;
    // The long texts the process writes again and again, as it kept them:
    // each write of one hands on the same shared text, without a copy.
    QString kept[childprotocol::KeptTexts];
    const auto take = [&] {
        while (child.canReadLine()) {
            QByteArray line = child.readLine();
            line.chop(1);
            childprotocol::ChildMessage message = childprotocol::readChildLine(line);
            if (message.kind == childprotocol::ChildMessage::Kind::Keep) {
                kept[message.slot] = message.text;
                message.kind = childprotocol::ChildMessage::Kind::Write;
            } else if (message.kind == childprotocol::ChildMessage::Kind::Again) {
                message.text = kept[message.slot];
                message.kind = childprotocol::ChildMessage::Kind::Write;
            }
            if (message.kind != childprotocol::ChildMessage::Kind::Write) {
                queue.push_back(std::move(message));
                continue;
            }
            int start = 0;
            while (start < message.text.size()) {
                const int end = message.text.indexOf(QLatin1Char('\n'), start);
                const int next = end < 0 ? int(message.text.size()) : end + 1;
                childprotocol::ChildMessage piece;
                piece.kind = childprotocol::ChildMessage::Kind::Write;
                piece.text = message.text.mid(start, next - start);
                queue.push_back(std::move(piece));
                start = next;
            }
        }
    };
    // Handing a line on is cheap (the window's console gathers lines and
    // inserts them a frame at a time), so a slice ends by time alone.
    const auto deliver = [&](bool inSlices) {
        slice.start();
        while (!queue.empty()) {
            if (inSlices && slice.elapsed() >= 10) {
                more.start(0);
                return;
            }
            const childprotocol::ChildMessage message = std::move(queue.front());
            queue.pop_front();
            switch (message.kind) {
            case childprotocol::ChildMessage::Kind::Write:
                listener.write(message.text);
                break;
            case childprotocol::ChildMessage::Kind::Scroll:
                listener.scroll();
                break;
            case childprotocol::ChildMessage::Kind::Progress:
                listener.progress(message.progress);
                break;
            case childprotocol::ChildMessage::Kind::Device:
                reports[message.device.id] = message.device;
                listener.device(message.device);
                break;
            case childprotocol::ChildMessage::Kind::Reach:
                if (listener.reach)
                    listener.reach(message.reachId, message.reach);
                break;
            case childprotocol::ChildMessage::Kind::Outcome:
                outcome = message.outcome;
                outcomeRead = true;
                break;
            case childprotocol::ChildMessage::Kind::Keep:
            case childprotocol::ChildMessage::Kind::Again:
            case childprotocol::ChildMessage::Kind::Invalid:
                break;
            }
        }
        if (child.state() == QProcess::NotRunning)
            loop.quit();
    };
    const auto readLines = [&] {
        take();
        deliver(true);
        followPrefix();
    };
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &loop, readLines);
    QObject::connect(&more, &QTimer::timeout, &loop, [&] { deliver(true); });
    const auto ended = [&] {
        take();
        if (queue.empty())
            loop.quit();
        else
            more.start(0);
    };
    QObject::connect(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     ended);
    // Starting takes the system a while (a new process of this program): the
    // window goes on meanwhile, and the job follows once it runs.
    QObject::connect(&child, &QProcess::started, &loop, [&] {
        child.write(childprotocol::jobText(job, prefixSent));
        if (stopAsked)
            child.write(childprotocol::stopLine());
    });
    QObject::connect(&child, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended();
    });
    // A new network chosen while the devices go one after the other applies
    // from the next device on.
    QTimer prefixTimer;
    QObject::connect(&prefixTimer, &QTimer::timeout, &loop, followPrefix);
    prefixTimer.start(50);

    process = &child;
    child.start(program, arguments);
    // Anything that ends event loops early (the application quitting, say)
    // must not end this one before the process: destroying a running
    // QProcess kills it, in the middle of a device.
    while (child.state() != QProcess::NotRunning || !queue.empty())
        loop.exec();
    process = nullptr;
    take();
    deliver(false);

    if (child.error() == QProcess::FailedToStart) {
        listener.write(QStringLiteral("Upload: the sending process could not be started (%1); "
                                      "nothing was sent.\n")
                           .arg(child.errorString()));
        listener.scroll();
        outcome = outcomeFromReports(job.keylist, reports);
    } else if (!outcomeRead) {
        outcome = outcomeFromReports(job.keylist, reports);
        listener.write(
            child.exitStatus() == QProcess::CrashExit
                ? QStringLiteral("\nUpload: the sending process was ended early.\n")
                : QStringLiteral("\nUpload: the sending process ended early (status %1).\n")
                      .arg(child.exitCode()));
        listener.scroll();
    }
    return outcome;
}

} // namespace kvc
