// SPDX-License-Identifier: GPL-3.0-or-later
// How long the demo server takes to choose black's reply, over positions from whole games, and
// how that compares with generating the legal moves of the same positions (the baseline).
#include "benchutil.h"
#include "server/rules/draughts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace draughts;
using Clock = std::chrono::steady_clock;

int main()
{
    std::mt19937 random(11);
    std::vector<std::pair<Board, Side>> positions;
    for (int game = 0; game < 30; ++game) {
        Board board = startingBoard();
        Side side = Side::White;
        for (int ply = 0; ply < 80; ++ply) {
            const std::vector<Move> moves = legalMoves(board, side);
            if (moves.empty())
                break;
            positions.emplace_back(board, side);
            board = applyMove(board, moves[random() % moves.size()]);
            side = opponent(side);
        }
    }

    double slowest = 0;
    double total = 0;
    for (const auto& [board, side] : positions) {
        const auto start = Clock::now();
        [[maybe_unused]] const std::optional<Move> move = chooseMove(board, side);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        slowest = std::max(slowest, ms);
        total += ms;
    }
    const auto start = Clock::now();
    std::size_t generated = 0;
    for (const auto& [board, side] : positions)
        generated += legalMoves(board, side).size();
    const double baseline =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
        double(positions.size());

    std::printf("positions: %zu (from 30 random games), %zu legal moves in all\n", positions.size(),
                generated);
    std::printf("baseline, legal moves of one position: %.4f ms\n", baseline);
    const double mean = total / double(positions.size());
    std::printf("search at the server's depth (4 plies): mean %.2f ms, slowest %.2f ms\n", mean,
                slowest);
    std::printf("ratio mean search / baseline: %.0f\n",
                total / double(positions.size()) / baseline);

    bench::row("search at depth 4, mean ms per position", {mean, mean, mean},
               "legal moves of one position", {baseline, baseline, baseline}, "%.4f");

    // Crowded positions full of mutual captures, where only the search's budget ends the
    // forced captures.
    const SearchLimits limits;
    std::printf("crowded positions, node budget %lld, captures played out at most %d plies:\n",
                static_cast<long long>(limits.maxNodes), limits.quiescencePlies);
    for (const char* codes : {"ZZZZZwWWWWWWZZZZZZWWWWWWWw..wwwwwwZZZw..wwwwwwww..",
                              "zzzzzwzwzwzwzwzwzwzwwzwzwzwzwzwzwzwzwzwzwwwwwzzzzz"}) {
        const Board board = *boardFromString(codes);
        for (Side side : {Side::White, Side::Black}) {
            SearchStats stats;
            const auto begin = Clock::now();
            chooseMove(board, side, limits, &stats);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            std::printf("  %s, %s to move: %.1f ms, %lld nodes\n", codes,
                        side == Side::White ? "white" : "black", ms,
                        static_cast<long long>(stats.nodes));
        }
    }
    return 0;
}
