#include "commands.h"
#include "nativepath.h"
#include "output.h"
#include "version.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char Help[] = R"(usage: kvc COMMAND [OPTIONS] ...

Checks and uploads Korvane configurations (.kvc files) without the window.

Commands:
  check [--tables] FILE...
      Verifies each FILE ("-" reads standard input) as the window's Verify
      does and prints the same console lines: "Parsing..." and then either
      the first error or "Verified... OK.". With --tables a valid file is
      followed by its send table, receive table and device list. With
      several files, each file's output follows a line with its name.
  plan --network PREFIX FILE
      Sends nothing: prints what Upload would write to the console, then
      "datagrams:" and every datagram in sending order, as
      ADDRESS:PORT HEXBYTES.
  upload --network PREFIX FILE
      Verifies FILE and programs its devices, paced 0.25 s per message,
      printing the console lines of the window's Upload.
  routes [--dot] [--strict] FILE
      Verifies FILE and prints its routes as a table (sender, sensor,
      receiver, action, send and receive lines, finding), then the findings
      one per line with their line numbers: receive lines that never fire,
      sensors sent to devices without a receive line for them, devices never
      programmed, duplicate receive lines, senders outside 2-254. --dot
      prints a Graphviz graph instead (dot -Tsvg renders it). Exit status 1
      on a configuration error, and with --strict also when there are
      findings.
  listen [--count N] [--timeout S] ADDRESS...
      Stands in for the devices at each ADDRESS (127.0.0.2, or a range such
      as 127.0.0.2-21) on UDP port 12000: prints every message received,
      the records each device holds after "/endprog", and protocol faults.
      Ends on Ctrl+C, after N complete sequences, or after S seconds of
      silence, with a summary; exit status 1 when it saw a fault, or
      fewer than N sequences.

PREFIX is the network prefix: three dotted numbers and a final dot, such as
192.168.1. (device 7 is then addressed as 192.168.1.7).

Files are read in the locale's text encoding (UTF-8 where the locale is
plain ASCII); LF, CR and CR LF are line breaks. A file, pipe or standard
input of more than 64 MiB, or one that holds a NUL character, is refused.

Every command takes --help. kvc --version prints the version.

Exit status: 0 when every file verified (and, for upload, every device was
sent its messages), 1 when a configuration holds an error or a device could
not be programmed, 2 when a file cannot be read, the command line is wrong
or standard output could not be written.
)";

struct Command {
    const char *name;
    int (*run)(const QStringList &args);
};

const Command Commands[] = {
    {"check", runCheck},
    {"plan", runPlan},
    {"upload", runUpload},
    {"routes", runRoutes},
    {"listen", runListen},
};

int run(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fputs(Help, stderr);
        return ExitUsage;
    }
    const QString &command = args.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help")) {
        std::fputs(Help, stdout);
        return ExitOk;
    }
    if (command == QLatin1String("--version")) {
        writeLine(stdout, QStringLiteral("kvc " KORVANE_VERSION));
        return ExitOk;
    }
    for (const Command &entry : Commands) {
        if (command == QLatin1String(entry.name))
            return entry.run(args.mid(1));
    }
    writeLine(stderr, QStringLiteral("kvc: unknown command '%1' (see kvc --help)").arg(command));
    return ExitUsage;
}

// A standard stream that was closed is held by a descriptor that fails every
// use with "Bad file descriptor", so that reading a closed standard input is
// an error, not an empty file, and no file opened later takes its number.
void holdClosedStreams()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0)
            continue;
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    holdClosedStreams();
    std::setlocale(LC_ALL, "");
    ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvc"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    // Arguments as the bytes they are, so that any existing file name opens.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << kvc::pathFromNative(QByteArray(argv[i]));
    return finishOutput(run(args));
}
