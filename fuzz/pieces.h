#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where to cut an input into pieces, taken from its own first bytes so that
// the fuzzer explores the cuts as it explores the text: each of the first
// bytes (up to 8) gives the length of one piece (0 is an empty piece), and
// the rest of the input goes in pieces of the last length, or whole.
struct Cuts {
    std::vector<std::size_t> lengths;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
};

inline Cuts cutsOf(const std::uint8_t *data, std::size_t size)
{
    Cuts cuts;
    if (size == 0)
        return cuts;
    const std::size_t count = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    for (std::size_t i = 1; i <= count; ++i)
        cuts.lengths.push_back(data[i] % 17);
    cuts.data = data + count + 1;
    cuts.size = size - count - 1;
    return cuts;
}

// Calls piece(begin, length) for consecutive pieces covering the whole input.
template <typename Piece>
void forEachPiece(const Cuts &cuts, Piece piece)
{
    std::size_t at = 0;
    std::size_t index = 0;
    std::size_t length = cuts.size;
    while (at < cuts.size) {
        if (index < cuts.lengths.size())
            length = cuts.lengths[index++];
        else if (length == 0)
            length = cuts.size;
        const std::size_t taken = std::min(length, cuts.size - at);
        piece(cuts.data + at, taken);
        at += taken;
    }
    // An empty piece at the end, as a reader that meets the end of a file gives.
    piece(cuts.data + at, 0);
}
