#include "check_command.h"

#include "commands.h"
#include "document.h"
#include "records.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

LoadedConfiguration loadConfiguration(const QString &path)
{
    kvc::ReadResult read;
    if (path == QLatin1String("-")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            return {false, {}, in.errorString()};
        }
        read = kvc::decodeDocument(in.readAll());
    } else {
        read = kvc::readDocument(path);
    }
    if (!read.ok)
        return {false, {}, read.error};
    return {true, kvc::editorPlainText(read.text), {}};
}

int runCheck(const QStringList &args)
{
    bool tables = false;
    QStringList files;
    bool options = true;
    for (const QString &arg : args) {
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && arg == QLatin1String("--tables")) {
            tables = true;
        } else if (options && arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            writeLine(stderr, QStringLiteral("kvc check: unknown option '%1'").arg(arg));
            return ExitUsage;
        } else {
            files << arg;
        }
    }
    if (files.isEmpty()) {
        writeLine(stderr, QStringLiteral("usage: kvc check [--tables] FILE..."));
        return ExitUsage;
    }

    int status = ExitOk;
    for (const QString &file : files) {
        if (files.size() > 1)
            writeLine(stdout, file + QLatin1Char(':'));
        const LoadedConfiguration loaded = loadConfiguration(file);
        if (!loaded.ok) {
            std::fflush(stdout);
            writeLine(stderr, loaded.error);
            status = ExitUsage;
            continue;
        }
        const kvc::Verification result = kvc::verifyText(loaded.text);
        for (const QString &line : result.console)
            writeLine(stdout, line);
        if (result.error) {
            status = std::max(status, int(ExitConfigError));
            continue;
        }
        if (tables) {
            writeLine(stdout, QLatin1String("send: ") + kvc::tableText(result.send));
            writeLine(stdout, QLatin1String("receive: ") + kvc::tableText(result.receive));
            writeLine(stdout, QLatin1String("devices: ") + kvc::deviceListText(result.keylist));
        }
    }
    return status;
}
