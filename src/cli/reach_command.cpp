/*
 * Reports which devices of a configuration answer on the network. The command line is parsed into
 * options, the file is loaded and verified, and only a valid configuration gives the device list
 * that the reach check works on. The check runs to its end before any verdict is printed; the
 * verdicts then become either one JSON document or one line per device. One device that was not
 * reached is enough to change the exit status.
 */
#include "check_command.h"
#include "commandline.h"
#include "commands.h"
#include "jsonwriter.h"
#include "output.h"

#include "address.h"
#include "pacing.h"
#include "reach.h"
#include "reachcheck.h"

#include <map>

namespace {

// Filled by parseReachOptions; to be used only when that returned a negative status.
struct ReachOptions {
    QString prefix;
    QString file;
    bool json = false;
};

// Returns a negative number to go on, otherwise the exit status to end with, as after the help or
// a wrong command line.
int parseReachOptions(const QStringList &args, ReachOptions &options)
{
    CommandLine commandLine(
        QStringLiteral("reach"),
        QStringLiteral("reach [--format=console|json] --network PREFIX FILE"),
        QStringLiteral("Tells which devices of FILE answer on the network now, without sending "
                       "anything to their port 12000."));
    const QCommandLineOption
        network(QStringLiteral("network"),
                QStringLiteral(
                    "The network prefix: three dotted numbers and a final dot, such as 192.168.1."),
                QStringLiteral("PREFIX"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("\"console\" (the default: one line per device) or \"json\" (one JSON "
                       "document, described in kvc(1))."),
        QStringLiteral("FORMAT"), QStringLiteral("console"));
    commandLine.addOption(network);
    commandLine.addOption(format);
    commandLine.parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral(
                                                 "The configuration; - is standard input."));
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    // The format is checked before the prefix and the file, so a command line with several
    // mistakes is reported for its format first.
    if (const int status = commandLine.consoleOrJson(format, &options.json); status >= 0)
        return status;
    return commandLine.networkAndFile(network, &options.prefix, &options.file);
}

// The members every JSON document of reach begins with.
void beginReachJson(JsonWriter &json, const ReachOptions &options)
{
    // Leaves the object open: the caller adds its own members and has to close it with endObject
    // and finish. The error document and the verdict document both start here, so a script finds
    // the same first members in either.
    json.beginObject();
    json.key("version");
    json.value(JsonFormatVersion);
    json.key("command");
    json.value("reach");
    writeJsonFileName(json, options.file);
}

} // namespace

int runReach(const QStringList &args)
{
    ReachOptions options;
    if (const int status = parseReachOptions(args, options); status >= 0)
        return status;
    const LoadedConfiguration loaded = loadConfiguration(options.file);
    if (!loaded.ok) {
        writeLine(stderr, fileErrorLine(options.file, loaded.error));
        return ExitUsage;
    }
    // Verified before the check is set up, so a faulty configuration ends the command without
    // anything being sent.
    const kvc::Verification verification = kvc::verifyText(loaded.text);
    if (verification.error) {
        if (options.json) {
            JsonWriter json(stdout);
            beginReachJson(json, options);
            json.key("status");
            json.value("error");
            writeJsonErrors(json, verification);
            json.endObject();
            json.finish();
        } else {
            for (const QString &line : verification.console)
                writeLine(stdout, line);
        }
        return ExitConfigError;
    }

    kvc::ReachCheck check;
    check.start(options.prefix, verification.keylist);
    // The check hands over a point in time on the monotonic clock, while pauseFor takes a
    // duration, hence the difference: a deadline of 12.5 at time 12.3 pauses for 0.2 seconds.
    check.run([](double deadline) { kvc::pauseFor(deadline - kvc::monotonicSeconds()); });
    const std::map<int, QString> &failures = check.failures();

    // Starts as true, so a configuration without devices counts as reached. Any other verdict,
    // "unknown" included, makes it false for good.
    bool allReached = true;
    const std::vector<kvc::ReachWatch::Device> devices = check.devices();
    for (const kvc::ReachWatch::Device &device : devices)
        allReached = allReached && device.reach == kvc::Reach::Reached;

    if (options.json) {
        JsonWriter json(stdout);
        beginReachJson(json, options);
        json.key("prefix");
        json.value(options.prefix);
        json.key("status");
        json.value(allReached ? "reached" : "unreached");
        json.key("devices");
        json.beginArray();
        for (const kvc::ReachWatch::Device &device : devices) {
            json.beginObject();
            json.key("id");
            json.value(device.id);
            json.key("address");
            json.value(device.address);
            json.key("verdict");
            json.value(kvc::reachKey(device.reach));
            json.key("meaning");
            // A failed send replaces only the explanation. The verdict member keeps what the check
            // found, so a script can go on comparing it with the fixed keys.
            const auto failed = failures.find(device.id);
            json.value(failed != failures.end()
                           ? QStringLiteral("cannot send: %1").arg(failed->second)
                           : kvc::reachMeaning(device.reach, kvc::UploadPort));
            json.endObject();
        }
        json.endArray();
        json.endObject();
        json.finish();
    } else {
        for (const kvc::ReachWatch::Device &device : devices) {
            QString line = QStringLiteral("%1: %2: %3")
                               .arg(device.id)
                               .arg(device.address, kvc::reachWord(device.reach));
            const auto failed = failures.find(device.id);
            if (failed != failures.end())
                line += QStringLiteral(": cannot send: %1").arg(failed->second);
            else if (device.reach != kvc::Reach::Reached)
                line += QStringLiteral(": ") + kvc::reachMeaning(device.reach, kvc::UploadPort);
            writeLine(stdout, line);
        }
    }
    // Unreached devices have a status of their own, apart from ExitConfigError for a faulty file
    // and ExitUsage for an unreadable one.
    return allReached ? ExitOk : ExitUnreached;
}
