// The every-problem check on a whole text and on the same text in pieces cut
// anywhere: the same problems. Its first error is Verify's, it finds an
// error exactly when Verify does, and on a text without errors it warns on
// every line of every route finding, as the findings resolved from Verify's
// tables name them.
#include "pieces.h"
#include "problems.h"
#include "routes.h"
#include "text.h"
#include "verifier.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

bool same(const kvc::Problem &a, const kvc::Problem &b)
{
    return a.line == b.line && a.column == b.column && a.length == b.length
           && a.severity == b.severity && a.kind == b.kind && a.message == b.message
           && a.suggestion == b.suggestion && a.consoleLine() == b.consoleLine();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Cuts cuts = cutsOf(data, size);
    const QString text = textOf(cuts);
    const std::vector<kvc::Problem> problems = kvc::findProblems(text);

    kvc::ProblemFinder finder;
    forEachTextPiece(cuts, text, [&finder](QStringView piece) { finder.add(piece); });
    const std::vector<kvc::Problem> inPieces = finder.finish();
    if (!std::equal(problems.begin(), problems.end(), inPieces.begin(), inPieces.end(), same))
        std::abort();

    const kvc::Verification verdict = kvc::verifyText(text);
    const auto firstError = std::find_if(problems.begin(), problems.end(),
                                         [](const kvc::Problem &p) {
                                             return p.severity == kvc::Severity::Error;
                                         });
    if ((firstError != problems.end()) != verdict.error)
        std::abort();
    if (verdict.error) {
        if (firstError->line != verdict.errorLine || firstError->message != verdict.console.last())
            std::abort();
        return 0;
    }
    std::vector<int> expected;
    for (const kvc::Finding &finding : kvc::routeFindings(verdict))
        expected.insert(expected.end(), finding.lines.begin(), finding.lines.end());
    std::sort(expected.begin(), expected.end());
    std::vector<int> warned;
    for (const kvc::Problem &problem : problems)
        warned.push_back(problem.line);
    if (warned != expected)
        std::abort();
    return 0;
}
