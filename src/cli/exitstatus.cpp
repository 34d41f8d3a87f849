/*
 * Keeps the exit status texts of the commands in one table and formats them for help output.
 * exitStatusHelp finds a command's row by name and puts a heading over its text; allExitStatusHelp
 * walks the same table and calls it for each row, so both give the same wording. The table is text
 * alone and is not tied to the ExitStatus values that commands return, so a status that changes
 * its meaning has to be changed here as well.
 */
#include "exitstatus.h"

#include <QStringList>

namespace {

// A row owns nothing: both pointers refer to constant data that lasts as long as the program, so
// rows can be used at any time without copying.
struct CommandStatuses {
    const char *command;
    // Each line ends with a line break, the last one included, because allExitStatusHelp relies on
    // it for its spacing. Continuation lines start with seven spaces, the width of "  0    ", to
    // stay under the description.
    const char *statuses; // one entry per status, each "  N    what"
};

const char CheckStatuses[] =
    "  0    every FILE verified\n"
    "  1    a configuration holds an error\n"
    "  2    a file cannot be read, the command line is wrong or standard output\n"
    "       could not be written\n";

// The order of the rows is the order in which allExitStatusHelp lists the commands. In the upload
// row the signal statuses are sums: SIGHUP is 1, SIGINT 2 and SIGTERM 15, so 128 + 2 gives 130.
const CommandStatuses Statuses[] = {
    {"check", CheckStatuses},
    {"plan", "  0    FILE verified and its plan was printed\n"
             "  1    the configuration holds an error\n"
             "  2    FILE cannot be read, the command line is wrong or standard output\n"
             "       could not be written\n"},
    {"upload", "  0    the configuration verified and the upload ran to its end, and every\n"
               "       device with an ID of 2-254 was handed its whole sequence (devices\n"
               "       outside 2-254 are skipped, and a configuration without devices sends\n"
               "       nothing; neither changes the status). Nothing is read back from the\n"
               "       devices, so 0 does not say that they received it; it says that no\n"
               "       device's network reported it unreachable.\n"
               "  1    the configuration holds an error (nothing was sent), or the system\n"
               "       refused a device's client or message (that device's sequence was cut\n"
               "       short; the others were programmed).\n"
               "  2    the file cannot be read or the command line is wrong (nothing was\n"
               "       sent), another upload was programming one of the devices with\n"
               "       --no-wait (nothing was sent), or standard output could not be\n"
               "       written (the upload stopped after the devices in progress).\n"
               "  3    the upload ran to its end, but at least one device gave \"no answer\"\n"
               "       or \"refused\" (named on standard error); 1 wins over 3.\n"
               "  129, 130, 143\n"
               "       stopped by SIGHUP, SIGINT or SIGTERM (128 + the signal's number)\n"
               "       after the devices in progress, or at once by a second SIGINT; any\n"
               "       other signal that would end the program gives 128 + its number too\n"
               "       (131 for SIGQUIT, 138 for SIGUSR1).\n"},
    {"reach", "  0    every device was reached\n"
              "  1    the configuration holds an error (nothing was sent)\n"
              "  2    the file cannot be read or the command line is wrong\n"
              "  3    a device was not reached, or had no verdict in time\n"},
    {"routes", "  0    FILE verified (with --strict: and has no findings)\n"
               "  1    FILE holds an error (with --strict: or has findings)\n"
               "  2    FILE cannot be read, the command line is wrong or standard output\n"
               "       could not be written\n"},
    {"listen", "  0    every sequence was whole and clean (and, with --count N, N of them\n"
               "       came), also when Ctrl+C ended it\n"
               "  1    it saw a fault (datagrams lost included) or fewer than N sequences\n"
               "  2    an address cannot be listened on, the command line is wrong or\n"
               "       standard output could not be written\n"},
    {"lsp", "  0    the client asked for shutdown and then exit\n"
            "  1    exit came, or standard input ended, without shutdown before it\n"
            "  2    the command line is wrong\n"},
};

} // namespace

QString exitStatusHelp(const QString &command)
{
    for (const CommandStatuses &entry : Statuses) {
        // The match is exact and case-sensitive, so a row's name must be spelled just as the
        // command passes it to CommandLine.
        if (command == QLatin1String(entry.command)) {
            // The row's text is appended after arg() has run, so a percent sign in it would not be
            // taken for a placeholder.
            return QStringLiteral("Exit status of %1:\n").arg(command)
                   + QString::fromUtf8(entry.statuses);
        }
    }
    // CommandLine::parse adds this result to its help unchecked, so a command without a row just
    // shows no status section.
    return QString();
}

QString allExitStatusHelp()
{
    QStringList parts;
    for (const CommandStatuses &entry : Statuses)
        parts << exitStatusHelp(QString::fromLatin1(entry.command));
    // Since each part already ends its last line, the joining line break leaves one blank line
    // between commands and none after the last.
    return parts.join(QLatin1Char('\n'));
}
