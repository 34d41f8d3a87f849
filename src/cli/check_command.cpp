#include "check_command.h"

#include "commandline.h"
#include "commands.h"
#include "output.h"
#include "document.h"
#include "records.h"

#include <algorithm>
#include <cstdio>

LoadedConfiguration loadConfiguration(const QString &path)
{
    const kvc::ReadResult read =
        path == QLatin1String("-") ? kvc::readStandardInput() : kvc::readDocument(path);
    if (!read.ok)
        return {false, {}, read.error};
    return {true, kvc::editorPlainText(read.text), {}};
}

namespace {

QString gnuErrorLine(const QString &file, const kvc::Verification &result)
{
    // The message is Verify's own; an error of no line (an empty file) is
    // given as FILE: message, as compilers do for a file as a whole.
    const QString message = result.console.value(result.console.size() - 1);
    if (result.errorLine < 1)
        return file + QLatin1String(": ") + message;
    return file + QLatin1Char(':') + QString::number(result.errorLine) + QLatin1String(": ") + message;
}

} // namespace

int runCheck(const QStringList &args)
{
    CommandLine commandLine(QStringLiteral("check"), QStringLiteral("check [--tables] FILE..."),
                            QStringLiteral("Verifies each FILE (\"-\" reads standard input) as the "
                                           "window's Verify does."));
    commandLine.usageAfterOptionErrors = false;
    const QCommandLineOption tablesOption(
        QStringLiteral("tables"),
        QStringLiteral("After a valid file, prints its send table, receive table and device list."));
    commandLine.addOption(tablesOption);
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("How errors are printed: \"console\" (the default, the window's console "
                       "lines) or \"gnu\" (only errors, one line each as FILE:LINE: message, "
                       "for editors' compile modes and CI annotations)."),
        QStringLiteral("FORMAT"), QStringLiteral("console"));
    commandLine.addOption(formatOption);
    commandLine.parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral("A configuration; - is standard input."),
                                             QStringLiteral("FILE..."));
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    const bool tables = commandLine.parser.isSet(tablesOption);
    const QString format = commandLine.parser.value(formatOption);
    if (format != QLatin1String("console") && format != QLatin1String("gnu"))
        return commandLine.fail(QStringLiteral("unknown format '%1' (console or gnu)").arg(format));
    const bool gnu = format == QLatin1String("gnu");
    const QStringList files = commandLine.parser.positionalArguments();
    if (files.isEmpty())
        return commandLine.fail();

    int status = ExitOk;
    for (const QString &file : files) {
        if (files.size() > 1 && !gnu)
            writeLine(stdout, file + QLatin1Char(':'));
        const LoadedConfiguration loaded = loadConfiguration(file);
        if (!loaded.ok) {
            flushOutput();
            writeLine(stderr, loaded.error);
            status = ExitUsage;
            continue;
        }
        const kvc::Verification result = kvc::verifyText(loaded.text);
        if (gnu) {
            if (result.error)
                writeLine(stdout, gnuErrorLine(file, result));
        } else {
            for (const QString &line : result.console)
                writeLine(stdout, line);
        }
        if (result.error) {
            status = std::max(status, int(ExitConfigError));
            continue;
        }
        if (tables) {
            if (gnu && files.size() > 1)
                writeLine(stdout, file + QLatin1Char(':'));
            writeLine(stdout, QLatin1String("send: ") + kvc::tableText(result.send));
            writeLine(stdout, QLatin1String("receive: ") + kvc::tableText(result.receive));
            writeLine(stdout, QLatin1String("devices: ") + kvc::deviceListText(result.keylist));
        }
    }
    return status;
}
