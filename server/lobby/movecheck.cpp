// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/movecheck.h"

#include <optional>
#include <vector>

using draughts::Move;
using draughts::Side;

namespace {

// "32-28", "28x19x10": the squares named, or nothing when the text is no move.
std::optional<std::vector<int>> parseSquares(std::string_view text, bool& capture)
{
    std::vector<int> squares;
    capture = false;
    int value = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 99)
                return std::nullopt;
        } else if (c == '-' || c == 'x' || c == 'X') {
            if (value < 0)
                return std::nullopt;
            capture = capture || c != '-';
            squares.push_back(value);
            value = -1;
        } else {
            return std::nullopt;
        }
    }
    if (value < 0)
        return std::nullopt;
    squares.push_back(value);
    if (squares.size() < 2)
        return std::nullopt;
    return squares;
}

} // namespace

bool looksLikeMove(std::string_view text)
{
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

const char* sideName(Side side)
{
    return side == Side::White ? "white" : "black";
}

std::variant<Move, std::string> checkMove(const draughts::Board& board, Side side,
                                          std::string_view text)
{
    bool captureWritten = false;
    const std::optional<std::vector<int>> squares = parseSquares(text, captureWritten);
    if (!squares)
        return "Not a move: write it as 32-28, or as 28x19x10 for a capture.";
    for (int square : *squares) {
        if (square < 1 || square > 50)
            return "There is no square " + std::to_string(square) +
                   ": squares are numbered 1 to 50.";
    }

    const std::string written(text);
    const std::vector<Move> legal = draughts::legalMoves(board, side);
    const int from = squares->front();
    const std::vector<int> rest(squares->begin() + 1, squares->end());
    std::vector<Move> matches;
    for (const Move& move : legal) {
        if (move.from == from && (move.path == rest || (rest.size() == 1 && move.to() == rest[0])))
            matches.push_back(move);
    }

    if (matches.empty()) {
        if (!draughts::isPieceOf(board[std::size_t(from)], side))
            return "Illegal move " + written + ": square " + std::to_string(from) + " holds no " +
                   sideName(side) + " piece.";
        if (!legal.empty() && legal.front().isCapture()) {
            const std::size_t most = legal.front().captured.size();
            if (captureWritten && most > 1)
                return "Illegal move " + written + ": you must take the most pieces (" +
                       std::to_string(most) + "), for example " + legal.front().notation() + ".";
            return "Illegal move " + written + ": a capture is compulsory, for example " +
                   legal.front().notation() + ".";
        }
        return "Illegal move " + written + ": that piece cannot go there.";
    }
    if (matches.size() > 1)
        return "Ambiguous move " + written + ": name every square landed on, for example " +
               matches.front().notation() + ".";
    return matches.front();
}
