#pragma once

#include <QCommandLineParser>
#include <QStringList>

// The command line of one kvc command: its own QCommandLineParser, its own
// --help, and the messages kvc has always given for a wrong command line.
class CommandLine
{
public:
    // `usage` is what follows "kvc " in the usage line, such as
    // "check [--tables] FILE...".
    CommandLine(const QString &command, const QString &usage, const QString &description);

    QCommandLineParser parser;

    // Adds an option to `parser`; options go through here so that a missing
    // value can be named.
    void addOption(const QCommandLineOption &option);

    // Reads the arguments after the command's name. Returns -1 when the
    // command should go on, otherwise the exit status to end with: 0 after
    // --help, 2 after a wrong command line (reported on standard error).
    int parse(const QStringList &args);

    // Reports a wrong command line: "kvc COMMAND: <reason>" when a reason is
    // given (what is wrong or missing, as a sentence: "FILE is missing"),
    // then the usage line. Returns the usage exit status.
    int fail(const QString &reason = {}) const;

    // After parse(), for the commands that address devices: the prefix of
    // `network` and the one FILE, checked. Returns -1 when they are right,
    // otherwise the usage exit status (reported on standard error).
    int networkAndFile(const QCommandLineOption &network, QString *prefix, QString *file) const;
    // After parse(): whether `format` asks for "json" rather than "console".
    // Returns -1 when it names one of them, otherwise the usage exit status.
    int consoleOrJson(const QCommandLineOption &format, bool *json) const;

    // Whether a complaint about an option is followed by the usage line.
    bool usageAfterOptionErrors = true;

private:
    QString command;
    QString usage;
    QString description;
    QCommandLineOption help;
    QList<QCommandLineOption> options;
};
