// SPDX-License-Identifier: GPL-3.0-or-later
// Perfect knowledge of the smallest endings: for every position of up to MaxPieces pieces,
// whether the side to move wins, loses or draws with best play, and in how many plies,
// worked out backwards from the positions without a move (retrograde analysis). Built on
// first use off the searching threads, and cached in the user's data folder with a checksum.
// Qt-free.
#pragma once

#include "server/rules/bitboard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace draughts::bits {

struct EndgameValue
{
    enum class Result : std::uint8_t { Draw, Win, Loss } result = Result::Draw;
    int plies = 0; // to the end, with best play (a win as fast, a loss as slow as it goes)
    bool operator==(const EndgameValue&) const = default;
};

class EndgameTables
{
public:
    static constexpr int MaxPieces = 3;

    // Works every ending out; takes a few seconds.
    static EndgameTables generate();
    // What save() wrote, or nothing for a file that is missing, short, or fails its checksum.
    static std::optional<EndgameTables> load(const std::string& path);
    bool save(const std::string& path) const;

    // Nothing when the position has more pieces than the tables hold, or a side has none.
    std::optional<EndgameValue> probe(const Position& position) const;

private:
    std::vector<std::vector<std::uint8_t>> m_slices; // by material, see endgame.cpp
};

// The tables once ready, nothing until then: the first call starts building them (or reading
// them from the cache) on a thread of their own, so that no search waits.
const EndgameTables* readyEndgameTables();

// The tables, waiting for them if need be.
const EndgameTables& endgameTables();

// Where the tables are cached: $XDG_DATA_HOME, or ~/.local/share, then dravelin-server/.
std::string endgameCachePath();

} // namespace draughts::bits
