// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/rules/evaluation.h"

#include <bit>
#include <cstdlib>

namespace draughts::bits {

namespace {

int rowOfBit(int index)
{
    return (squareOf(index) - 1) / 5;
}
int columnOfBit(int index)
{
    const int square = squareOf(index);
    const int row = (square - 1) / 5;
    return 2 * ((square - 1) % 5) + (row % 2 == 0 ? 1 : 0);
}

struct Masks
{
    // By side (0 white, 1 black) and bit: the squares ahead of a man that an enemy piece
    // could stop it from, and the two squares right in front of it.
    std::array<std::array<Bits, 64>, 2> cone{};
    std::array<std::array<Bits, 64>, 2> front{};
    Bits centre = 0;
    Bits leftFlank = 0;
    Bits rightFlank = 0;
    Masks()
    {
        for (int square = 1; square <= 50; ++square) {
            const int index = bitOf(square);
            const int row = rowOfBit(index), column = columnOfBit(index);
            if (row >= 3 && row <= 6 && column >= 2 && column <= 7)
                centre |= bit(index);
            if (column <= 3)
                leftFlank |= bit(index);
            else if (column >= 6)
                rightFlank |= bit(index);
            for (int side = 0; side < 2; ++side) {
                const int step = side == 0 ? -1 : 1;
                for (int r = row + step, spread = 1; r >= 0 && r <= 9; r += step, ++spread) {
                    for (int c = column - spread; c <= column + spread; ++c) {
                        if (c < 0 || c > 9 || (r + c) % 2 == 0)
                            continue;
                        const Bits b = bit(bitOf(r * 5 + c / 2 + 1));
                        cone[std::size_t(side)][std::size_t(index)] |= b;
                        if (spread == 1 && std::abs(c - column) == 1)
                            front[std::size_t(side)][std::size_t(index)] |= b;
                    }
                }
            }
        }
    }
};

const Masks& masks()
{
    static const Masks m;
    return m;
}

// One side's men and kings, from its own point of view.
int sideScore(const Position& position, int who, const Weights& w)
{
    const Masks& m = masks();
    const Bits own = who == 0 ? position.white : position.black;
    const Bits enemy = who == 0 ? position.black : position.white;
    const Bits men = own & ~position.kings;
    const Bits kings = own & position.kings;
    const bool enemyHasKing = (enemy & position.kings) != 0;
    int score = w.king * popCount(kings) + w.man * popCount(men);
    score += w.centre * popCount(men & m.centre);
    score += w.backRank * popCount(men & rowMask(who == 0 ? 9 : 0));
    for (Bits rest = men; rest != 0; rest &= rest - 1) {
        const int index = std::countr_zero(rest);
        const int advanced = who == 0 ? 9 - rowOfBit(index) : rowOfBit(index);
        score += w.tempo * advanced;
        if (advanced >= 5 && !enemyHasKing &&
            (m.cone[std::size_t(who)][std::size_t(index)] & enemy) == 0 &&
            (m.front[std::size_t(who)][std::size_t(index)] & own) == 0)
            score += w.runaway - w.runawayRow * (9 - advanced);
    }
    if (w.imbalance != 0)
        score -= w.imbalance * std::abs(popCount(men & m.leftFlank) - popCount(men & m.rightFlank));
    return score;
}

} // namespace

const Weights& defaultWeights()
{
    static const Weights weights;
    return weights;
}

int evaluate(const Position& position, const Weights& weights)
{
    const int white = sideScore(position, 0, weights);
    const int black = sideScore(position, 1, weights);
    return position.toMove == Side::White ? white - black : black - white;
}

} // namespace draughts::bits
