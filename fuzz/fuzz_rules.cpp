// SPDX-License-Identifier: GPL-3.0-or-later
// The rules against a second, plain move generator written on rows and columns: from any board
// (the input's bytes as square codes) both give the same moves, as (from, to, pieces taken);
// and every move keeps the board sound.
#include "server/rules/draughts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <tuple>
#include <vector>

namespace {

using draughts::Board;
using draughts::Side;
using Found = std::tuple<int, int, std::vector<int>>; // from, to, taken (sorted)

struct Cell
{
    int row;
    int column;
};

Cell cellOf(int square)
{
    const int row = (square - 1) / 5;
    return {row, 2 * ((square - 1) % 5) + (row % 2 == 0 ? 1 : 0)};
}

int squareOf(int row, int column)
{
    if (row < 0 || row > 9 || column < 0 || column > 9 || (row + column) % 2 == 0)
        return 0;
    return row * 5 + column / 2 + 1;
}

bool mine(char code, Side side)
{
    return side == Side::White ? (code == 'w' || code == 'W') : (code == 'z' || code == 'Z');
}

bool theirs(char code, Side side)
{
    return code != '.' && !mine(code, side);
}

const int rowSteps[4] = {-1, -1, 1, 1};
const int columnSteps[4] = {-1, 1, -1, 1};

// Every capture sequence from `at`, with the pieces taken so far still on the board.
void captures(const Board& board, Side side, bool king, int from, int at, std::vector<int>& taken,
              std::vector<Found>& out)
{
    bool further = false;
    const Cell here = cellOf(at);
    for (int d = 0; d < 4; ++d) {
        int row = here.row + rowSteps[d];
        int column = here.column + columnSteps[d];
        // A king flies over empty squares to the piece it takes; a man takes a neighbour.
        while (
            king && squareOf(row, column) != 0 &&
            (board[std::size_t(squareOf(row, column))] == '.' || squareOf(row, column) == from)) {
            row += rowSteps[d];
            column += columnSteps[d];
        }
        const int victim = squareOf(row, column);
        if (victim == 0 || victim == from || !theirs(board[std::size_t(victim)], side) ||
            std::find(taken.begin(), taken.end(), victim) != taken.end())
            continue;
        for (int step = 1;; ++step) {
            const int landing = squareOf(row + step * rowSteps[d], column + step * columnSteps[d]);
            if (landing == 0 || (board[std::size_t(landing)] != '.' && landing != from))
                break;
            further = true;
            taken.push_back(victim);
            captures(board, side, king, from, landing, taken, out);
            taken.pop_back();
            if (!king)
                break;
        }
    }
    if (!further && !taken.empty()) {
        std::vector<int> sorted = taken;
        std::sort(sorted.begin(), sorted.end());
        out.emplace_back(from, at, sorted);
    }
}

std::set<Found> plainMoves(const Board& board, Side side)
{
    std::vector<Found> taking;
    for (int square = 1; square <= 50; ++square) {
        if (!mine(board[std::size_t(square)], side))
            continue;
        std::vector<int> taken;
        captures(board, side, draughts::isKing(board[std::size_t(square)]), square, square, taken,
                 taking);
    }
    std::set<Found> moves;
    if (!taking.empty()) {
        std::size_t most = 0;
        for (const Found& found : taking)
            most = std::max(most, std::get<2>(found).size());
        for (const Found& found : taking) {
            if (std::get<2>(found).size() == most)
                moves.insert(found);
        }
        return moves;
    }
    for (int square = 1; square <= 50; ++square) {
        const char code = board[std::size_t(square)];
        if (!mine(code, side))
            continue;
        const bool king = draughts::isKing(code);
        const Cell here = cellOf(square);
        for (int d = 0; d < 4; ++d) {
            const bool forward = side == Side::White ? rowSteps[d] < 0 : rowSteps[d] > 0;
            if (!king && !forward)
                continue;
            for (int step = 1;; ++step) {
                const int to =
                    squareOf(here.row + step * rowSteps[d], here.column + step * columnSteps[d]);
                if (to == 0 || board[std::size_t(to)] != '.')
                    break;
                moves.emplace(square, to, std::vector<int>{});
                if (!king)
                    break;
            }
        }
    }
    return moves;
}

int piecesOf(const Board& board, Side side)
{
    int count = 0;
    for (int square = 1; square <= 50; ++square)
        count += mine(board[std::size_t(square)], side) ? 1 : 0;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 51)
        return 0;
    Board board{};
    board[0] = ' ';
    const char codes[] = {'.', '.', '.', 'w', 'z', 'W', 'Z'};
    for (int square = 1; square <= 50; ++square)
        board[std::size_t(square)] = codes[data[square] % 7];
    const Side side = data[0] % 2 == 0 ? Side::White : Side::Black;

    const std::vector<draughts::Move> moves = draughts::legalMoves(board, side);
    std::set<Found> found;
    for (const draughts::Move& move : moves) {
        std::vector<int> taken = move.captured;
        std::sort(taken.begin(), taken.end());
        found.emplace(move.from, move.to(), taken);

        const Board after = draughts::applyMove(board, move);
        const Side other = side == Side::White ? Side::Black : Side::White;
        if (piecesOf(after, side) != piecesOf(board, side) ||
            piecesOf(after, other) != piecesOf(board, other) - int(move.captured.size()))
            std::abort();
        if (!mine(after[std::size_t(move.to())], side))
            std::abort();
    }
    if (found != plainMoves(board, side))
        std::abort();
    return 0;
}
