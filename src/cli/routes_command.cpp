#include "check_command.h"
#include "commandline.h"
#include "commands.h"
#include "jsonwriter.h"
#include "output.h"
#include "routes_json.h"

#include "routes.h"
#include "vocabulary.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// A cell lists at most this many lines; the rest are counted.
constexpr int ShownLines = 3;

constexpr int ColumnCount = 7;
using Row = std::array<QString, ColumnCount>;

// The findings column for each combination of findings.
const std::array<QString, 1u << kvc::FindingKindCount> &findingsTexts()
{
    static const auto texts = [] {
        std::array<QString, 1u << kvc::FindingKindCount> made;
        for (unsigned bits = 0; bits < made.size(); ++bits) {
            QStringList names;
            for (int k = 0; k < kvc::FindingKindCount; ++k) {
                if (bits & (1u << k))
                    names << kvc::findingName(kvc::FindingKind(k));
            }
            made[bits] = names.isEmpty() ? QStringLiteral("ok") : names.join(QLatin1String(", "));
        }
        return made;
    }();
    return texts;
}

Row routeRow(const kvc::Route &route)
{
    return {QString::number(route.sender), kvc::sens().value(route.sensor),
            QString::number(route.receiver),
            route.action < 0 ? QStringLiteral("-")
                             : kvc::actionName(route.action) + kvc::mappingText(route.map1, route.map2),
            route.sendLines.empty() ? QStringLiteral("-") : kvc::shortList(route.sendLines, ShownLines),
            route.receiveLine ? QString::number(route.receiveLine) : QStringLiteral("-"),
            findingsTexts()[route.findings & ((1u << kvc::FindingKindCount) - 1)]};
}

// Lines gathered into pieces of some kilobytes: a write per line would cost
// more than making the lines.
class Output
{
public:
    ~Output() { flush(); }
    void line(const QString &text)
    {
        buffer += text;
        buffer += QLatin1Char('\n');
        if (buffer.size() >= 64 * 1024)
            flush();
    }
    void flush()
    {
        if (!buffer.isEmpty())
            writeText(stdout, buffer);
        buffer.clear();
    }

private:
    QString buffer;
};

void writeRow(Output &out, const Row &row, const std::array<int, ColumnCount> &widths)
{
    // Padded up to the last cell, which ends the line.
    QString line;
    for (int c = 0; c < ColumnCount - 1; ++c) {
        line += row[std::size_t(c)];
        line += QString(widths[std::size_t(c)] + 2 - row[std::size_t(c)].size(), QLatin1Char(' '));
    }
    line += row[ColumnCount - 1];
    out.line(line);
}

// The routes as columns padded to their widest cell, without trailing
// blanks. The rows are made twice, once to measure and once to write, so
// that the table is never held whole.
void writeRouteTable(Output &out, const kvc::RouteMap &map)
{
    const Row header{QStringLiteral("SENDER"), QStringLiteral("SENSOR"), QStringLiteral("RECEIVER"),
                     QStringLiteral("ACTION"), QStringLiteral("SEND LINES"),
                     QStringLiteral("RECEIVE LINE"), QStringLiteral("FINDING")};
    std::array<int, ColumnCount> widths{};
    const auto measure = [&widths](const Row &row) {
        for (int c = 0; c < ColumnCount; ++c)
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], int(row[std::size_t(c)].size()));
    };
    measure(header);
    for (const kvc::Route &route : map.routes)
        measure(routeRow(route));
    writeRow(out, header, widths);
    for (const kvc::Route &route : map.routes)
        writeRow(out, routeRow(route), widths);
}

} // namespace

int runRoutes(const QStringList &args)
{
    CommandLine commandLine(
        QStringLiteral("routes"), QStringLiteral("routes [--dot] [--format=text|json] [--strict] FILE"),
        QStringLiteral("Verifies FILE (\"-\" reads standard input) and prints its routes: who "
                       "sends which sensor to whom, and what the receiver does with it, then\n"
                       "the findings (routes that never fire, sensors nobody handles, devices "
                       "never programmed, ...), one per line with its line number. A table cell "
                       "names at most three lines\nand counts the rest (\"4, 9, 17 and 1,996 "
                       "more\"); --format=json lists them all."));
    const QCommandLineOption dotOption(
        QStringLiteral("dot"),
        QStringLiteral("Prints the routes as a Graphviz graph instead (render it with dot -Tsvg). "
                       "Above 200 pairs of sender and receiver the graph has one unlabelled "
                       "edge per pair and asks for Graphviz's sfdp layout, which draws 253 "
                       "devices sending to each other in seconds."));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("\"text\" (the default: the table and the findings) or \"json\" (one "
                       "JSON document with \"version\": 1, the devices, every route with all "
                       "its send and receive lines, and the findings)."),
        QStringLiteral("FORMAT"), QStringLiteral("text"));
    const QCommandLineOption strictOption(
        QStringLiteral("strict"), QStringLiteral("Ends with status 1 when there are findings."));
    commandLine.addOption(dotOption);
    commandLine.addOption(formatOption);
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
    const QString format = commandLine.parser.value(formatOption);
    if (format != QLatin1String("text") && format != QLatin1String("json"))
        return commandLine.fail(QStringLiteral("unknown format '%1' (text or json)").arg(format));
    if (format == QLatin1String("json") && commandLine.parser.isSet(dotOption))
        return commandLine.fail(QStringLiteral("--dot and --format=json are two outputs: choose one"));

    // Read a piece at a time: only the tables and their lines are kept.
    CheckedFile checked = checkFile(files.first(), kvc::TextVerifier::Keep::TablesAndLines);
    if (!checked.ok) {
        writeLine(stderr, checked.error);
        return ExitUsage;
    }
    const kvc::Verification verification = std::move(checked.result);
    if (verification.error) {
        // Standard output stays for routes (or a graph) only.
        writeLine(stderr, verification.console.last());
        return ExitConfigError;
    }
    const kvc::RouteMap map = kvc::resolveRoutes(verification);
    if (commandLine.parser.isSet(dotOption)) {
        const QString dot = kvc::routesDot(map, verification.keylist);
        writeLine(stdout, dot.left(dot.size() - 1));
    } else if (format == QLatin1String("json")) {
        JsonWriter json(stdout);
        writeRoutesJson(map, verification.keylist, json);
    } else {
        Output out;
        writeRouteTable(out, map);
        out.line(QString());
        if (map.findings.empty()) {
            out.line(QStringLiteral("No findings."));
        } else {
            out.line(QStringLiteral("Findings:"));
            for (const kvc::Finding &finding : map.findings)
                out.line(kvc::findingLine(finding));
        }
    }
    if (commandLine.parser.isSet(strictOption) && !map.findings.empty())
        return ExitConfigError;
    return ExitOk;
}
