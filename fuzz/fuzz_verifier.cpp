// The verifier on a whole text and on the same text in pieces cut anywhere
// (inside a CR LF, inside a surrogate pair), in place and decoding each line
// first: the same verdict, console lines, error line and tables.
#include "pieces.h"
#include "text.h"
#include "verifier.h"

#include <QString>

#include <cstdlib>

namespace {

bool same(const kvc::Verification &a, const kvc::Verification &b)
{
    return a.error == b.error && a.console == b.console && a.errorLine == b.errorLine
           && (a.error
               || (a.send == b.send && a.receive == b.receive && a.keylist == b.keylist
                   && a.sendLines == b.sendLines && a.receiveLines == b.receiveLines));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Cuts cuts = cutsOf(data, size);
    const QString text = textOf(cuts);

    const kvc::Verification whole = kvc::verifyText(text);
    for (const bool inPlace : {true, false}) {
        kvc::TextVerifier verifier(kvc::TextVerifier::Keep::TablesAndLines, inPlace);
        forEachTextPiece(cuts, text, [&verifier](QStringView piece) { verifier.add(piece); });
        if (!same(whole, verifier.finish()))
            std::abort();
    }
    return 0;
}
