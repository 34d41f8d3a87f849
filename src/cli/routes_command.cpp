#include "check_command.h"
#include "commandline.h"
#include "commands.h"
#include "output.h"

#include "routes.h"
#include "vocabulary.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// The routes as columns padded to their widest cell, without trailing blanks.
void writeRouteTable(const kvc::RouteMap &map)
{
    std::vector<QStringList> rows;
    rows.push_back({QStringLiteral("SENDER"), QStringLiteral("SENSOR"), QStringLiteral("RECEIVER"),
                    QStringLiteral("ACTION"), QStringLiteral("SEND LINES"),
                    QStringLiteral("RECEIVE LINE"), QStringLiteral("FINDING")});
    for (const kvc::Route &route : map.routes) {
        QStringList sendLines;
        for (int line : route.sendLines)
            sendLines << QString::number(line);
        QStringList findings;
        for (int k = 0; k < kvc::FindingKindCount; ++k) {
            if (route.has(kvc::FindingKind(k)))
                findings << kvc::findingName(kvc::FindingKind(k));
        }
        rows.push_back({QString::number(route.sender), kvc::sens().value(route.sensor),
                        QString::number(route.receiver),
                        route.action < 0 ? QStringLiteral("-")
                                         : kvc::actionName(route.action)
                                               + kvc::mappingText(route.map1, route.map2),
                        sendLines.isEmpty() ? QStringLiteral("-") : sendLines.join(QLatin1Char(',')),
                        route.receiveLine ? QString::number(route.receiveLine) : QStringLiteral("-"),
                        findings.isEmpty() ? QStringLiteral("ok") : findings.join(QLatin1String(", "))});
    }
    std::vector<int> widths(rows.front().size(), 0);
    for (const QStringList &row : rows) {
        for (int c = 0; c < row.size(); ++c)
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], int(row.at(c).size()));
    }
    for (const QStringList &row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += row.at(c).leftJustified(widths[std::size_t(c)] + 2);
        writeLine(stdout, line.trimmed());
    }
}

} // namespace

int runRoutes(const QStringList &args)
{
    CommandLine commandLine(
        QStringLiteral("routes"), QStringLiteral("routes [--dot] [--strict] FILE"),
        QStringLiteral("Verifies FILE (\"-\" reads standard input) and prints its routes: who "
                       "sends which sensor to whom, and what the receiver does with it, then\n"
                       "the findings (routes that never fire, sensors nobody handles, devices "
                       "never programmed, ...), one per line with its line number."));
    const QCommandLineOption dotOption(
        QStringLiteral("dot"),
        QStringLiteral("Prints the routes as a Graphviz graph instead (render it with dot -Tsvg)."));
    const QCommandLineOption strictOption(
        QStringLiteral("strict"), QStringLiteral("Ends with status 1 when there are findings."));
    commandLine.addOption(dotOption);
    commandLine.addOption(strictOption);
    commandLine.parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral("A configuration; - is standard input."));
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    const QStringList files = commandLine.parser.positionalArguments();
    if (files.isEmpty())
        return commandLine.fail(QStringLiteral("FILE is missing (\"-\" reads standard input)"));
    if (files.size() > 1)
        return commandLine.fail(QStringLiteral("one FILE only, not %1").arg(files.size()));

    const LoadedConfiguration loaded = loadConfiguration(files.first());
    if (!loaded.ok) {
        writeLine(stderr, loaded.error);
        return ExitUsage;
    }
    const kvc::Verification verification = kvc::verifyText(loaded.text);
    if (verification.error) {
        // Standard output stays for routes (or a graph) only.
        writeLine(stderr, verification.console.last());
        return ExitConfigError;
    }
    const kvc::RouteMap map = kvc::resolveRoutes(verification);
    if (commandLine.parser.isSet(dotOption)) {
        const QString dot = kvc::routesDot(map, verification.keylist);
        writeLine(stdout, dot.left(dot.size() - 1));
    } else {
        writeRouteTable(map);
        writeLine(stdout, QString());
        if (map.findings.empty()) {
            writeLine(stdout, QStringLiteral("No findings."));
        } else {
            writeLine(stdout, QStringLiteral("Findings:"));
            for (const kvc::Finding &finding : map.findings)
                writeLine(stdout, kvc::findingLine(finding));
        }
    }
    if (commandLine.parser.isSet(strictOption) && !map.findings.empty())
        return ExitConfigError;
    return ExitOk;
}
