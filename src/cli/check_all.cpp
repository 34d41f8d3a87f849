#include "check_command.h"

#include "commands.h"
#include "document.h"
#include "errormessage.h"
#include "output.h"
#include "problems.h"

#include <new>

namespace {

// FILE:LINE:COL: error: reason, as compilers write it; COL counts from 1.
// An error of the text as a whole (an empty file) is FILE: error: reason.
QString gnuLine(const QString &file, const kvc::Problem &problem)
{
    const bool error = problem.severity == kvc::Severity::Error;
    const QString what = error ? QStringLiteral("error: ") + kvc::errorReason(problem.message)
                               : QStringLiteral("warning: ") + problem.message;
    const QString suggestion = problem.suggestion.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (did you mean %1?)").arg(problem.suggestion);
    if (problem.line < 1)
        return file + QLatin1String(": ") + what;
    return QStringLiteral("%1:%2:%3: ").arg(file).arg(problem.line).arg(problem.column + 1) + what
           + suggestion;
}

// The console form: Verify's own line for an error, the line `kvc routes`
// prints for a warning.
QString consoleLine(const kvc::Problem &problem)
{
    if (problem.severity == kvc::Severity::Error)
        return problem.message;
    return QStringLiteral("line %1: ").arg(problem.line) + problem.message;
}

} // namespace

int checkEveryProblem(const QString &file, const CheckAllOptions &options)
{
    kvc::ProblemOptions problemOptions;
    problemOptions.warnings = options.warnings;
    kvc::ProblemFinder finder(problemOptions);
    QString changed;
    const kvc::TextSink sink = [&finder, &changed](QStringView piece) {
        finder.add(kvc::editorPlainText(piece, changed));
    };
    kvc::ReadOptions readOptions;
    readOptions.acceptStreams = true;
    std::vector<kvc::Problem> problems;
    try {
        const kvc::ReadResult read = file == QLatin1String("-")
                                         ? kvc::readStandardInput(readOptions.maxBytes, sink)
                                         : kvc::readDocument(file, readOptions, sink);
        if (!read.ok) {
            flushOutput();
            writeLine(stderr, read.error);
            return ExitUsage;
        }
        problems = finder.finish();
    } catch (const std::bad_alloc &) {
        flushOutput();
        writeLine(stderr, QStringLiteral("Not enough memory to check '%1'").arg(file));
        return ExitUsage;
    }

    bool errors = false;
    if (!options.gnu)
        writeLine(stdout, QStringLiteral("Parsing..."));
    for (const kvc::Problem &problem : problems) {
        errors |= problem.severity == kvc::Severity::Error;
        writeLine(stdout, options.gnu ? gnuLine(file, problem) : consoleLine(problem));
    }
    if (!options.gnu && !errors)
        writeLine(stdout, QStringLiteral("Verified... OK."));
    return errors ? ExitConfigError : ExitOk;
}
