// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/rules/drawrules.h"

#include <algorithm>

namespace draughts {

std::string drawText(DrawReason reason)
{
    switch (reason) {
    case DrawReason::Repetition:
        return "the same position for the third time, with the same side to move";
    case DrawReason::KingMoves:
        return "25 moves by each side with only kings moving and nothing captured";
    case DrawReason::EndgameOf16:
        return "16 moves by each side with a king and two more pieces against a lone king";
    case DrawReason::EndgameOf5:
        return "5 moves by each side with a king and at most one more piece against a lone king";
    }
    return {};
}

void DrawRules::restart(const Board& board, Side toMove)
{
    m_seen.assign(1, Seen{board, toMove});
    m_kingOnlyPlies = 0;
    m_ply = 0;
    m_endgameEndsAtPly.reset();
    m_endgameLimit.reset();
    startEndgameCount(board);
}

std::optional<int> DrawRules::endgameLimit(const Board& board)
{
    int men[2] = {0, 0};
    int kings[2] = {0, 0};
    for (int square = 1; square <= 50; ++square) {
        const char code = board[std::size_t(square)];
        if (code == '.')
            continue;
        const int side = isPieceOf(code, Side::White) ? 0 : 1;
        ++(isKing(code) ? kings : men)[side];
    }
    for (int lone = 0; lone < 2; ++lone) {
        const int other = 1 - lone;
        if (men[lone] != 0 || kings[lone] != 1 || kings[other] == 0)
            continue;
        const int pieces = men[other] + kings[other];
        if (pieces == 3)
            return EndgameLimitThreePieces;
        if (pieces <= 2)
            return EndgameLimitTwoPieces;
    }
    return std::nullopt;
}

void DrawRules::startEndgameCount(const Board& board)
{
    const std::optional<int> limit = endgameLimit(board);
    if (!limit) {
        m_endgameLimit.reset();
        m_endgameEndsAtPly.reset();
        return;
    }
    if (m_endgameLimit == limit)
        return; // the count already running goes on
    // A count already running still holds when a capture brings a shorter one: whichever ends
    // first ends the game.
    const int endsAt = m_ply + 2 * *limit;
    if (!m_endgameEndsAtPly || endsAt < *m_endgameEndsAtPly) {
        m_endgameEndsAtPly = endsAt;
        m_endgameReason =
            *limit == EndgameLimitThreePieces ? DrawReason::EndgameOf16 : DrawReason::EndgameOf5;
    }
    m_endgameLimit = limit;
}

std::optional<DrawReason> DrawRules::afterMove(const Board& before, const Move& move,
                                               const Board& after, Side toMove)
{
    ++m_ply;
    const bool irreversible = move.isCapture() || !isKing(before[std::size_t(move.from)]);
    if (irreversible) {
        m_seen.clear();
        m_kingOnlyPlies = 0;
    } else {
        ++m_kingOnlyPlies;
    }
    if (irreversible) // a capture, or a man crowned, may bring an endgame rule
        startEndgameCount(after);

    const Seen now{after, toMove};
    m_seen.push_back(now);
    if (std::count(m_seen.begin(), m_seen.end(), now) >= 3)
        return DrawReason::Repetition;
    if (m_endgameEndsAtPly && m_ply >= *m_endgameEndsAtPly)
        return m_endgameReason;
    if (m_kingOnlyPlies >= 2 * KingMovesLimit)
        return DrawReason::KingMoves;
    return std::nullopt;
}

} // namespace draughts
