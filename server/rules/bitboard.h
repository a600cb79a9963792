// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's own view of a position: three 64-bit sets (white, black, kings) in which every
// diagonal step is one fixed shift, and move generation over them without allocating. A
// square's bit leaves a gap after every second row, so that a step off the side of the board
// lands on a gap bit and falls out of the board's mask. Qt-free.
#pragma once

#include "server/rules/draughts.h"

#include <array>
#include <cstdint>

namespace draughts::bits {

using Bits = std::uint64_t;

constexpr int bitOf(int square)
{
    return square - 1 + (square - 1) / 10;
}
constexpr int squareOf(int bit)
{
    return bit - bit / 11 + 1;
}
constexpr Bits bit(int index)
{
    return Bits(1) << index;
}

constexpr Bits makeBoardMask()
{
    Bits mask = 0;
    for (int square = 1; square <= 50; ++square)
        mask |= bit(bitOf(square));
    return mask;
}
inline constexpr Bits BoardMask = makeBoardMask();

// Up-left, up-right, down-left, down-right, as shifts of the set.
inline constexpr int Step[4] = {-6, -5, 5, 6};

constexpr Bits shifted(Bits set, int step)
{
    return (step > 0 ? set << step : set >> -step) & BoardMask;
}

constexpr Bits rowMask(int row)
{
    Bits mask = 0;
    for (int square = row * 5 + 1; square <= row * 5 + 5; ++square)
        mask |= bit(bitOf(square));
    return mask;
}

struct Position
{
    Bits white = 0;
    Bits black = 0;
    Bits kings = 0;
    Side toMove = Side::White;
    std::uint64_t hash = 0;

    Bits own() const { return toMove == Side::White ? white : black; }
    Bits enemy() const { return toMove == Side::White ? black : white; }
    Bits empty() const { return BoardMask & ~(white | black); }
};

Position fromBoard(const Board& board, Side side);
Board toBoard(const Position& position);

// The full hash, as apply() keeps it up to date.
std::uint64_t hashOf(const Position& position);

struct BitMove
{
    std::uint8_t from = 0; // bit indices
    std::uint8_t to = 0;
    Bits captured = 0;
};

// Every legal move, capture sequences that end alike (same start, end and pieces taken)
// counted once. A list that would overflow keeps its first Capacity moves: only a board of
// kings no game reaches comes near it, and the search at the root works from the full list.
struct MoveList
{
    static constexpr int Capacity = 256;
    std::array<BitMove, Capacity> moves;
    int count = 0;
    int taken = 0; // pieces each move captures
};

void generate(const Position& position, MoveList& list);

// Whether the side to move has a capture (cheaper than generating).
bool hasCapture(const Position& position);

Position apply(const Position& position, const BitMove& move);

int popCount(Bits set);

} // namespace draughts::bits
