/*
 * Runs the two commands that turn a configuration into device datagrams: one prints what would be
 * sent, the other sends it. Both parse options, verify the file and then drive the same sequential
 * upload routine through hooks; the plan swaps in a recording sender and empty pauses, while the
 * real upload adds locks, pacing, progress, stop handling and an optional parallel routine.
 * Helpers return -1 to go on, or an exit status that ends the command. Console text passes through
 * a line buffer, which must be finished before anything else is printed after it.
 */
#include "check_command.h"
#include "commandline.h"
#include "commands.h"
#include "interruption.h"
#include "jsonwriter.h"
#include "output.h"
#include "terminalprogress.h"

#include "address.h"
#include "devicelock.h"
#include "deviceselection.h"
#include "outcomereport.h"
#include "pacing.h"
#include "parallel.h"
#include "reachreport.h"
#include "reachwatch.h"
#include "runner.h"
#include "sender.h"
#include "socketsender.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

// One recorded send. The message is kept beside its serialised bytes because the JSON plan prints
// the path and arguments as well as the hex, while the console plan needs only the bytes.
struct Datagram {
    QString address;
    int port = 0;
    kvc::OscMessage message;
    QByteArray bytes;
};

// Stands in for the network in `kvc plan`: keeps every datagram, serialised
// by liblo just as it would go out, and sends nothing.
class RecordingSender : public kvc::OscSender
{
public:
    // The client keeps a plain pointer back to this sender, so the sender must stay in place for
    // as long as a client is used. Opening one cannot fail here, which is why the error parameter
    // has no name.
    std::unique_ptr<kvc::OscClient> client(const QString &address, int port, QString *) override
    {
        return std::make_unique<Client>(this, address, port);
    }

    std::vector<Datagram> datagrams;

private:
    class Client : public kvc::OscClient
    {
    public:
        Client(RecordingSender *owner, const QString &address, int port)
            : owner(owner), address(address), port(port)
        {
        }
        bool send(const kvc::OscMessage &message, QString *) override
        {
            // All clients append to the one list, so it holds the datagrams of every device in the
            // order they were sent.
            owner->datagrams.push_back({address, port, message, kvc::oscDatagram(message)});
            return true;
        }

    private:
        RecordingSender *owner;
        QString address;
        int port;
    };
};

// Turns the console text, written in pieces, into output lines as soon as
// each line is complete, so a long upload shows its progress; or, given a
// list, into its entries.
class ConsoleLines
{
public:
    // The two constructors choose the destination: this one prints to standard output, with or
    // without a progress line to move aside, and the other only fills a list. The pointers are
    // borrowed and must outlive this object.
    explicit ConsoleLines(TerminalProgress *progress = nullptr) : progress(progress) {}
    explicit ConsoleLines(QStringList *lines) : lines(lines) {}

    // Text is held back until a newline arrives. Writing "ab" prints nothing; a following "c\nd"
    // prints "abc" and leaves "d" pending for a later write or for finish().
    void write(const QString &text)
    {
        pending += text;
        if (pending.indexOf(QLatin1Char('\n')) < 0)
            return;
        // List mode returns before any terminal work, so it neither prints nor touches a progress
        // line.
        if (lines) {
            int end = 0;
            while ((end = pending.indexOf(QLatin1Char('\n'))) >= 0) {
                *lines << pending.left(end);
                pending.remove(0, end + 1);
            }
            return;
        }
        // The progress line has no newline of its own, so it is erased first; otherwise the
        // console line would be printed onto it. It comes back only after the flush, when the new
        // lines are already out.
        if (progress)
            progress->hide();
        int end = 0;
        while ((end = pending.indexOf(QLatin1Char('\n'))) >= 0) {
            writeLine(stdout, pending.left(end));
            pending.remove(0, end + 1);
        }
        flushOutput();
        if (progress)
            progress->redraw();
    }

    // Completes a last line that came without a newline by writing one through the normal path.
    // With nothing pending it does nothing, so no blank line is added, and a second call is
    // harmless.
    void finish()
    {
        if (!pending.isEmpty())
            write(QStringLiteral("\n"));
    }

private:
    TerminalProgress *progress = nullptr;
    QStringList *lines = nullptr;
    QString pending;
};

// The parsed command line of either command. Fields that belong to the other command keep their
// defaults.
struct Options {
    QString prefix;
    QString file;
    bool parallel = false;
    bool noWait = false;      // --no-wait: refuse instead of waiting for a device
    bool chosen = false;      // --device given
    std::vector<int> devices; // its IDs, ascending
    bool json = false;
};

// Reads "--network PREFIX FILE" (or "--network=PREFIX"). Returns -1 to go on,
// otherwise the exit status (after --help or a wrong command line).
int parseOptions(const QString &command, const QStringList &args, Options &options)
{
    const bool plan = command == QLatin1String("plan");
    const bool upload = !plan;
    CommandLine commandLine(command,
                            plan ? QStringLiteral(
                                "plan [--format=console|json] --network PREFIX FILE")
                                 : QStringLiteral("upload [--parallel] [--device LIST] [--no-wait] "
                                                  "--network PREFIX FILE"),
                            plan ? QStringLiteral("Prints what an upload of FILE would send, "
                                                  "and sends nothing.")
                                 : QStringLiteral("Verifies FILE and programs its devices, paced "
                                                  "0.25 s per message."));
    const QCommandLineOption
        network(QStringLiteral("network"),
                QStringLiteral(
                    "The network prefix: three dotted numbers and a final dot, such as 192.168.1."),
                QStringLiteral("PREFIX"));
    commandLine.addOption(network);
    const QCommandLineOption parallel(
        QStringLiteral("parallel"),
        QStringLiteral("Programs all devices at once, each with its own pacing; each device's "
                       "lines are printed when it is done."));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("Programs only the devices in LIST, written as a send line's targets: 7, "
                       "9-12 or 7,9-12. Each must be a device the configuration programs."),
        QStringLiteral("LIST"));
    const QCommandLineOption noWait(
        QStringLiteral("no-wait"),
        QStringLiteral("When another upload is programming one of the devices, sends nothing and "
                       "ends with status 2 instead of waiting for it."));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("How the plan is printed: \"console\" (the default) or \"json\" (one JSON "
                       "document, described in kvc(1))."),
        QStringLiteral("FORMAT"), QStringLiteral("console"));
    // Each command registers only its own options. That is why the reads further down test the
    // command before they ask the parser about an option it may not know.
    if (plan) {
        commandLine.addOption(format);
    } else {
        commandLine.addOption(parallel);
        commandLine.addOption(device);
        commandLine.addOption(noWait);
    }
    commandLine.parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral(
                                                 "The configuration; - is standard input."));
    // Zero counts as an exit status too, as after --help, so the test is for >= 0 and not for a
    // nonzero value.
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    if (plan) {
        if (const int status = commandLine.consoleOrJson(format, &options.json); status >= 0)
            return status;
    }
    if (const int status = commandLine.networkAndFile(network, &options.prefix, &options.file);
        status >= 0)
        return status;
    options.parallel = upload && commandLine.parser.isSet(parallel);
    options.noWait = upload && commandLine.parser.isSet(noWait);
    if (upload && commandLine.parser.isSet(device)) {
        options.chosen = true;
        QString error;
        // A repeated option adds to the list: --device 7 --device 9-12 is joined to "7,9-12" and
        // parsed as one.
        if (!kvc::parseDeviceList(commandLine.parser.values(device).join(QLatin1Char(',')),
                                  options.devices, &error)) {
            return commandLine.fail(QStringLiteral("--device: %1").arg(error));
        }
    }
    return -1;
}

// Verifies the file as the window does. Returns -1 to go on with the
// upload, otherwise the exit status.
int verifyForUpload(const Options &options, kvc::Verification &verification)
{
    const LoadedConfiguration loaded = loadConfiguration(options.file);
    if (!loaded.ok) {
        writeLine(stderr, fileErrorLine(options.file, loaded.error));
        return ExitUsage;
    }
    verification = kvc::verifyText(loaded.text);
    // Printed before the error is looked at, so a configuration that fails verification still
    // shows its console lines.
    for (const QString &line : verification.console)
        writeLine(stdout, line);
    if (verification.error)
        return ExitConfigError;
    // Gets the verification lines out before the upload starts, which may take long or have to
    // wait for a device.
    flushOutput();
    return -1;
}

// What a user must know after an upload that was stopped from outside: which
// devices hold their new routes, which do not, and any left half-programmed.
void reportStop(const kvc::UploadOutcome &outcome, int signal, const kvc::ReachWatch &watch)
{
    // Without a signal, the only other reason this report is made is lost output, so signal 0
    // selects that wording.
    const QString cause =
        signal != 0
            ? QStringLiteral("%1 (signal %2)").arg(interruption::signalName(signal)).arg(signal)
            : QStringLiteral("the loss of standard output");
    // The wording depends on how the upload ended: a stop at once may have cut a device short, so
    // only the other branch says that the devices in progress were finished.
    if (interruption::stopNow()) {
        writeLine(stderr,
                  QStringLiteral("kvc upload: stopped at once by a second SIGINT, after %1.")
                      .arg(cause));
    } else {
        writeLine(stderr, QStringLiteral("kvc upload: stopped by %1; the devices in progress were "
                                         "finished first.")
                              .arg(cause));
    }
    const QStringList lines = kvc::outcomeLines(outcome);
    for (const QString &line : lines)
        writeLine(stderr, line);
    if (!watch.unreached().empty())
        writeLine(stderr, kvc::unreachedSummary(watch));
}

// With --no-wait: every device's lock, taken before anything is sent and
// held until that device is done. False, with a line on standard error for
// each device that another upload is programming, when any one is.
bool takeEveryLock(const Options &options, const kvc::DeviceList &keylist, kvc::DeviceLocks &locks)
{
    // Cleared by the first busy device, but the loop goes on so that each busy device gets its own
    // line in a single run.
    bool free = true;
    for (int id : keylist) {
        const QString address = kvc::checkedDeviceAddress(options.prefix, id);
        // A device without a valid address has nothing to lock, and it does not count as busy.
        if (address.isEmpty())
            continue;
        QString detail;
        // Only Busy refuses the upload; with any other result the device does not hold it back.
        if (locks.tryTake(address, &detail) == kvc::DeviceLocks::Attempt::Busy) {
            writeLine(stderr, QStringLiteral("kvc upload: device %1: %2.")
                                  .arg(id)
                                  .arg(kvc::busyText(address, detail)));
            free = false;
        }
    }
    // All or nothing: with devices 2, 3 and 4 and only 3 busy, the locks on 2 and 4 were taken in
    // the loop and are given back here, since nothing will be sent to them.
    if (!free) {
        for (int id : keylist)
            locks.release(kvc::checkedDeviceAddress(options.prefix, id));
        writeLine(stderr, QStringLiteral("kvc upload: --no-wait: nothing was sent."));
    }
    return free;
}

// The plan as one JSON document: the console lines, the error if any, and
// every datagram with its destination, OSC address, arguments and bytes.
int writePlanJson(const Options &options)
{
    const LoadedConfiguration loaded = loadConfiguration(options.file);
    kvc::Verification verification;
    // Starts with the verification's lines; the upload's lines are then appended to the same list,
    // giving the order the console plan prints.
    QStringList console;
    RecordingSender sender;
    if (loaded.ok) {
        verification = kvc::verifyText(loaded.text);
        console = verification.console;
    }
    // For an unreadable or faulty file the upload is not run, so the document still has its
    // "datagrams" key, with an empty array.
    if (loaded.ok && !verification.error) {
        ConsoleLines lines(&console);
        kvc::UploadHooks hooks;
        hooks.prefix = [&options] { return options.prefix; };
        hooks.write = [&lines](const QString &text) { lines.write(text); };
        hooks.scroll = [] {};
        // Pacing is dropped because nothing reaches a device, so the plan is ready without the
        // upload's waits.
        hooks.pause = [](double) {};
        hooks.processEvents = [] {};
        kvc::uploadDevices(verification.send, verification.receive, verification.keylist, sender,
                           hooks);
        // Must come before the list is written below, or a last line without a newline would be
        // missing from the document.
        lines.finish();
    }
    JsonWriter json(stdout);
    json.beginObject();
    json.key("version");
    json.value(JsonFormatVersion);
    json.key("command");
    json.value("plan");
    writeJsonFileName(json, options.file);
    json.key("prefix");
    json.value(options.prefix);
    json.key("status");
    // Readability is tested first: for a file that was not loaded the verification is still its
    // default and says nothing about the content.
    json.value(!loaded.ok ? "unreadable" : verification.error ? "error" : "planned");
    if (!loaded.ok) {
        json.key("readError");
        json.value(loaded.error);
    }
    writeJsonLines(json, "console", console);
    writeJsonErrors(json, verification);
    json.key("datagrams");
    json.beginArray();
    for (const Datagram &datagram : sender.datagrams) {
        json.beginObject();
        json.key("address");
        json.value(datagram.address);
        json.key("port");
        json.value(datagram.port);
        json.key("oscAddress");
        json.value(QString::fromLatin1(datagram.message.path));
        json.key("arguments");
        json.beginArray();
        for (std::int32_t argument : datagram.message.args)
            json.value(std::int64_t(argument));
        json.endArray();
        json.key("hex");
        json.value(QString::fromLatin1(datagram.bytes.toHex()));
        json.endObject();
    }
    json.endArray();
    json.endObject();
    json.finish();
    // The status is chosen after the document is closed, so failures also leave complete JSON on
    // standard output.
    if (!loaded.ok)
        return ExitUsage;
    return verification.error ? ExitConfigError : ExitOk;
}

} // namespace

int runPlan(const QStringList &args)
{
    Options options;
    if (const int status = parseOptions(QStringLiteral("plan"), args, options); status >= 0)
        return status;
    // Branches off before the verification below, which prints plain lines to standard output and
    // would spoil the JSON document.
    if (options.json)
        return writePlanJson(options);
    kvc::Verification verification;
    if (const int status = verifyForUpload(options, verification); status >= 0)
        return status;
    RecordingSender sender;
    ConsoleLines console;
    kvc::UploadHooks hooks;
    hooks.prefix = [&options] { return options.prefix; };
    hooks.write = [&console](const QString &text) { console.write(text); };
    hooks.scroll = [] {};
    hooks.pause = [](double) {};
    hooks.processEvents = [] {};
    kvc::uploadDevices(verification.send, verification.receive, verification.keylist, sender,
                       hooks);
    // Ends any open console line so that the heading below starts on a line of its own.
    console.finish();
    writeLine(stdout, QStringLiteral("datagrams:"));
    for (const Datagram &datagram : sender.datagrams) {
        writeLine(stdout, QStringLiteral("%1:%2 %3")
                              .arg(datagram.address)
                              .arg(datagram.port)
                              .arg(QString::fromLatin1(datagram.bytes.toHex())));
    }
    return ExitOk;
}

int runUpload(const QStringList &args)
{
    // From the start: a signal that comes during Verify stops the upload
    // before its first device.
    interruption::install();
    Options options;
    if (const int status = parseOptions(QStringLiteral("upload"), args, options); status >= 0)
        return status;
    kvc::Verification verification;
    if (const int status = verifyForUpload(options, verification); status >= 0)
        return status;

    // Only the devices asked for, and none at all when one of them is not
    // the configuration's to program.
    const int inConfiguration = kvc::programmableDevices(verification.keylist);
    if (options.chosen) {
        std::vector<int> refused;
        // Narrows the list that the locks and both upload routines use. The total was counted
        // before this, so the closing line can still compare against the whole configuration.
        verification.keylist = kvc::chosenDevices(verification.keylist, options.devices, &refused);
        if (!refused.empty()) {
            writeLine(stderr, QStringLiteral("kvc upload: --device names devices that %1 does not "
                                             "program: %2; nothing was sent.")
                                  .arg(options.file, kvc::idListText(refused)));
            return ExitUsage;
        }
    }

    // One upload per device at a time, across every program of this user
    // (devicelock.h).
    kvc::FileDeviceLocks locks(QStringLiteral("kvc upload"));
    // Missing lock storage is only a warning: the upload goes on without that protection.
    if (!locks.problem().isEmpty()) {
        writeLine(stderr, QStringLiteral("kvc upload: no folder for device locks (%1); this upload "
                                         "does not keep other uploads off its devices.")
                              .arg(locks.problem()));
    }
    // Runs after the --device choice, so a busy device that was not asked for does not block the
    // upload.
    if (options.noWait && !takeEveryLock(options, verification.keylist, locks))
        return ExitUsage;

    // The sockets that send each device's datagrams also hear what the
    // network answers for them.
    kvc::ReachWatch watch;
    kvc::SocketSender sender(watch);
    double watched = 0.0;
    // Shared by both progress hooks. It polls at most once per 0.1 s however often progress is
    // reported: after a poll at 5.00 s, a call at 5.04 reuses the known verdicts and one at 5.12
    // polls again. The suffix is built on every call.
    const auto withReach = [&watch, &watched](const QString &text) {
        const double at = kvc::monotonicSeconds();
        if (at - watched >= 0.1) {
            watch.poll();
            watched = at;
        }
        return text + kvc::unreachedProgressText(watch);
    };
    TerminalProgress progress;
    ConsoleLines console(&progress);
    // Waits for another upload go to standard error: the console lines on
    // standard output stay those of the window.
    std::set<int> waiting;
    // Remembers which devices have reported Busy, so that "is free" is printed once, at the first
    // other report from such a device, and not at all for a device that never waited. Progress
    // shares standard error with these lines, so it is hidden around each one.
    const auto device = [&progress, &waiting](const kvc::DeviceReport &report) {
        const bool wasWaiting = waiting.count(report.id) != 0;
        if (report.state == kvc::DeviceReport::State::Busy) {
            waiting.insert(report.id);
            progress.hide();
            writeLine(stderr, QStringLiteral("kvc upload: %1...")
                                  .arg(kvc::waitingText(report.id, report.reason)));
            progress.redraw();
        } else if (wasWaiting) {
            waiting.erase(report.id);
            progress.hide();
            writeLine(stderr, QStringLiteral("kvc upload: device %1 is free; programming it.")
                                  .arg(report.id));
            progress.redraw();
        }
    };
    // The softer of two stop levels: any first signal or lost output sets it. The harder one below
    // is kept separate, so that the upload can tell a request to wind down from an order to stop
    // at once.
    const auto stopRequested = [] { return interruption::firstSignal() != 0 || outputLost(); };
    const auto stopNow = [] { return interruption::stopNow(); };
    kvc::UploadOutcome outcome;
    // Both branches give their routine the same locks, device reports and stop tests, and both
    // fill the same outcome, so everything after them is common. A change to one set of hooks
    // usually belongs in the other as well.
    if (options.parallel) {
        kvc::ParallelHooks hooks;
        hooks.prefix = options.prefix;
        hooks.write = [&console](const QString &text) { console.write(text); };
        hooks.now = kvc::monotonicSeconds;
        hooks.waitUntil = interruption::waitUntil;
        hooks.stopped = stopNow;
        hooks.stopRequested = stopRequested;
        hooks.progress = [&progress, &withReach](const kvc::UploadProgress &at) {
            progress.show(withReach(kvc::parallelProgressText(at)));
        };
        hooks.device = device;
        hooks.locks = &locks;
        outcome = kvc::uploadDevicesParallel(verification.send, verification.receive,
                                             verification.keylist, sender, hooks);
    } else {
        kvc::UploadHooks hooks;
        hooks.prefix = [&options] { return options.prefix; };
        hooks.write = [&console](const QString &text) { console.write(text); };
        hooks.scroll = [] {};
        // The sequential routine asks for a duration but the wait takes a deadline, so the current
        // time is added: 0.25 s asked at 100.00 becomes 100.25.
        hooks.pause = [](double seconds) {
            interruption::waitUntil(kvc::monotonicSeconds() + seconds);
        };
        hooks.processEvents = [] {};
        hooks.stopped = stopNow;
        hooks.stopRequested = stopRequested;
        hooks.progress = [&progress, &withReach](const kvc::UploadProgress &at) {
            progress.show(withReach(kvc::progressText(at)));
        };
        hooks.device = device;
        hooks.locks = &locks;
        outcome = kvc::uploadDevices(verification.send, verification.receive, verification.keylist,
                                     sender, hooks);
    }
    // Written only when devices were chosen, as programmed devices against the configuration's
    // total. It ends with a newline so that the buffer passes it on at once.
    if (options.chosen)
        console.write(kvc::programmedOfText(int(outcome.programmed.size()), inConfiguration)
                      + QLatin1Char('\n'));
    console.finish();
    // Has to follow finish(), because writing a last console line puts the progress line back.
    progress.hide();
    // Verdicts still on their way: a failed address resolution comes 3 s
    // after a device's first datagram. A second SIGINT ends the wait.
    // After a stop at once only the verdicts already in are told.
    if (!interruption::stopNow())
        watch.settle(kvc::ReachSettle, interruption::waitUntil, stopNow);
    else
        watch.poll();
    // Printed for normal and stopped uploads alike, before the exit status is decided.
    for (const QString &line :
         kvc::unreachedLines(QStringLiteral("kvc upload"), watch, kvc::UploadPort))
        writeLine(stderr, line);

    // Read only after the wait for verdicts, so a signal that arrived during that wait is reported
    // and sets the status too.
    const int signal = interruption::firstSignal();
    if (signal != 0 || outputLost()) {
        reportStop(outcome, signal, watch);
        // A signal's status stands even when the output went too (a closed
        // terminal, say); finishOutput() keeps statuses from 128 up.
        if (signal != 0)
            return 128 + signal;
        // Reached only when output was lost without a signal; a signal has already returned its
        // own status, such as 130 for SIGINT, which is signal 2.
        return ExitUsage;
    }
    // Failed devices outrank unreached ones: when an upload has both, the status is the one for
    // failure.
    if (outcome.failed > 0)
        return ExitConfigError;
    return watch.unreached().empty() ? ExitOk : ExitUnreached;
}
