#include "commands.h"

#include "address.h"
#include "follower.h"
#include "udplistener.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace {

const char Usage[] = "usage: kvc listen [--count N] [--timeout S] ADDRESS...";

struct Options {
    QStringList addresses;
    int count = 0;          // 0: no limit
    qint64 timeoutMs = -1;  // -1: no limit
};

int usageError(const QString &reason)
{
    if (!reason.isEmpty())
        writeLine(stderr, QStringLiteral("kvc listen: ") + reason);
    writeLine(stderr, QLatin1String(Usage));
    return ExitUsage;
}

// Fills `options`; returns -1 to go on, or the exit status to end with.
int parseOptions(const QStringList &args, Options &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stands in for the devices at each ADDRESS (an IPv4 address, or a range of last\n"
        "numbers such as 127.0.0.2-21): listens on UDP port 12000, prints every message\n"
        "with its arrival time, follows each device's programming sequence, prints the\n"
        "records a device holds after \"/endprog\" as kvc check --tables does, and\n"
        "reports protocol faults. Ends on Ctrl+C with a summary. Exit status 0 when\n"
        "every sequence was whole and clean, 1 otherwise, 2 when the command line is\n"
        "wrong or an address cannot be listened on."));
    parser.addHelpOption();
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("End after N complete sequences."),
                                   QStringLiteral("N"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("End after S seconds without a datagram."),
                                     QStringLiteral("S"));
    parser.addOption(count);
    parser.addOption(timeout);
    parser.addPositionalArgument(QStringLiteral("ADDRESS"),
                                 QStringLiteral("A device address or a range of them."),
                                 QStringLiteral("ADDRESS..."));
    if (!parser.parse(QStringList{QStringLiteral("kvc listen")} + args))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        writeLine(stdout, parser.helpText().trimmed());
        return ExitOk;
    }
    if (parser.isSet(count)) {
        bool ok = false;
        options.count = parser.value(count).toInt(&ok);
        if (!ok || options.count < 1)
            return usageError(QStringLiteral("--count needs a whole number of at least 1 (not '%1')")
                                  .arg(parser.value(count)));
    }
    if (parser.isSet(timeout)) {
        bool ok = false;
        const double seconds = parser.value(timeout).toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6)
            return usageError(QStringLiteral("--timeout needs a number of seconds above 0 (not '%1')")
                                  .arg(parser.value(timeout)));
        options.timeoutMs = qint64(std::ceil(seconds * 1000));
    }
    if (parser.positionalArguments().isEmpty())
        return usageError(QString());
    for (const QString &text : parser.positionalArguments()) {
        QString error;
        const QStringList expanded = kvc::expandAddresses(text, &error);
        if (expanded.isEmpty())
            return usageError(error);
        for (const QString &address : expanded) {
            if (!options.addresses.contains(address))
                options.addresses << address;
        }
    }
    return -1;
}

QString lead(qint64 arrival, const QString &address)
{
    return QDateTime::fromMSecsSinceEpoch(arrival / 1000).toString(QStringLiteral("HH:mm:ss.zzz"))
           + QLatin1Char(' ') + address;
}

void writeLines(const QStringList &lines)
{
    for (const QString &line : lines)
        writeLine(stdout, line);
}

} // namespace

int runListen(const QStringList &args)
{
    Options options;
    const int status = parseOptions(args, options);
    if (status >= 0)
        return status;

    kvc::UdpListener::catchInterrupts();
    kvc::UdpListener listener;
    for (const QString &address : options.addresses) {
        QString error;
        if (!listener.bind(address, kvc::UploadPort, &error)) {
            writeLine(stderr, QStringLiteral("kvc listen: cannot listen on %1:%2: %3")
                                  .arg(address)
                                  .arg(kvc::UploadPort)
                                  .arg(error));
            return ExitUsage;
        }
    }
    writeLine(stdout, QStringLiteral("Listening on port %1 of %2.")
                          .arg(kvc::UploadPort)
                          .arg(options.addresses.join(QStringLiteral(", "))));
    std::fflush(stdout);

    kvc::ProgrammingFollower follower;
    QElapsedTimer silence;
    silence.start();
    std::vector<kvc::UdpListener::Datagram> datagrams;
    bool done = false;
    while (!done) {
        int waitMs = -1;
        if (options.timeoutMs >= 0) {
            const qint64 left = options.timeoutMs - silence.elapsed();
            if (left <= 0)
                break;
            waitMs = int(left);
        }
        const auto outcome = listener.wait(waitMs, &datagrams);
        if (outcome == kvc::UdpListener::Outcome::Interrupted)
            break;
        if (!datagrams.empty())
            silence.restart();
        for (const auto &datagram : datagrams) {
            const kvc::DeviceReport report =
                follower.datagram(datagram.address, datagram.arrival, datagram.bytes);
            writeLines(kvc::reportLines(lead(datagram.arrival, datagram.address), report));
            if (options.count > 0 && follower.completeSequences() >= options.count) {
                done = true;
                break;
            }
        }
        std::fflush(stdout);
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (const auto &[address, report] : follower.finish())
        writeLines(kvc::reportLines(lead(now, address), report));
    const kvc::SendTable send = follower.sendTable();
    const kvc::ReceiveTable receive = follower.receiveTable();
    writeLine(stdout, QStringLiteral("Devices programmed: %1, complete sequences: %2, faults: %3.")
                          .arg(follower.programmedDevices())
                          .arg(follower.completeSequences())
                          .arg(follower.faultCount()));
    writeLine(stdout, QStringLiteral("send: ") + kvc::tableText(send));
    writeLine(stdout, QStringLiteral("receive: ") + kvc::tableText(receive));
    writeLine(stdout, QStringLiteral("devices: ") + kvc::deviceListText(kvc::deviceList(send, receive)));
    std::fflush(stdout);
    return follower.faultCount() == 0 ? ExitOk : ExitConfigError;
}
