#include "problems.h"

#include "characters.h"
#include "codes.h"
#include "routes.h"
#include "suggest.h"

#include <QHash>
#include <QStringBuilder>

#include <algorithm>
#include <climits>
#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include <sys/mman.h>

namespace kvc {

namespace {

// The errors as problems. An unknown name gets the vocabulary name it was
// most likely meant to be; a text often misspells the same name on many
// lines, so each name is looked up once.
class Errors
{
public:
    explicit Errors(bool consoleLines) : consoleLines(consoleLines) {}

    Problem problem(LineError &&error)
    {
        Problem problem;
        problem.line = error.line;
        problem.column = error.column;
        problem.length = error.length;
        problem.severity = Severity::Error;
        problem.kind = error.kind;
        problem.withConsoleLine = consoleLines;
        problem.message = std::move(error.message);
        problem.code = std::uint16_t(errorCode(problem.message));
        if (problem.kind == FaultKind::UnknownSensor)
            problem.suggestion = suggestion(sensors, error.piece, NameKind::Sensor);
        else if (problem.kind == FaultKind::UnknownAction)
            problem.suggestion = suggestion(actions, error.piece, NameKind::Action);
        return problem;
    }

private:
    static QString suggestion(QHash<QString, QString> &known, const QString &name, NameKind kind)
    {
        const auto found = known.constFind(name);
        if (found != known.constEnd())
            return *found;
        return *known.insert(name, nearestName(name, kind));
    }

    bool consoleLines;
    QHash<QString, QString> sensors;
    QHash<QString, QString> actions;
};

// "line 4: " and the message: what findingLine gives for a finding of one
// line, written in one piece.
QString oneLineText(int line, const QString &message)
{
    return QLatin1String("line ") % DecimalDigits(unsigned(line)).text() % QLatin1String(": ")
           % message;
}

// A list of a million problems is tens of megabytes of fresh memory, and a
// fault per 4 KB page of it costs more than filling it: large pages take a
// fault per 2 MB instead. Only a hint; where the system has none, nothing
// changes.
void askForLargePages(const void *data, std::size_t size)
{
    constexpr std::uintptr_t Large = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (begin + Large - 1) & ~(Large - 1);
    const std::uintptr_t to = (begin + size) & ~(Large - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

// The messages "kind: text" of the findings, and the console lines of the
// findings of several lines. The findings of one send group or one route
// share their text, and the lines of one finding are often far apart (the
// receive lines of a duplicate): each text and each finding is kept here
// once, so that a million warnings share a few thousand strings rather than
// holding a million copies (hundreds of megabytes on a large venue).
class Messages
{
public:
    const QString &message(FindingKind kind, const QString &text)
    {
        Entry &entry = messages[Key{text.constData(), kind}];
        if (entry.source.isNull()) {
            // The text itself is kept too: while it is, no other text can
            // come to the same address.
            entry.source = text;
            entry.text = findingName(kind) + QLatin1String(": ") + text;
        }
        return entry.text;
    }
    // The same message as UTF-8, for ProblemOptions::compactWarnings.
    const QByteArray &compactMessage(FindingKind kind, const QString &text)
    {
        Entry &entry = messages[Key{text.constData(), kind}];
        if (entry.source.isNull()) {
            entry.source = text;
            entry.bytes = (findingName(kind) + QLatin1String(": ") + text).toUtf8();
            // The conversion leaves room for three bytes a character.
            entry.bytes.squeeze();
        }
        return entry.bytes;
    }
    // The console line of a finding of several lines.
    const QString &consoleLine(const Finding &finding)
    {
        QString &line = lines[&finding];
        if (line.isNull())
            line = findingLine(finding);
        return line;
    }

private:
    struct Key {
        const void *text;
        FindingKind kind;
        bool operator==(const Key &other) const { return text == other.text && kind == other.kind; }
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const
        {
            return std::hash<const void *>()(key.text) ^ std::size_t(key.kind);
        }
    };
    struct Entry {
        QString source;
        QString text;
        QByteArray bytes;
    };
    std::unordered_map<Key, Entry, KeyHash> messages;
    std::unordered_map<const Finding *, QString> lines;
};

// Asks options.stop now and then; see StopAsked.
class Stopper
{
public:
    explicit Stopper(const StopAsked &stop) : stop(stop) {}
    // `mask` 0 asks now, else every mask + 1 calls.
    void poll(unsigned mask = 255)
    {
        if (stop && (++polls & mask) == 0 && stop())
            throw WorkStopped{};
    }

private:
    const StopAsked &stop;
    unsigned polls = 0;
};

} // namespace

QString Problem::consoleLine() const
{
    if (!withConsoleLine)
        return QString();
    if (severity == Severity::Error)
        return message;
    if (!severalLines.isNull())
        return severalLines;
    return oneLineText(line, text());
}

QString Problem::text() const
{
    if (message.isNull() && !compactMessage.isNull())
        return QString::fromUtf8(compactMessage);
    return message;
}

ProblemFinder::ProblemFinder(ProblemOptions options)
    : options(options),
      verifier(options.warnings ? TextVerifier::Keep::LineRecords : TextVerifier::Keep::VerdictOnly)
{
    verifier.goOnAfterErrors();
    if (options.warnings && options.warningLines)
        verifier.gatherTables();
}

void ProblemFinder::add(QStringView piece)
{
    verifier.add(piece);
}

std::vector<Problem> ProblemFinder::finish(std::shared_ptr<const RouteMap> *routes)
{
    try {
        return finishList(routes);
    } catch (const WorkStopped &) {
        if (routes)
            routes->reset();
        return {};
    }
}

std::vector<Problem> ProblemFinder::finishList(std::shared_ptr<const RouteMap> *routes)
{
    Verification verification = verifier.finish();
    Stopper stopper(options.stop);
    stopper.poll(0);
    if (routes)
        routes->reset();
    const bool withRoutes = routes && options.warnings && !verification.error;
    std::vector<LineError> &errors = verification.errors;
    Errors made(options.consoleLines);
    std::vector<Problem> problems;
    if (!options.warnings || verification.keylist.empty()) {
        if (withRoutes)
            *routes = std::make_shared<const RouteMap>();
        problems.reserve(errors.size());
        for (LineError &error : errors)
            problems.push_back(made.problem(std::move(error)));
        return problems;
    }

    // One list in line order, a line's error before its warnings: the
    // findings come line by line, the errors are put in between.
    LineFindings findings(verification, withRoutes, options.stop);
    problems.reserve(errors.size() + findings.count());
    askForLargePages(problems.data(), problems.capacity() * sizeof(Problem));
    std::size_t e = 0;
    Messages messages;
    const bool consoleLines = options.consoleLines;
    const bool compactWarnings = options.compactWarnings;
    findings.forEach([&](int line, FindingKind kind, const QString &text, const Finding *several) {
        stopper.poll();
        while (e < errors.size() && errors[e].line <= line)
            problems.push_back(made.problem(std::move(errors[e++])));
        problems.emplace_back();
        Problem &warning = problems.back();
        warning.line = line;
        warning.severity = Severity::Warning;
        warning.code = std::uint16_t(findingCode(kind));
        warning.withConsoleLine = consoleLines;
        if (compactWarnings)
            warning.compactMessage = messages.compactMessage(kind, text);
        else
            warning.message = messages.message(kind, text);
        if (several && consoleLines)
            warning.severalLines = messages.consoleLine(*several);
    });
    while (e < errors.size())
        problems.push_back(made.problem(std::move(errors[e++])));
    if (withRoutes)
        *routes = std::make_shared<const RouteMap>(findings.takeRoutes());
    return problems;
}

void ProblemFinder::finish(const std::function<void(const Problem &)> &error,
                           const WarningVisit &warning)
{
    try {
        finishVisits(error, warning);
    } catch (const WorkStopped &) {
    }
}

void ProblemFinder::finishVisits(const std::function<void(const Problem &)> &error,
                                 const WarningVisit &warning)
{
    Verification verification = verifier.finish();
    Stopper stopper(options.stop);
    stopper.poll(0);
    std::vector<LineError> &errors = verification.errors;
    Errors made(options.consoleLines);
    if (!options.warnings || verification.keylist.empty()) {
        for (LineError &lineError : errors)
            error(made.problem(std::move(lineError)));
        return;
    }
    // As finish() makes its list: the errors put in between the findings.
    LineFindings findings(verification, false, options.stop);
    std::size_t e = 0;
    findings.forEach([&](int line, FindingKind kind, const QString &text, const Finding *) {
        stopper.poll();
        while (e < errors.size() && errors[e].line <= line)
            error(made.problem(std::move(errors[e++])));
        warning(line, kind, text);
    });
    while (e < errors.size())
        error(made.problem(std::move(errors[e++])));
}

void ProblemFinder::finish(const std::function<void(const Problem &)> &error,
                           const WarningLineForm &form, const ByteSink &write)
{
    try {
        finishLines(error, form, write);
    } catch (const WorkStopped &) {
    }
}

void ProblemFinder::finishLines(const std::function<void(const Problem &)> &error,
                                const WarningLineForm &form, const ByteSink &write)
{
    Verification verification = verifier.finish();
    Stopper stopper(options.stop);
    stopper.poll(0);
    std::vector<LineError> &errors = verification.errors;
    Errors made(options.consoleLines);
    std::size_t e = 0;
    const auto errorsUpTo = [&](int line) {
        while (e < errors.size() && errors[e].line <= line)
            error(made.problem(std::move(errors[e++])));
        return e < errors.size() ? errors[e].line : INT_MAX;
    };
    if (options.warnings && !verification.keylist.empty())
        writeWarningLines(verification, form, write, errors.empty() ? INT_MAX : errors[0].line,
                          errorsUpTo, options.stop);
    errorsUpTo(INT_MAX);
}

std::vector<Problem> findProblems(const QString &text, ProblemOptions options)
{
    ProblemFinder finder(options);
    finder.add(text);
    return finder.finish();
}

std::vector<Problem> findProblems(const QString &text, std::shared_ptr<const RouteMap> &routes,
                                  ProblemOptions options)
{
    ProblemFinder finder(options);
    finder.add(text);
    return finder.finish(&routes);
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
        parts << (errors == 1 ? QStringLiteral("1 error")
                              : QStringLiteral("%1 errors").arg(errors));
    if (warnings > 0) {
        parts << (warnings == 1 ? QStringLiteral("1 warning")
                                : QStringLiteral("%1 warnings").arg(warnings));
    }
    return parts.join(QLatin1String(", "));
}

} // namespace kvc
