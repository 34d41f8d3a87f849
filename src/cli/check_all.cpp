#include "check_command.h"

#include "charactercolumns.h"
#include "codes.h"

#include "commands.h"
#include "document.h"
#include "errormessage.h"
#include "jsonwriter.h"
#include "largepages.h"
#include "output.h"
#include "problems.h"

#include "characters.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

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

// The console and gnu forms of the problems, written as they come. The
// warnings are written as bytes by the finder itself (lineForm): a million
// warnings made and encoded one string at a time would cost more than
// finding them. A warning's text is plain ASCII, its own bytes in UTF-8;
// errors, and any file name or locale where that does not hold, take the
// usual way.
class ProblemLines
{
public:
    ProblemLines(const QString &file, bool gnu, const CharacterColumns &columns)
        : file(shownFileName(file)), gnu(gnu), columns(columns)
    {
    }

    // How a warning's line is written as bytes; none where a warning takes
    // the usual way.
    static std::optional<kvc::WarningLineForm> lineForm(const QString &file, bool gnu)
    {
        if (kvc::documentEncoding() != QLatin1String("UTF-8"))
            return std::nullopt;
        const kvc::EncodeResult prefix = kvc::encodeDocument(shownFileName(file)
                                                             + QLatin1Char(':'));
        if (!prefix.ok)
            return std::nullopt;
        kvc::WarningLineForm form;
        form.before = gnu ? prefix.bytes.toStdString() : std::string("line ");
        form.middle = gnu ? ":1: warning: " : ": ";
        for (int k = 0; k < kvc::FindingKindCount; ++k) {
            form.after[std::size_t(k)] =
                gnu ? gnuCodeSuffix(kvc::findingCode(kvc::FindingKind(k))).toStdString() + '\n'
                    : std::string("\n");
        }
        return form;
    }

    void error(const kvc::Problem &problem)
    {
        writeLine(stdout, gnu ? gnuLine(file, problem, columns) : consoleLine(problem));
    }

    // What gnuLine and consoleLine make of a warning, where warnings are
    // not written as bytes (see lineForm).
    void warning(int line, kvc::FindingKind kind, const QString &text)
    {
        error(warningProblem(line, kind, text));
    }

private:
    static kvc::Problem warningProblem(int line, kvc::FindingKind kind, const QString &text)
    {
        kvc::Problem problem;
        problem.line = line;
        problem.severity = kvc::Severity::Warning;
        problem.message = kvc::findingName(kind) + QLatin1String(": ") + text;
        problem.code = kvc::findingCode(kind);
        return problem;
    }

    const QString file;
    const bool gnu;
    const CharacterColumns &columns;
};

} // namespace

int checkEveryProblem(const QString &file, const CheckAllOptions &options)
{
    if (options.warnings)
        preferLargePages();
    kvc::ProblemOptions problemOptions;
    problemOptions.warnings = options.warnings;
    // Every form here writes a warning's own line, never its finding's.
    problemOptions.consoleLines = false;
    problemOptions.warningLines = !options.json;
    kvc::ProblemFinder finder(problemOptions);
    std::vector<kvc::Problem> problems;
    QString readError;
    CharacterColumns columns;
    const bool counted = options.gnu || options.json;
    bool errors = false;
    // The console and gnu forms are written while the problems are found;
    // "Parsing..." waits for the first of them, so that a text too large to
    // check still says so alone.
    std::optional<ProblemLines> lines;
    bool begun = false;
    const auto begin = [&] {
        if (begun)
            return;
        begun = true;
        if (!options.gnu)
            writeLine(stdout, QStringLiteral("Parsing..."));
        lines.emplace(file, options.gnu, columns);
    };
    try {
        finder.expect(expectedCharacters(file));
        const kvc::ReadResult read = readInPieces(file, [&](QStringView piece) {
            finder.add(piece);
            if (counted)
                columns.add(piece);
        });
        if (!read.ok) {
            readError = read.error;
        } else if (options.json) {
            problems = finder.finish();
        } else if (const std::optional<kvc::WarningLineForm> form =
                       ProblemLines::lineForm(file, options.gnu)) {
            // Every warning written as bytes straight from the records.
            finder.finish(
                [&](const kvc::Problem &problem) {
                    begin();
                    errors = true;
                    lines->error(problem);
                },
                *form,
                [&](const char *bytes, std::size_t size) {
                    begin();
                    writeBytes(stdout, bytes, size);
                });
        } else {
            finder.finish(
                [&](const kvc::Problem &problem) {
                    begin();
                    errors = true;
                    lines->error(problem);
                },
                [&](int line, kvc::FindingKind kind, const QString &text) {
                    begin();
                    lines->warning(line, kind, text);
                });
        }
    } catch (const std::bad_alloc &) {
        readError = QStringLiteral("Not enough memory to check '%1'").arg(file);
    }
    if (options.json)
        writeJsonFile(*options.json, file, readError, problems, columns);
    lines.reset();
    if (!readError.isEmpty()) {
        if (!options.json) {
            flushOutput();
            writeLine(stderr, fileErrorLine(file, readError));
        }
        return ExitUsage;
    }
    if (options.json) {
        for (const kvc::Problem &problem : problems)
            errors |= problem.severity == kvc::Severity::Error;
        return errors ? ExitConfigError : ExitOk;
    }
    begin();
    lines.reset();
    if (!options.gnu && !errors)
        writeLine(stdout, QStringLiteral("Verified... OK."));
    return errors ? ExitConfigError : ExitOk;
}
