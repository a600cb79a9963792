// SPDX-License-Identifier: GPL-3.0-or-later
// The computer's opening book: for the first few moves of a game, the moves its own deep
// searches judged best (worked out by bench/make_book), each with its score, so that the
// computer plays them at once and, where several are about as good, not always the same one.
// Qt-free.
#pragma once

#include "server/rules/draughts.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace draughts {

struct BookMove
{
    Move move;
    int score = 0; // from the side to move's point of view, in hundredths of a man
};

// The book's moves for the position, best first; none when it is not in the book.
std::vector<BookMove> bookMoves(const Board& board, Side side);

// One of the book's moves within the margin of the best, picked by the seed; nothing when the
// position is not in the book.
std::optional<Move> pickBookMove(const Board& board, Side side, int margin, std::uint64_t seed);

// The book as bench/make_book writes it: one line a position, the moves from the start that
// lead to it, a bar, then its moves with their scores ("32-28 18-23|38-32 4,33-28 -2").
std::string_view openingBookText();

} // namespace draughts
