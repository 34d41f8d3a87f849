#include "problems.h"

#include "routes.h"
#include "suggest.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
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

// "line 4: " and the message: what findingLine gives for a finding of one
// line, written in one piece.
QString oneLineText(int line, const QString &message)
{
    char digits[12];
    int count = 0;
    unsigned rest = unsigned(line);
    do {
        digits[count++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    static const char Head[] = "line ";
    const int head = int(sizeof(Head)) - 1;
    QString text(head + count + 2 + message.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < head; ++i)
        *out++ = QLatin1Char(Head[i]);
    while (count > 0)
        *out++ = QLatin1Char(digits[--count]);
    *out++ = QLatin1Char(':');
    *out++ = QLatin1Char(' ');
    std::copy(message.constData(), message.constData() + message.size(), out);
    return text;
}

// The warnings of the route findings in line order, a line's warnings in the
// order of the findings. Findings that share a text (the send lines of one
// group, the receive lines of one route) share one message too, so a million
// of them cost no million concatenations.
std::vector<Problem> warningsOf(const std::vector<Finding> &findings, bool consoleLines)
{
    std::array<QHash<const QChar *, QString>, FindingKindCount> sharedMessages;
    std::vector<QString> messages(findings.size());
    std::vector<QString> consoleTexts(consoleLines ? findings.size() : 0);
    // Line and finding in one number: sorting them sorts by line, then finding.
    std::vector<std::uint64_t> order;
    std::size_t count = 0;
    for (const Finding &finding : findings)
        count += finding.lines.size();
    order.reserve(count);
    for (std::size_t f = 0; f < findings.size(); ++f) {
        const Finding &finding = findings[f];
        QString &message = sharedMessages[std::size_t(finding.kind)][finding.text.constData()];
        if (message.isNull())
            message = findingName(finding.kind) + QLatin1String(": ") + finding.text;
        messages[f] = message;
        if (consoleLines && finding.lines.size() > 1)
            consoleTexts[f] = findingLine(finding);
        for (int line : finding.lines)
            order.push_back((std::uint64_t(unsigned(line)) << 32) | std::uint64_t(f));
    }
    // Only a finding of several lines puts its later lines out of order.
    if (!std::is_sorted(order.begin(), order.end()))
        std::sort(order.begin(), order.end());
    std::vector<Problem> warnings(order.size());
    for (std::size_t w = 0; w < order.size(); ++w) {
        const std::size_t f = std::size_t(order[w] & 0xffffffffu);
        Problem &warning = warnings[w];
        warning.line = int(order[w] >> 32);
        warning.severity = Severity::Warning;
        warning.message = messages[f];
        if (consoleLines) {
            warning.consoleLine = findings[f].lines.size() == 1 ? oneLineText(warning.line, messages[f])
                                                                : consoleTexts[f];
        }
    }
    return warnings;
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

    std::vector<Problem> warnings = warningsOf(routeFindings(verification), options.consoleLines);
    if (problems.empty())
        return warnings;
    const auto byLine = [](const Problem &a, const Problem &b) { return a.line < b.line; };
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
