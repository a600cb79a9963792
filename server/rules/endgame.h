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
    static constexpr int MaxPieces = 4;

    // Works out every ending of up to the pieces given, of which at most maxMen men, going on
    // from the tables given (which then need not be worked out again). Three pieces take a few
    // seconds, four a minute or two.
    static EndgameTables generate(int maxPieces = MaxPieces, int maxMen = MaxPieces,
                                  const EndgameTables* from = nullptr);
    // What save() wrote, or nothing for a file that is missing, short, or fails its checksum.
    static std::optional<EndgameTables> load(const std::string& path);
    bool save(const std::string& path) const;

    // Nothing when the position has more pieces (or men) than the tables hold, or a side has
    // none.
    std::optional<EndgameValue> probe(const Position& position) const;

    int pieces() const { return m_pieces; }
    int men() const { return m_men; }

private:
    std::vector<std::vector<std::uint8_t>> m_slices; // by material, see endgameindex.h
    int m_pieces = 0;
    int m_men = 0;
};

// The largest tables ready, nothing until some are: the first call starts building them (or
// reading them from the cache) on a thread of their own, so that no search waits. Those of
// three pieces come first, then those of four.
const EndgameTables* readyEndgameTables();

// The tables of at least the pieces given, waiting for them if need be.
const EndgameTables& endgameTables(int pieces = EndgameTables::MaxPieces);

// Where the tables of that many pieces are cached: $XDG_DATA_HOME, or ~/.local/share, then
// dravelin-server/.
std::string endgameCachePath(int pieces = EndgameTables::MaxPieces);

} // namespace draughts::bits
