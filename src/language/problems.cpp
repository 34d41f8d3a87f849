#include "problems.h"

#include "routes.h"
#include "suggest.h"

#include <algorithm>
#include <iterator>

namespace kvc {

namespace {

Problem errorProblem(LineError &&error)
{
    Problem problem;
    problem.line = error.line;
    problem.column = error.column;
    problem.length = error.length;
    problem.severity = Severity::Error;
    problem.kind = error.kind;
    problem.consoleLine = error.message;
    problem.message = std::move(error.message);
    return problem;
}

} // namespace

ProblemFinder::ProblemFinder(ProblemOptions options)
    : options(options),
      verifier(options.warnings ? TextVerifier::Keep::TablesAndLines : TextVerifier::Keep::VerdictOnly)
{
    verifier.goOnAfterErrors();
}

void ProblemFinder::add(QStringView piece)
{
    verifier.add(piece);
}

std::vector<Problem> ProblemFinder::finish()
{
    Verification verification = verifier.finish();
    std::vector<Problem> problems;
    problems.reserve(verification.errors.size());
    for (LineError &error : verification.errors) {
        const QString name = error.piece;
        Problem problem = errorProblem(std::move(error));
        if (problem.kind == FaultKind::UnknownSensor)
            problem.suggestion = nearestName(name, NameKind::Sensor);
        else if (problem.kind == FaultKind::UnknownAction)
            problem.suggestion = nearestName(name, NameKind::Action);
        problems.push_back(std::move(problem));
    }
    if (!options.warnings || verification.keylist.empty())
        return problems;

    std::vector<Problem> warnings;
    for (const Finding &finding : routeFindings(verification)) {
        const QString message = findingName(finding.kind) + QLatin1String(": ") + finding.text;
        const QString consoleLine = options.consoleLines ? findingLine(finding) : QString();
        for (int line : finding.lines) {
            Problem warning;
            warning.line = line;
            warning.severity = Severity::Warning;
            warning.message = message;
            warning.consoleLine = consoleLine;
            warnings.push_back(std::move(warning));
        }
    }
    const auto byLine = [](const Problem &a, const Problem &b) { return a.line < b.line; };
    std::stable_sort(warnings.begin(), warnings.end(), byLine);
    // One list in line order, a line's error before its warnings.
    std::vector<Problem> all;
    all.reserve(problems.size() + warnings.size());
    std::merge(std::make_move_iterator(problems.begin()), std::make_move_iterator(problems.end()),
               std::make_move_iterator(warnings.begin()), std::make_move_iterator(warnings.end()),
               std::back_inserter(all), byLine);
    return all;
}

std::vector<Problem> findProblems(const QString &text, ProblemOptions options)
{
    ProblemFinder finder(options);
    finder.add(text);
    return finder.finish();
}

QString problemCountText(const std::vector<Problem> &problems)
{
    int errors = 0;
    int warnings = 0;
    for (const Problem &problem : problems)
        ++(problem.severity == Severity::Error ? errors : warnings);
    if (errors == 0 && warnings == 0)
        return QStringLiteral("no problems");
    QStringList parts;
    if (errors > 0)
        parts << (errors == 1 ? QStringLiteral("1 error") : QStringLiteral("%1 errors").arg(errors));
    if (warnings > 0) {
        parts << (warnings == 1 ? QStringLiteral("1 warning")
                                : QStringLiteral("%1 warnings").arg(warnings));
    }
    return parts.join(QLatin1String(", "));
}

} // namespace kvc
