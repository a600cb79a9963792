// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the computer's opening book (server/rules/openingbook.inc): from the start, every
// move of a position is judged by a search of a fixed depth from the position it leads to;
// those within a margin of the best are kept, a few at the first plies and one later on, and
// the book goes on from each. Depth and node caps decide, not the clock, so the same depth
// writes the same book on any machine.
// Usage: make_book [DEPTH] [PLIES] > server/rules/openingbook.inc   (depth 10, 10 plies)
#include "server/rules/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace draughts;

namespace {

// How much worse than the best a kept move may be, in hundredths of a man.
int marginAt(int ply)
{
    return ply <= 1 ? 40 : 20;
}

// How many moves are kept at each ply: a wide choice at the start, one line later.
int widthAt(int ply)
{
    return ply == 0 ? 4 : ply == 1 ? 3 : ply <= 3 ? 2 : 1;
}

struct Writer
{
    int depth = 10;
    int plies = 10;
    int positions = 0;

    void expand(const Board& board, Side side, const std::string& path, int ply)
    {
        if (ply >= plies)
            return;
        std::vector<Move> moves = legalMoves(board, side);
        if (moves.empty())
            return;
        if (moves.size() == 1) // forced: nothing to look up, the book goes on after it
            return expand(applyMove(board, moves.front()), opponent(side),
                          path + (path.empty() ? "" : " ") + moves.front().notation(), ply + 1);
        EngineLimits limits;
        limits.maxDepth = depth - 1;
        limits.budget = std::chrono::hours(1);
        limits.maxNodes = 4'000'000;
        std::vector<std::pair<int, Move>> judged;
        for (const Move& move : moves) {
            const Board after = applyMove(board, move);
            const EngineResult reply = think(after, opponent(side), limits);
            judged.push_back({reply.move ? -reply.score : 1'000'000, move});
        }
        std::stable_sort(judged.begin(), judged.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string line = path + "|";
        std::vector<Move> kept;
        for (const auto& [score, move] : judged) {
            if (int(kept.size()) >= widthAt(ply) || score < judged.front().first - marginAt(ply))
                break;
            line += (kept.empty() ? "" : ",") + move.notation() + " " + std::to_string(score);
            kept.push_back(move);
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "%d positions\r", ++positions);
        for (const Move& move : kept)
            expand(applyMove(board, move), opponent(side),
                   path + (path.empty() ? "" : " ") + move.notation(), ply + 1);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    Writer writer;
    writer.depth = std::max(2, argc > 1 ? std::atoi(argv[1]) : 10);
    writer.plies = std::max(1, argc > 2 ? std::atoi(argv[2]) : 10);
    forgetPositions();
    std::printf("// The computer's opening book, written by bench/make_book %d %d.\nR\"BOOK(\n",
                writer.depth, writer.plies);
    writer.expand(startingBoard(), Side::White, "", 0);
    std::printf(")BOOK\"\n");
    std::fprintf(stderr, "\n");
    return 0;
}
