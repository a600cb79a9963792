// SPDX-License-Identifier: GPL-3.0-or-later
// Where a position of a few pieces stands in the endgame tables. Only positions with white to
// move are kept: one with black to move is the same as the board turned round with the colours
// swapped. Within a material (how many kings and men each side has), a position's index ranks
// each kind's squares as a combination, so that no two orders of the same pieces take room.
// Qt-free.
#pragma once

#include "server/rules/bitboard.h"

#include <cstddef>

namespace draughts::bits {

struct Material
{
    int whiteKings = 0, whiteMen = 0, blackKings = 0, blackMen = 0;

    int total() const { return whiteKings + whiteMen + blackKings + blackMen; }
    int men() const { return whiteMen + blackMen; }
    int key() const { return ((whiteKings * 5 + whiteMen) * 5 + blackKings) * 5 + blackMen; }
    Material mirrored() const { return {blackKings, blackMen, whiteKings, whiteMen}; }
    std::size_t size() const; // positions with white to move, some of them impossible
};

inline constexpr int MaterialKeys = 5 * 5 * 5 * 5;

Material materialOf(const Position& position);

// The board turned round, colours swapped: the same position for the other side.
Position mirrored(const Position& position);

// Where a position with white to move stands within its material.
std::size_t rankOf(const Position& position);

// The position at an index of a material, white to move; false for an index that stands for
// no position (two pieces on a square, a man where it would have been crowned).
bool unrank(std::size_t index, const Material& material, Position& position);

// The material and index a position is kept under, whoever is to move.
struct TableSpot
{
    Material material;
    std::size_t index = 0;
};
TableSpot spotOf(const Position& position);

} // namespace draughts::bits
