// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/rules/openingbook.h"
#include "server/rules/bitboard.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace draughts {

namespace {

constexpr std::string_view BookText =
#include "server/rules/openingbook.inc"
    ;

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        if (at != 0)
            parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

std::optional<Move> moveNamed(const Board& board, Side side, std::string_view name)
{
    for (const Move& move : legalMoves(board, side))
        if (move.notation() == name)
            return move;
    return std::nullopt;
}

using Book = std::unordered_map<std::uint64_t, std::vector<BookMove>>;

// A line that does not follow from the start is skipped rather than trusted.
Book readBook()
{
    Book book;
    for (const std::string_view line : split(BookText, '\n')) {
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos)
            continue;
        Board board = startingBoard();
        Side side = Side::White;
        bool follows = true;
        for (const std::string_view name : split(line.substr(0, bar), ' ')) {
            const std::optional<Move> move = moveNamed(board, side, name);
            if (!move) {
                follows = false;
                break;
            }
            board = applyMove(board, *move);
            side = opponent(side);
        }
        if (!follows)
            continue;
        std::vector<BookMove> moves;
        for (const std::string_view entry : split(line.substr(bar + 1), ',')) {
            const std::size_t space = entry.find(' ');
            const std::optional<Move> move = moveNamed(board, side, entry.substr(0, space));
            int score = 0;
            if (!move || space == std::string_view::npos ||
                std::from_chars(entry.data() + space + 1, entry.data() + entry.size(), score).ec !=
                    std::errc())
                continue;
            moves.push_back({*move, score});
        }
        std::stable_sort(moves.begin(), moves.end(),
                         [](const BookMove& a, const BookMove& b) { return a.score > b.score; });
        if (!moves.empty())
            book[bits::fromBoard(board, side).hash] = std::move(moves);
    }
    return book;
}

const Book& theBook()
{
    static const Book book = readBook();
    return book;
}

} // namespace

std::string_view openingBookText()
{
    return BookText;
}

std::vector<BookMove> bookMoves(const Board& board, Side side)
{
    const auto found = theBook().find(bits::fromBoard(board, side).hash);
    return found != theBook().end() ? found->second : std::vector<BookMove>{};
}

std::optional<Move> pickBookMove(const Board& board, Side side, int margin, std::uint64_t seed)
{
    const std::vector<BookMove> moves = bookMoves(board, side);
    if (moves.empty())
        return std::nullopt;
    std::size_t near = 0;
    while (near < moves.size() && moves[near].score >= moves.front().score - margin)
        ++near;
    const std::uint64_t mixed = (seed | 1) * 0x9E3779B97F4A7C15ULL;
    return moves[std::size_t((mixed >> 33) % near)].move;
}

} // namespace draughts
