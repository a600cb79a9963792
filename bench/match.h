// SPDX-License-Identifier: GPL-3.0-or-later
// One game between two players for the strength benchmarks: from a position with white to
// move, until a side has no move, the draw rules end it, or 200 plies are played (a draw).
// Openings are a few random plies from the start.
#pragma once

#include "server/rules/drawrules.h"

#include <random>
#include <utility>
#include <vector>

namespace bench {

// 1, 0.5 or 0 for white; choose(board, side, ply) gives each move.
template <typename Choose> double playGame(draughts::Board board, Choose&& choose)
{
    using namespace draughts;
    Side side = Side::White;
    DrawRules draws(board, side);
    for (int ply = 0; ply < 200; ++ply) {
        if (legalMoves(board, side).empty())
            return side == Side::White ? 0 : 1;
        const Move move = choose(board, side, ply);
        const Board before = board;
        board = applyMove(board, move);
        side = opponent(side);
        if (draws.afterMove(before, move, board, side))
            return 0.5;
    }
    return 0.5;
}

// The position after that many random plies from the start, and the side to move there.
inline std::pair<draughts::Board, draughts::Side> randomWalk(std::mt19937& random, int plies)
{
    using namespace draughts;
    Board board = startingBoard();
    Side side = Side::White;
    for (int ply = 0; ply < plies; ++ply) {
        const std::vector<Move> moves = legalMoves(board, side);
        if (moves.empty())
            break;
        board = applyMove(board, moves[random() % moves.size()]);
        side = opponent(side);
    }
    return {board, side};
}

// The same after an even number of plies: an opening, white to move.
inline draughts::Board randomOpening(std::mt19937& random, int plies)
{
    return randomWalk(random, plies).first;
}

} // namespace bench
