#pragma once

#include "pieces.h"

#include <QString>
#include <QStringView>

// The text a fuzzer's input stands for, after its cuts. An even number of
// bytes gives UTF-16 units straight from the bytes, so that lone surrogates
// and every other unit come through; an odd number gives mostly ASCII, a
// character per byte, so that whole lines of the language come out often.
inline QString textOf(const Cuts &cuts)
{
    QString text;
    if (cuts.size % 2 == 1) {
        for (std::size_t i = 0; i < cuts.size; ++i)
            text += QChar(char16_t(cuts.data[i]));
        return text;
    }
    for (std::size_t i = 0; i + 1 < cuts.size; i += 2)
        text += QChar(char16_t(cuts.data[i] | cuts.data[i + 1] << 8));
    return text;
}

// Calls piece(view) for consecutive pieces of `text` covering it whole, cut
// as the input's cuts say: the same cuts over the text's units, never more
// than the bytes, so the byte pointer that forEachPiece moves stays inside
// them.
template <typename Piece>
void forEachTextPiece(const Cuts &cuts, const QString &text, Piece piece)
{
    std::size_t at = 0;
    Cuts units = cuts;
    units.size = std::size_t(text.size());
    forEachPiece(units, [&](const std::uint8_t *, std::size_t length) {
        piece(QStringView(text).mid(qsizetype(at), qsizetype(length)));
        at += length;
    });
}
