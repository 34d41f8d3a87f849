/*
 * Turns one kvc command's arguments into a go-ahead (-1) or the exit status to end with, and words
 * what is wrong on standard error. Options are registered first, parse then reads the arguments,
 * and networkAndFile and consoleOrJson look into the filled parser, so they need a parse that
 * returned -1. Callers must compare with -1 and not with 0, since 0 means that the help was shown
 * and the command should end.
 */
#include "commandline.h"

#include "commands.h"
#include "exitstatus.h"
#include "output.h"
#include "version.h"

#include "address.h"

CommandLine::CommandLine(const QString &command, const QString &usage, const QString &description)
    : command(command),
      usage(usage),
      description(description),
      help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."))
{
    // Makes "-tables" mean "--tables" instead of a run of one-letter options, so parse has to look
    // for both spellings when it names an unknown one.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(help);
}

void CommandLine::addOption(const QCommandLineOption &option)
{
    parser.addOption(option);
    // Kept here too because QCommandLineParser does not give back its definitions, and parse needs
    // them to name a missing value.
    options << option;
}

int CommandLine::parse(const QStringList &args)
{
    if (parser.parse(QStringList{QStringLiteral("kvc")} + args)) {
        if (!parser.isSet(help))
            return -1;
        // Qt's own help text, under our usage line in place of Qt's.
        QString text = parser.helpText();
        // Cuts off Qt's usage line; without a line break indexOf gives -1 and the text stays
        // whole.
        text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
        writeLine(stdout, QStringLiteral("usage: kvc %1\n\n%2\n\n").arg(usage, description)
                              + text.trimmed() + QStringLiteral("\n\n") + exitStatusHelp(command)
                              + QLatin1Char('\n') + QStringLiteral(KORVANE_HELP_TRAILER).trimmed());
        return ExitOk;
    }
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // Name the option as it was written, without any value.
        const QString &name = unknown.first();
        QString option = QStringLiteral("--") + name;
        for (const QString &arg : args) {
            if (arg == QLatin1Char('-') + name || arg == option
                || arg.startsWith(option + QLatin1Char('='))) {
                // "--foo=3" is reported as "--foo"; when no argument matches, the "--" spelling
                // built above stands.
                option = arg.section(QLatin1Char('='), 0, 0);
                break;
            }
        }
        writeLine(stderr, QStringLiteral("kvc %1: unknown option '%2'").arg(command, option));
        return usageAfterOptionErrors ? fail() : ExitUsage;
    }
    // The only other failure is an option given without its value.
    for (const QCommandLineOption &option : qAsConst(options)) {
        if (option.valueName().isEmpty())
            continue;
        for (const QString &name : option.names()) {
            const QString given = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"))
                                  + name;
            // With PREFIX as the value name, a trailing "--network" gives "--network needs a
            // prefix".
            if (args.contains(given))
                return fail(
                    QStringLiteral("%1 needs a %2").arg(given, option.valueName().toLower()));
        }
    }
    return fail(parser.errorText());
}

int CommandLine::fail(const QString &reason) const
{
    if (!reason.isEmpty())
        writeLine(stderr, QStringLiteral("kvc %1: %2").arg(command, reason));
    writeLine(stderr, QStringLiteral("usage: kvc %1").arg(usage));
    return ExitUsage;
}

int CommandLine::networkAndFile(const QCommandLineOption &network, QString *prefix,
                                QString *file) const
{
    const QStringList files = parser.positionalArguments();
    if (!parser.isSet(network))
        return fail(QStringLiteral("--network PREFIX is missing"));
    if (files.isEmpty())
        return fail(QStringLiteral("FILE is missing (\"-\" reads standard input)"));
    if (files.size() > 1)
        return fail(QStringLiteral("one FILE only, not %1").arg(files.size()));
    *prefix = parser.values(network).constLast();
    // Of repeated networks the last counts; constLast needs the isSet test above, as it must not
    // meet an empty list. A rejected prefix still ends up in *prefix, while *file is set only on
    // success.
    if (!kvc::isNetworkPrefix(*prefix)) {
        writeLine(stderr, QStringLiteral("kvc %1: the network prefix must be three dotted numbers "
                                         "0-255 and a final dot, such as 192.168.1. (not '%2')")
                              .arg(command, *prefix));
        return ExitUsage;
    }
    *file = files.first();
    return -1;
}

int CommandLine::consoleOrJson(const QCommandLineOption &format, bool *json) const
{
    // An option left out yields its default, so one defined without a default is reported as
    // unknown format ''.
    const QString chosen = parser.value(format);
    if (chosen != QLatin1String("console") && chosen != QLatin1String("json"))
        return fail(QStringLiteral("unknown format '%1' (console or json)").arg(chosen));
    *json = chosen == QLatin1String("json");
    return -1;
}
