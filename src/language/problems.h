#pragma once

#include "routes.h"
#include "verifier.h"
#include "warninglines.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kvc {

struct RouteMap;

enum class Severity : std::uint8_t { Error, Warning };

// One problem of a configuration text, for editors that mark every one.
struct Problem {
    int line = 0;   // counted from 1; 0 for the text as a whole (an empty text)
    int column = 0; // the offending piece: its start in the line (UTF-16 units)
    int length = 0; // and its length; 0 when no piece is known (mark the line)
    Severity severity = Severity::Error;
    FaultKind kind = FaultKind::Other;
    // False when the options asked for no console lines: consoleLine() is
    // then empty.
    bool withConsoleLine = true;
    // Its stable code (codes.h): an error's by its message, a warning's by
    // its finding's kind.
    std::uint16_t code = 0;
    // An error: what Verify would print for this line alone, word for word.
    // A warning: the route finding's kind and text ("never fires: device 4
    // waits for t1 from device 3, ..."). Null for a warning made with
    // ProblemOptions::compactWarnings: text() gives it then.
    QString message;
    // A warning made with ProblemOptions::compactWarnings: its message as
    // UTF-8, shared by the warnings of one finding. Null otherwise.
    QByteArray compactMessage;
    // For an unknown name: the vocabulary name it was most likely meant to
    // be, which may replace the span. Empty when there is none.
    QString suggestion;
    // A warning of a finding of several lines: the console line of the whole
    // finding ("lines 2, 9: duplicate: ..."), which its warnings share. Null
    // otherwise.
    QString severalLines;

    // The line as kvc prints it: Verify's console line for an error, the
    // finding's line of `kvc routes` ("line 4: never fires: ...") for a
    // warning. Made when asked for, so that a million warnings hold no
    // million console lines.
    QString consoleLine() const;
    // The message, also of a warning made with compactWarnings.
    QString text() const;
};

struct ProblemOptions {
    // The route findings as warnings. They need every record's table, so a
    // caller that wants errors only saves that work.
    bool warnings = true;
    // Problem::consoleLine() given; a caller that never shows it spares the
    // console lines of the findings of several lines.
    bool consoleLines = true;
    // The warnings will be written as lines of bytes (ProblemFinder::finish
    // with a WarningLineForm): what they need is gathered while the text is
    // read. Only a matter of speed; every finish gives the same.
    bool warningLines = false;
    // Each warning's message held as UTF-8 (Problem::compactMessage) rather
    // than as a string: the findings' texts are mostly ASCII and mostly
    // distinct, so a window holding the problems of a large text keeps half
    // the bytes. Read a warning's message with Problem::text() then.
    bool compactWarnings = false;
    // Asked all through ProblemFinder::finish (StopAsked): once it answers
    // true, finish gives up and returns no problems, or visits no more.
    StopAsked stop;
};

// Every problem of the text in line order, a line's error before its
// warnings: each faulty line as an error and (with options.warnings) the
// route findings of the records of the lines without errors, one warning per
// line they name. The first error is always the one that Verify reports.
std::vector<Problem> findProblems(const QString &text, ProblemOptions options = {});
// The same, and for a text without errors its routes too, from the same
// resolution as the warnings: `routes` is set then (an empty map for a text
// without route lines), null when the text has an error. Needs
// options.warnings.
std::vector<Problem> findProblems(const QString &text, std::shared_ptr<const RouteMap> &routes,
                                  ProblemOptions options = {});

// The same for a text handed over in pieces (a file read a piece at a time).
class ProblemFinder
{
public:
    explicit ProblemFinder(ProblemOptions options = {});
    // See TextVerifier::expect.
    void expect(std::size_t characters) { verifier.expect(characters); }
    void add(QStringView piece);
    // With `routes`, as findProblems with routes.
    std::vector<Problem> finish(std::shared_ptr<const RouteMap> *routes = nullptr);
    // The same problems in the same order, handed over one at a time instead
    // of held in a list, so that a million warnings cost no million problems
    // at once: an error as its problem, a warning as its line and its
    // finding's kind and text (its message is the kind's findingName, ": "
    // and the text).
    using WarningVisit = std::function<void(int line, FindingKind kind, const QString &text)>;
    void finish(const std::function<void(const Problem &)> &error, const WarningVisit &warning);
    // The same once more, each warning written as a line of bytes in `form`
    // (writeWarningLines), without a string of its own: what a command that
    // prints a million warnings wants. The bytes go to `write` before each
    // error and a megabyte or so at a time.
    void finish(const std::function<void(const Problem &)> &error, const WarningLineForm &form,
                const ByteSink &write);

private:
    std::vector<Problem> finishList(std::shared_ptr<const RouteMap> *routes);
    void finishVisits(const std::function<void(const Problem &)> &error,
                      const WarningVisit &warning);
    void finishLines(const std::function<void(const Problem &)> &error, const WarningLineForm &form,
                     const ByteSink &write);

    ProblemOptions options;
    TextVerifier verifier;
};

// "3 errors, 12 warnings", "1 error", "no problems".
QString problemCountText(const std::vector<Problem> &problems);

} // namespace kvc
