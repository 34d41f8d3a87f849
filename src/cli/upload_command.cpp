#include "check_command.h"
#include "commandline.h"
#include "commands.h"
#include "output.h"

#include "address.h"
#include "pacing.h"
#include "runner.h"
#include "sender.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Datagram {
    QString address;
    int port = 0;
    QByteArray bytes;
};

// Stands in for the network in `kvc plan`: keeps every datagram, serialised
// by liblo just as it would go out, and sends nothing.
class RecordingSender : public kvc::OscSender
{
public:
    std::unique_ptr<kvc::OscClient> client(const QString &address, int port,
                                           QString *) override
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
            owner->datagrams.push_back({address, port, kvc::oscDatagram(message)});
            return true;
        }

    private:
        RecordingSender *owner;
        QString address;
        int port;
    };
};

// Turns the console text, written in pieces, into output lines as soon as
// each line is complete, so a long upload shows its progress.
class ConsoleLines
{
public:
    void write(const QString &text)
    {
        pending += text;
        int end = 0;
        while ((end = pending.indexOf(QLatin1Char('\n'))) >= 0) {
            writeLine(stdout, pending.left(end));
            pending.remove(0, end + 1);
            flushOutput();
        }
    }

    void finish()
    {
        if (!pending.isEmpty())
            write(QStringLiteral("\n"));
    }

private:
    QString pending;
};

struct Options {
    QString prefix;
    QString file;
};

// Reads "--network PREFIX FILE" (or "--network=PREFIX"). Returns -1 to go on,
// otherwise the exit status (after --help or a wrong command line).
int parseOptions(const QString &command, const QStringList &args, Options &options)
{
    CommandLine commandLine(command, command + QStringLiteral(" --network PREFIX FILE"),
                            command == QLatin1String("plan")
                                ? QStringLiteral("Prints what an upload of FILE would send, "
                                                 "and sends nothing.")
                                : QStringLiteral("Verifies FILE and programs its devices, paced "
                                                 "0.25 s per message."));
    const QCommandLineOption network(
        QStringLiteral("network"),
        QStringLiteral("The network prefix: three dotted numbers and a final dot, such as 192.168.1."),
        QStringLiteral("PREFIX"));
    commandLine.addOption(network);
    commandLine.parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral("The configuration; - is standard input."));
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    const QStringList files = commandLine.parser.positionalArguments();
    if (!commandLine.parser.isSet(network) || files.size() != 1)
        return commandLine.fail();
    options.prefix = commandLine.parser.values(network).constLast();
    if (!kvc::isNetworkPrefix(options.prefix)) {
        writeLine(stderr, QStringLiteral("kvc %1: the network prefix must be three dotted numbers "
                                         "0-255 and a final dot, such as 192.168.1. (not '%2')")
                              .arg(command, options.prefix));
        return ExitUsage;
    }
    options.file = files.first();
    return -1;
}

// Verifies the file as the window does, then runs the upload through
// `sender`; everything the window would write goes to standard output.
int uploadCommand(const QString &command, const QStringList &args, kvc::OscSender &sender,
                  const std::function<void(double)> &pause, kvc::UploadOutcome *outcome)
{
    Options options;
    if (const int status = parseOptions(command, args, options); status >= 0)
        return status;

    const LoadedConfiguration loaded = loadConfiguration(options.file);
    if (!loaded.ok) {
        writeLine(stderr, loaded.error);
        return ExitUsage;
    }
    const kvc::Verification verification = kvc::verifyText(loaded.text);
    for (const QString &line : verification.console)
        writeLine(stdout, line);
    if (verification.error)
        return ExitConfigError;
    flushOutput();

    ConsoleLines console;
    kvc::UploadHooks hooks;
    hooks.prefix = [&options] { return options.prefix; };
    hooks.write = [&console](const QString &text) { console.write(text); };
    hooks.scroll = [] {};
    hooks.pause = pause;
    hooks.processEvents = [] {};
    hooks.stopped = [] { return false; };
    *outcome = kvc::uploadDevices(verification.send, verification.receive, verification.keylist,
                                  sender, hooks);
    console.finish();
    return ExitOk;
}

} // namespace

int runPlan(const QStringList &args)
{
    RecordingSender sender;
    kvc::UploadOutcome outcome;
    const int status = uploadCommand(QStringLiteral("plan"), args, sender, [](double) {}, &outcome);
    if (status != ExitOk)
        return status;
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
    kvc::LibloSender sender;
    kvc::UploadOutcome outcome;
    const int status = uploadCommand(QStringLiteral("upload"), args, sender, kvc::pauseFor,
                                     &outcome);
    if (status != ExitOk)
        return status;
    return outcome.failed > 0 ? ExitConfigError : ExitOk;
}
