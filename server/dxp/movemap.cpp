// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/dxp/movemap.h"

#include <algorithm>

namespace dxp {

Move toDxp(const draughts::Move& move, int seconds)
{
    return Move{seconds, move.from, move.to(), move.captured};
}

std::variant<draughts::Move, std::string> fromDxp(const draughts::Board& board, draughts::Side side,
                                                  const Move& move)
{
    std::vector<int> taken = move.captured;
    std::sort(taken.begin(), taken.end());
    const std::vector<draughts::Move> legal = draughts::legalMoves(board, side);
    for (const draughts::Move& candidate : legal) {
        if (candidate.from != move.from || candidate.to() != move.to ||
            candidate.captured.size() != taken.size())
            continue;
        std::vector<int> theirs = candidate.captured;
        std::sort(theirs.begin(), theirs.end());
        if (theirs == taken)
            return candidate;
    }
    const std::string named = std::to_string(move.from) + (taken.empty() ? "-" : "x") +
                              std::to_string(move.to) +
                              (taken.empty() ? "" : " taking " + std::to_string(taken.size()));
    if (legal.empty())
        return named + " with no legal move left";
    if (!draughts::isPieceOf(board[std::size_t(move.from)], side))
        return named + ": square " + std::to_string(move.from) + " holds no " +
               (side == draughts::Side::White ? "white" : "black") + " piece";
    if (legal.front().isCapture() && taken.size() != legal.front().captured.size())
        return named + ": the most pieces must be taken (" +
               std::to_string(legal.front().captured.size()) + ")";
    return named + " is not a legal move";
}

} // namespace dxp
