#include "commands.h"
#include "document.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstring>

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
  listen [--count N] [--timeout S] ADDRESS...
      Stands in for the devices at each ADDRESS (127.0.0.2, or a range such
      as 127.0.0.2-21) on UDP port 12000: prints every message received,
      the records each device holds after "/endprog", and protocol faults.
      Ends on Ctrl+C, after N complete sequences, or after S seconds of
      silence, with a summary; exit status 1 when it saw a fault.

PREFIX is the network prefix: three dotted numbers and a final dot, such as
192.168.1. (device 7 is then addressed as 192.168.1.7).

Files are read in the locale's text encoding (UTF-8 where the locale is
plain ASCII); LF, CR and CR LF are line breaks.

Exit status: 0 when every file verified (and, for upload, every device was
sent its messages), 1 when a configuration holds an error or a device could
not be programmed, 2 when a file cannot be read or the command line is wrong.
)";

} // namespace

void writeLine(std::FILE *stream, const QString &line)
{
    const QString text = line + QLatin1Char('\n');
    const kvc::EncodeResult encoded = kvc::encodeDocument(text);
    const QByteArray bytes = encoded.ok ? encoded.bytes : text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(Help, stderr);
        return ExitUsage;
    }
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help")) {
        std::fputs(Help, stdout);
        return ExitOk;
    }
    if (command == QLatin1String("check"))
        return runCheck(rest);
    if (command == QLatin1String("plan"))
        return runPlan(rest);
    if (command == QLatin1String("upload"))
        return runUpload(rest);
    if (command == QLatin1String("listen"))
        return runListen(rest);
    writeLine(stderr, QStringLiteral("kvc: unknown command '%1' (see kvc --help)").arg(command));
    return ExitUsage;
}
