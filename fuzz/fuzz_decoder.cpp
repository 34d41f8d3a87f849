// The document decoder fed whole and in pieces cut anywhere, empty pieces
// and pieces with no memory behind them included: the same verdict, the same
// reason, the same text, and that of decodeDocument().
#include "decoding.h"
#include "pieces.h"

#include <QByteArray>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Cuts cuts = cutsOf(data, size);
    const QByteArray bytes(reinterpret_cast<const char *>(cuts.data), int(cuts.size));

    kvc::DocumentDecoder whole(bytes.size());
    const bool wholeFed = whole.feed(bytes.constData(), bytes.size());
    const bool wholeOk = whole.finish() && wholeFed;

    kvc::DocumentDecoder pieces;
    bool piecesFed = pieces.feed(nullptr, 0);
    forEachPiece(cuts, [&](const std::uint8_t *piece, std::size_t length) {
        const char *at = length == 0 ? nullptr : reinterpret_cast<const char *>(piece);
        piecesFed = pieces.feed(at, qint64(length)) && piecesFed;
    });
    const bool piecesOk = pieces.finish() && piecesFed;

    if (wholeOk != piecesOk || whole.error() != pieces.error())
        std::abort();
    if (wholeOk != whole.error().isEmpty())
        std::abort();
    const kvc::ReadResult decoded = kvc::decodeDocument(bytes);
    if (decoded.ok != wholeOk || decoded.error != whole.error())
        std::abort();
    if (wholeOk) {
        const QString text = whole.takeText();
        if (text != pieces.takeText() || text != decoded.text)
            std::abort();
        // Line breaks all become LF.
        if (text.contains(QLatin1Char('\r')))
            std::abort();
    }
    return 0;
}
