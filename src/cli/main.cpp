/*
 * Turns the process's arguments into the run of one command. main first prepares what the commands
 * rely on (open standard streams, the locale, writes that fail instead of killing the process),
 * then converts the arguments and passes them to run. There the first argument selects the help,
 * the version or an entry of the command table, whose function gets the remaining arguments and
 * returns an exit status. That status goes back through finishOutput, so output that was lost on
 * the way can still change it.
 */
#include "commands.h"
#include "exitstatus.h"
#include "nativepath.h"
#include "output.h"
#include "version.h"
#include "workingmemory.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The trailer is joined to the end by literal concatenation. run cuts that many characters off
// again to put the exit statuses in front of it, so the trailer has to stay the last part of this
// text.
const char Help[] = R"(usage: kvc COMMAND [OPTIONS] ...

Checks and uploads Korvane configurations (.kvc files) without the window.

Commands:
  check [--tables | --all [--warnings]] [--format=console|gnu|json] FILE...
      Verifies each FILE ("-" reads standard input) as the window's Verify
      does and prints the same console lines: "Parsing..." and then either
      the first error or "Verified... OK.". With --tables a valid file is
      followed by its send table, receive table and device list. With
      several files, each file's output follows a line with its name.
      With --format=gnu only errors are printed, one line each as
      FILE:LINE: message [CODE] (FILE: message [CODE] for an empty file,
      <stdin> for standard input), for editors' compile modes and CI
      annotations.
      With --format=json the whole run is one JSON document (see kvc(1)).
      With --all, check goes on after an error and prints every faulty
      line in line order, each with Verify's message for that line alone
      (FILE:LINE:COL: error: message [CODE] with --format=gnu, COL counting
      characters from 1); --warnings adds the route findings of routes,
      which leave the exit status alone. --tables and --all do not go
      together: a faulty file has no tables.
  plan [--format=console|json] --network PREFIX FILE
      Sends nothing: prints what Upload would write to the console, then
      "datagrams:" and every datagram in sending order, as
      ADDRESS:PORT HEXBYTES. With --format=json one JSON document holds the
      console lines and every datagram with its OSC address and arguments.
  upload [--parallel] [--device LIST] [--no-wait] --network PREFIX FILE
      Verifies FILE and programs its devices, paced 0.25 s per message,
      printing the console lines of the window's Upload. With --parallel
      every device is programmed at once, each with its own pacing, and each
      device's lines are printed together when it is done, in device order.
      --device LIST programs only the devices in LIST (7, 9-12 or 7,9-12),
      each of which the configuration must program, and ends with a line that
      counts them against the configuration's devices. When standard
      error is a terminal, one line there shows the progress.
      SIGINT, SIGTERM, SIGHUP, any other signal that would end the program
      (SIGQUIT, SIGUSR1, SIGALRM, ...) or a closed standard output stop the
      upload once the devices in progress have had their whole sequence;
      standard error then lists the devices programmed, those completed after the
      stop was asked for and those not programmed. A second SIGINT stops at
      once and names the device left incomplete.
      Each device's datagrams go through a socket of its own that hears
      what the network answers for them; after the last device the upload
      waits up to 3 s for answers still on their way. Standard error then
      gets one line per device that was not reached: "no answer" (address
      resolution failed: switched off, absent or wrong address?) or
      "refused" (the device is there, but nothing listens on port 12000),
      and one line naming the devices without a verdict (not on a directly
      connected network, or no answer in time). "reached" means only that
      the device's network answered: nothing is read back from its program.
      The progress line and the summary of a stopped upload name the
      devices not reached too.
  reach [--format=console|json] --network PREFIX FILE
      Tells which devices of FILE answer on the network now, one line per
      device: "reached", "no answer" or "unknown" (not on a directly
      connected network, or no verdict in time), within 4 s for any number
      of devices. It sends nothing to port 12000: one empty UDP datagram to
      the discard port 9 of each device makes the kernel resolve its
      address. No privilege is needed.
      Two uploads never program one device at once: a device that another
      upload (the window's or another kvc's) is programming is waited for,
      and standard error says so; the other devices go on meanwhile with
      --parallel. With --no-wait the upload sends nothing and ends with
      status 2 when another upload is programming any of its devices.
  routes [--dot] [--format=text|json] [--strict] FILE
      Verifies FILE and prints its routes as a table (sender, sensor,
      receiver, action, send and receive lines, finding), then the findings
      one per line with their line numbers: receive lines that never fire,
      sensors sent to devices without a receive line for them, devices never
      programmed, duplicate receive lines, senders outside 2-254. --dot
      prints a Graphviz graph instead (dot -Tsvg renders it). Exit status 1
      on a configuration error, and with --strict also when there are
      findings. --format=json writes one document in every case, with
      "command", "ok" and the error or the file's read error.
  listen [--count N] [--timeout S] ADDRESS...
      Stands in for the devices at each ADDRESS (127.0.0.2, or a range such
      as 127.0.0.2-21) on UDP port 12000: prints every message received,
      the records each device holds after "/endprog", and protocol faults.
      Ends on Ctrl+C, after N complete sequences, or after S seconds of
      silence, with a summary. On Ctrl+C and after silence it first reports
      what had already arrived; what it could not read is counted as lost.
  lsp
      Runs a language server on standard input and output (the Language
      Server Protocol 3.17) for editors such as Neovim, Kate, Emacs (eglot)
      and Helix: every error and route finding while typing, completion,
      explanations on hover, devices as symbols, definitions and
      references, and "did you mean" fixes. Ends with status 0 after
      shutdown and exit; see kvc(1) for registering it in an editor.

PREFIX is the network prefix: three dotted numbers and a final dot, such as
192.168.1. (device 7 is then addressed as 192.168.1.7).

Files are read in the locale's text encoding (UTF-8 where the locale is
plain ASCII); LF, CR and CR LF are line breaks. A file, pipe or standard
input of more than 64 MiB, or one that holds a NUL character, is refused;
a file that cannot be read is reported on standard error as
"kvc: FILE: reason".

Every command takes --help. kvc --version prints the version. kvc without a
command, or with one it does not know, ends with status 2.

Errors and route findings carry stable codes (KVC100-KVC112 for errors,
KVC201-KVC206 for findings) in --format=gnu, --format=json and kvc lsp; kvc(1)
explains each.

)" KORVANE_HELP_TRAILER;

const char Version[] = "kvc (" KORVANE_PACKAGE ") " KORVANE_VERSION "\n" KORVANE_COPYRIGHT_LINES;

// One word of the command line and the function behind it. The function gets the arguments without
// that word and returns the exit status of the process.
struct Command {
    const char *name;
    int (*run)(const QStringList &args);
};

// A new command needs an entry here and its own paragraph in Help, since the help text is not made
// from this table.
const Command Commands[] = {
    {"check", runCheck},   {"plan", runPlan}, {"upload", runUpload}, {"routes", runRoutes},
    {"listen", runListen}, {"lsp", runLsp},   {"reach", runReach},
};

// Looks at the first argument only. An option after a command name is that command's business:
// "kvc check --help" reaches runCheck with "--help", not the general help.
int run(const QStringList &args)
{
    if (args.isEmpty()) {
        // A missing command is a usage error, so the help goes to standard error here and a script
        // reading standard output gets nothing from it. When the help is asked for, it goes to
        // standard output with status ExitOk.
        std::fputs(Help, stderr);
        return ExitUsage;
    }
    const QString &command = args.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help")) {
        // The exit statuses come before the trailer of where to report bugs.
        const QString help = QString::fromUtf8(Help);
        // Measured as a QString like the help itself, so both sizes count UTF-16 units and the
        // subtraction removes the trailer exactly, even if it holds characters of several bytes.
        const QString trailer = QStringLiteral(KORVANE_HELP_TRAILER);
        writeText(stdout, help.left(help.size() - trailer.size()) + allExitStatusHelp()
                              + QLatin1Char('\n') + trailer);
        return ExitOk;
    }
    // Recognised only as the first word, like the help options above.
    if (command == QLatin1String("--version")) {
        writeText(stdout, QString::fromUtf8(Version));
        return ExitOk;
    }
    // The whole name must match, in the same case; abbreviations are not tried. For "check --all
    // a.kvc" the entry "check" runs with "--all" and "a.kvc".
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
    // The ascending order matters: open() hands out the lowest free number, so a closed 0 is
    // filled before 1 is looked at, and the new descriptor normally has the wanted number already.
    // For any other number, dup2() puts a copy in place and the spare is closed.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Reading the descriptor's flags changes nothing and fails when the number is not open,
        // which makes it a plain test for a closed stream.
        if (fcntl(fd, F_GETFD) >= 0)
            continue;
        // The mode is the opposite of the stream's use on purpose: reading a write-only
        // descriptor, or writing a read-only one, fails with EBADF. Opened the usual way round,
        // /dev/null would give an empty input and swallow the output without an error.
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

} // namespace

// The order of the first steps counts: the streams are held before Qt or a command can open a
// descriptor, and broken pipes are ignored before anything is written.
int main(int argc, char *argv[])
{
    kvc::keepWorkingMemory();
    holdClosedStreams();
    std::setlocale(LC_ALL, "");
    ignoreBrokenPipes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvc"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    // Arguments as the bytes they are, so that any existing file name opens.
    QStringList args;
    // Starts at 1 because argv[0] is the program's name, so the command comes first in the list
    // run gets.
    for (int i = 1; i < argc; ++i)
        args << kvc::pathFromNative(QByteArray(argv[i]));
    // Standard output may still be buffered when a command returns, and a full disk may show only
    // at this last flush: a run that returned ExitOk then ends with ExitUsage. A command therefore
    // has to return its status to here; one that ended the process itself would skip the check.
    return finishOutput(run(args));
}
