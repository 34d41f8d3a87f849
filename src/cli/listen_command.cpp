#include "commandline.h"
#include "commands.h"
#include "output.h"

#include "address.h"
#include "follower.h"
#include "udplistener.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// How long an ending listener goes on reporting what is still queued.
constexpr qint64 DrainMs = 2000;

struct Options {
    QStringList addresses; // each once, in the order given
    QStringList asGiven;   // the arguments, ranges unexpanded
    int count = 0;         // 0: no limit
    qint64 timeoutMs = -1; // -1: no limit
};

// Fills `options`. Returns -1 to go on, otherwise the exit status (after
// --help or a wrong command line).
int parseOptions(const QStringList &args, Options &options)
{
    CommandLine commandLine(
        QStringLiteral("listen"), QStringLiteral("listen [--count N] [--timeout S] ADDRESS..."),
        QStringLiteral(
            "Stands in for the devices at each ADDRESS: listens on its UDP port 12000, prints\n"
            "every message with its arrival time, follows each device's programming\n"
            "sequence, prints the records a device holds after \"/endprog\" as\n"
            "kvc check --tables does, and reports protocol faults without stopping.\n"
            "Ctrl+C ends it with a summary, after reporting what had arrived by then;\n"
            "datagrams it could not read are counted as lost."));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Ends after N complete sequences."),
                                   QStringLiteral("N"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Ends after S seconds without a datagram."),
                                     QStringLiteral("S"));
    commandLine.addOption(count);
    commandLine.addOption(timeout);
    commandLine.parser.addPositionalArgument(
        QStringLiteral("ADDRESS"),
        QStringLiteral("An IPv4 address, or a range of last numbers such as 127.0.0.2-21."),
        QStringLiteral("ADDRESS..."));
    // QCommandLineParser takes the next word as an option's value, so only a
    // last word can lack it; name what it lacks in words.
    if (!args.isEmpty() && !args.contains(QStringLiteral("--"))) {
        if (args.last() == QLatin1String("--count"))
            return commandLine.fail(QStringLiteral("--count needs a number"));
        if (args.last() == QLatin1String("--timeout"))
            return commandLine.fail(QStringLiteral("--timeout needs a number of seconds"));
    }
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    QCommandLineParser &parser = commandLine.parser;
    if (parser.isSet(count)) {
        bool ok = false;
        const QString text = parser.values(count).constLast();
        options.count = text.toInt(&ok);
        if (!ok || options.count < 1)
            return commandLine.fail(
                QStringLiteral("--count needs a whole number of at least 1 (not '%1')").arg(text));
    }
    if (parser.isSet(timeout)) {
        bool ok = false;
        const QString text = parser.values(timeout).constLast();
        const double seconds = text.toDouble(&ok);
        // A million seconds keeps the wait within what poll() can be given.
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6)
            return commandLine.fail(
                QStringLiteral("--timeout needs a number of seconds above 0 (not '%1')").arg(text));
        options.timeoutMs = qint64(std::ceil(seconds * 1000));
    }
    if (parser.positionalArguments().isEmpty())
        return commandLine.fail(QStringLiteral("ADDRESS is missing (such as 127.0.0.2)"));
    for (const QString &text : parser.positionalArguments()) {
        QString error;
        const QStringList expanded = kvc::expandAddresses(text, &error);
        if (expanded.isEmpty())
            return commandLine.fail(error);
        options.asGiven << text;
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
                          .arg(options.asGiven.join(QStringLiteral(", "))));
    flushOutput();

    kvc::ProgrammingFollower follower;
    QElapsedTimer silence;
    silence.start();
    std::vector<kvc::UdpListener::Datagram> datagrams;
    bool done = false;
    const auto follow = [&](const std::vector<kvc::UdpListener::Datagram> &received) {
        for (const auto &datagram : received) {
            const kvc::DeviceReport report = follower.datagram(datagram.address,
                                                               datagram.steadyArrival,
                                                               datagram.bytes, datagram.lostBefore);
            writeLines(kvc::reportLines(lead(datagram.arrival, datagram.address), report));
            if (options.count > 0 && follower.completeSequences() >= options.count) {
                done = true;
                break;
            }
        }
        flushOutput();
    };
    // Once standard output is gone (a pipe closed, say) nobody sees the
    // reports any more, so listening ends.
    while (!done && !outputLost()) {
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
        follow(datagrams);
        // Silence counts from the end of the work on what came: a large
        // batch takes longer to report than the timeout may be.
        if (!datagrams.empty())
            silence.restart();
    }

    // Ended by silence or Ctrl+C: what the sockets still hold arrived before
    // the end and is reported too. Datagrams keep coming while the queues
    // are read, so the reading is bounded in time; what is left then is
    // thrown away and counted as lost, as the kernel's own drops are.
    std::map<QString, qint64> lostAtEnd;
    if (!done && !outputLost()) {
        QElapsedTimer draining;
        draining.start();
        for (;;) {
            listener.readQueued(4096, &datagrams);
            if (datagrams.empty() || done || outputLost())
                break;
            follow(datagrams);
            if (draining.elapsed() > DrainMs) {
                for (const auto &[address, count] : listener.discardQueued(1 << 20))
                    lostAtEnd[address] += count;
                break;
            }
        }
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (const auto &[address, count] : listener.lossesSinceLastDatagram())
        lostAtEnd[address] += count;
    for (const auto &[address, report] : follower.finish(lostAtEnd))
        writeLines(kvc::reportLines(lead(now, address), report));
    const kvc::SendTable send = follower.sendTable();
    const kvc::ReceiveTable receive = follower.receiveTable();
    writeLine(stdout, QStringLiteral("Devices programmed: %1, complete sequences: %2, faults: %3.")
                          .arg(follower.programmedDevices())
                          .arg(follower.completeSequences())
                          .arg(follower.faultCount()));
    writeLine(stdout, QStringLiteral("send: ") + kvc::tableText(send));
    writeLine(stdout, QStringLiteral("receive: ") + kvc::tableText(receive));
    writeLine(stdout,
              QStringLiteral("devices: ") + kvc::deviceListText(kvc::deviceList(send, receive)));
    if (follower.lostDatagrams() > 0) {
        writeLine(stdout, QStringLiteral("Datagrams lost before they could be read: %1.")
                              .arg(follower.lostDatagrams()));
    }
    // Asked for N sequences and given fewer: some device was never reached,
    // which a clean exit status would hide.
    const bool missing = options.count > 0 && follower.completeSequences() < options.count;
    if (missing) {
        writeLine(stdout, QStringLiteral("Expected %1 complete %2, got %3.")
                              .arg(options.count)
                              .arg(options.count == 1 ? QStringLiteral("sequence")
                                                      : QStringLiteral("sequences"))
                              .arg(follower.completeSequences()));
    }
    flushOutput();
    return follower.faultCount() == 0 && !missing ? ExitOk : ExitConfigError;
}
