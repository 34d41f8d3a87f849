#include "check_command.h"

#include "charactercolumns.h"
#include "codes.h"

#include "commands.h"
#include "document.h"
#include "errormessage.h"
#include "jsonwriter.h"
#include "output.h"
#include "problems.h"

#include <new>

namespace {

// FILE:LINE:COL: error: reason [CODE], as compilers write it; COL counts
// characters from 1. An error of the text as a whole (an empty file) is
// FILE: error: reason [CODE].
QString gnuLine(const QString &file, const kvc::Problem &problem, const CharacterColumns &columns)
{
    const bool error = problem.severity == kvc::Severity::Error;
    const QString what = error ? QStringLiteral("error: ") + kvc::errorReason(problem.message)
                               : QStringLiteral("warning: ") + problem.message;
    const QString suggestion = problem.suggestion.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (did you mean %1?)").arg(problem.suggestion);
    const QString code = gnuCodeSuffix(problem.code);
    if (problem.line < 1)
        return file + QLatin1String(": ") + what + code;
    return QStringLiteral("%1:%2:%3: ")
               .arg(file)
               .arg(problem.line)
               .arg(columns.column(problem.line, problem.column) + 1)
           + what + suggestion + code;
}

// The console form: Verify's own line for an error, the line `kvc routes`
// prints for a warning.
QString consoleLine(const kvc::Problem &problem)
{
    if (problem.severity == kvc::Severity::Error)
        return problem.message;
    return QStringLiteral("line %1: ").arg(problem.line) + problem.message;
}

// One problem as an object of "errors" or "warnings".
void writeJsonProblem(JsonWriter &json, const kvc::Problem &problem,
                      const CharacterColumns &columns)
{
    const bool error = problem.severity == kvc::Severity::Error;
    json.beginObject();
    json.key("line");
    if (problem.line > 0)
        json.value(problem.line);
    else
        json.null();
    // As the gnu form counts it; a length of 0 marks the line as a whole.
    if (problem.line > 0) {
        json.key("column");
        json.value(columns.column(problem.line, problem.column) + 1);
        json.key("length");
        json.value(columns.length(problem.line, problem.column, problem.length));
    }
    if (error) {
        json.key("reason");
        json.value(kvc::errorReason(problem.message));
    }
    json.key("message");
    json.value(problem.message);
    writeJsonCode(json, problem.code);
    if (!problem.suggestion.isEmpty()) {
        json.key("suggestion");
        json.value(problem.suggestion);
    }
    json.endObject();
}

void writeJsonFile(JsonWriter &json, const QString &file, const QString &readError,
                   const std::vector<kvc::Problem> &problems, const CharacterColumns &columns)
{
    json.beginObject();
    writeJsonFileName(json, file);
    bool errors = false;
    QStringList console;
    for (const kvc::Problem &problem : problems) {
        errors |= problem.severity == kvc::Severity::Error;
        console << consoleLine(problem);
    }
    if (readError.isEmpty()) {
        console.prepend(QStringLiteral("Parsing..."));
        if (!errors)
            console << QStringLiteral("Verified... OK.");
    }
    json.key("status");
    json.value(!readError.isEmpty() ? "unreadable" : errors ? "error" : "verified");
    if (!readError.isEmpty()) {
        json.key("readError");
        json.value(readError);
    }
    writeJsonLines(json, "console", console);
    for (const bool wanted : {true, false}) {
        json.key(wanted ? "errors" : "warnings");
        json.beginArray();
        for (const kvc::Problem &problem : problems) {
            if ((problem.severity == kvc::Severity::Error) == wanted)
                writeJsonProblem(json, problem, columns);
        }
        json.endArray();
    }
    json.endObject();
}

} // namespace

int checkEveryProblem(const QString &file, const CheckAllOptions &options)
{
    kvc::ProblemOptions problemOptions;
    problemOptions.warnings = options.warnings;
    kvc::ProblemFinder finder(problemOptions);
    std::vector<kvc::Problem> problems;
    QString readError;
    CharacterColumns columns;
    const bool counted = options.gnu || options.json;
    try {
        const kvc::ReadResult read = readInPieces(file, [&](QStringView piece) {
            finder.add(piece);
            if (counted)
                columns.add(piece);
        });
        if (!read.ok) {
            readError = read.error;
        } else {
            problems = finder.finish();
        }
    } catch (const std::bad_alloc &) {
        readError = QStringLiteral("Not enough memory to check '%1'").arg(file);
    }
    if (options.json)
        writeJsonFile(*options.json, file, readError, problems, columns);
    if (!readError.isEmpty()) {
        if (!options.json) {
            flushOutput();
            writeLine(stderr, fileErrorLine(file, readError));
        }
        return ExitUsage;
    }
    bool errors = false;
    for (const kvc::Problem &problem : problems)
        errors |= problem.severity == kvc::Severity::Error;
    if (options.json)
        return errors ? ExitConfigError : ExitOk;

    if (!options.gnu)
        writeLine(stdout, QStringLiteral("Parsing..."));
    for (const kvc::Problem &problem : problems)
        writeLine(stdout, options.gnu ? gnuLine(shownFileName(file), problem, columns) : consoleLine(problem));
    if (!options.gnu && !errors)
        writeLine(stdout, QStringLiteral("Verified... OK."));
    return errors ? ExitConfigError : ExitOk;
}
