#include "startupoptions.h"

#include "version.h"

#include <QCommandLineParser>
#include <QDir>

namespace kvc {

namespace {

const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Print this help and exit."));
const QCommandLineOption VersionOption(QStringLiteral("version"),
                                       QStringLiteral("Print the version and exit."));

// One parser for both readings. Qt's options have one dash and long names
// ("-platform", "-reverse"): read as long options they can never pass for
// -h, as they would if "-reverse" were taken apart letter by letter.
// Unknown options are no error: they are Qt's, or ignored.
QStringList positionals(const QStringList &arguments, bool *help, bool *version)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(HelpOption);
    parser.addOption(VersionOption);
    parser.parse(arguments);
    if (help)
        *help = parser.isSet(HelpOption);
    if (version)
        *version = parser.isSet(VersionOption);
    return parser.positionalArguments();
}

} // namespace

EarlyAnswer earlyAnswer(const QStringList &arguments)
{
    bool help = false;
    bool version = false;
    positionals(arguments, &help, &version);
    if (help)
        return EarlyAnswer::Help;
    if (version)
        return EarlyAnswer::Version;
    return EarlyAnswer::None;
}

QString helpText()
{
    return QStringLiteral("usage: korvane-configurator [QT-OPTIONS] [FILE]\n"
                          "\n"
                          "Writes, verifies and uploads the routing configuration of Korvane\n"
                          "sensor devices.\n"
                          "\n"
                          "  FILE           open FILE at start, as File > Open does\n"
                          "  -h, --help     print this help and exit\n"
                          "  --version      print the version and exit\n"
                          "\n"
                          "Qt's own options, such as -platform or -reverse, are accepted too.\n"
                          "\n" KORVANE_HELP_TRAILER);
}

QString versionText()
{
    return QStringLiteral("korvane-configurator (" KORVANE_PACKAGE ") " KORVANE_VERSION
                          "\n" KORVANE_COPYRIGHT_LINES);
}

QString documentToOpen(const QStringList &arguments, const QString &currentDir)
{
    const QStringList files = positionals(arguments, nullptr, nullptr);
    if (files.isEmpty() || files.first().isEmpty())
        return QString();
    return QDir(currentDir).absoluteFilePath(files.first());
}

} // namespace kvc
