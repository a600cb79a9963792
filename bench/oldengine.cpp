// SPDX-License-Identifier: GPL-3.0-or-later
// The old engine, unchanged but for its names: see oldengine.h.
#include "oldengine.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

namespace oldengine {

using namespace draughts;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Win = 1'000'000;
constexpr int Infinity = 2'000'000;

int rowOf(int square)
{
    return (square - 1) / 5;
}
int columnOf(int square)
{
    const int row = rowOf(square);
    return 2 * ((square - 1) % 5) + (row % 2 == 0 ? 1 : 0);
}

// --- Evaluation -------------------------------------------------------------------------------

constexpr int ManValue = 100;
constexpr int KingValue = 320;
constexpr int TempoPerRow = 3;
constexpr int CentreBonus = 6;
constexpr int BackRankBonus = 6;
constexpr int RunawayBonus = 60; // less 8 for each row still to go

// Squares of the four central rows' middle, where men hold the board.
bool isCentre(int square)
{
    const int row = rowOf(square), column = columnOf(square);
    return row >= 3 && row <= 6 && column >= 2 && column <= 7;
}

// A man whose way to the crowning row no enemy piece can bar: nothing of the other side in
// the cone ahead of it, and no enemy king anywhere.
bool isRunaway(const Board& board, int square, Side side, bool enemyHasKing)
{
    if (enemyHasKing)
        return false;
    const int row = rowOf(square), column = columnOf(square);
    const int step = side == Side::White ? -1 : 1;
    for (int r = row + step, spread = 1; r >= 0 && r <= 9; r += step, ++spread) {
        for (int c = column - spread; c <= column + spread; ++c) {
            if (c < 0 || c > 9 || (r + c) % 2 == 0)
                continue;
            const char code = board[std::size_t(r * 5 + c / 2 + 1)];
            if (code != '.' && !isPieceOf(code, side))
                return false;
            // The man's own pieces straight ahead block it as well.
            if (code != '.' && spread == 1 && std::abs(c - column) == 1 && isPieceOf(code, side))
                return false;
        }
    }
    return true;
}

} // namespace

int oldEvaluate(const Board& board, Side side)
{
    bool hasKing[2] = {false, false};
    int material[2] = {0, 0};
    for (int square = 1; square <= 50; ++square) {
        const char code = board[std::size_t(square)];
        if (isKing(code))
            hasKing[isPieceOf(code, Side::White) ? 0 : 1] = true;
    }
    int score[2] = {0, 0};
    for (int square = 1; square <= 50; ++square) {
        const char code = board[std::size_t(square)];
        if (code == '.')
            continue;
        const Side owner = isPieceOf(code, Side::White) ? Side::White : Side::Black;
        const int who = owner == Side::White ? 0 : 1;
        if (isKing(code)) {
            score[who] += KingValue;
            material[who] += KingValue;
            continue;
        }
        material[who] += ManValue;
        const int advanced = owner == Side::White ? 9 - rowOf(square) : rowOf(square);
        int value = ManValue + TempoPerRow * advanced;
        if (isCentre(square))
            value += CentreBonus;
        if (advanced == 0)
            value += BackRankBonus;
        if (advanced >= 5 && isRunaway(board, square, owner, hasKing[1 - who]))
            value += RunawayBonus - 8 * (9 - advanced);
        score[who] += value;
    }
    const int own = side == Side::White ? 0 : 1;
    return score[own] - score[1 - own];
}

namespace {

struct Zobrist
{
    std::array<std::array<std::uint64_t, 4>, 51> piece{};
    std::uint64_t blackToMove = 0;
    Zobrist()
    {
        std::mt19937_64 random(20261215);
        for (auto& square : piece)
            for (auto& key : square)
                key = random();
        blackToMove = random();
    }
};

const Zobrist& zobrist()
{
    static const Zobrist keys;
    return keys;
}

int codeIndex(char code)
{
    switch (code) {
    case 'w':
        return 0;
    case 'W':
        return 1;
    case 'z':
        return 2;
    default:
        return 3;
    }
}

std::uint64_t hashOf(const Board& board, Side side)
{
    std::uint64_t hash = side == Side::Black ? zobrist().blackToMove : 0;
    for (int square = 1; square <= 50; ++square) {
        if (board[std::size_t(square)] != '.')
            hash ^=
                zobrist()
                    .piece[std::size_t(square)][std::size_t(codeIndex(board[std::size_t(square)]))];
    }
    return hash;
}

enum class Bound : std::uint8_t { Exact, Lower, Upper };

struct Entry
{
    std::uint64_t key = 0;
    std::int32_t score = 0;
    std::int16_t bestIndex = -1;
    std::int8_t depth = -1;
    Bound bound = Bound::Exact;
};

struct Aborted
{};

class Search
{
public:
    explicit Search(const EngineLimits& limits)
        : m_limits(limits), m_deadline(Clock::now() + limits.budget), m_table(1 << 16)
    {}

    EngineResult run(const Board& board, Side side)
    {
        EngineResult result;
        std::vector<Move> moves = legalMoves(board, side);
        if (moves.empty())
            return result;
        result.move = moves.front();
        if (moves.size() == 1)
            return result; // forced: nothing to think about
        for (int depth = 1; depth <= m_limits.maxDepth; ++depth) {
            try {
                const int score = negamax(board, side, depth, 0, -Infinity, Infinity);
                result.move = moves[std::size_t(m_rootBest)];
                result.depth = depth;
                result.score = score;
            } catch (const Aborted&) {
                break;
            }
            if (std::abs(result.score) > Win / 2 || Clock::now() >= m_deadline)
                break; // a won or lost line needs no deeper look; or the time is up
        }
        result.nodes = m_nodes;
        return result;
    }

private:
    void count()
    {
        ++m_nodes;
        if ((m_nodes & 1023) == 0 &&
            (Clock::now() >= m_deadline || m_nodes >= m_limits.maxNodes ||
             (m_limits.stop != nullptr && m_limits.stop->load(std::memory_order_relaxed))))
            throw Aborted{};
    }

    int negamax(const Board& board, Side side, int depth, int ply, int alpha, int beta)
    {
        count();
        std::vector<Move> moves = legalMoves(board, side);
        if (moves.empty())
            return -Win + ply; // no move: lost, the sooner the worse
        const bool captures = moves.front().isCapture();
        if (depth <= 0 && (!captures || depth <= -m_limits.quiescencePlies))
            return oldEvaluate(board, side); // quiet: judged as it stands

        const std::uint64_t key = hashOf(board, side);
        Entry& entry = m_table[key & (m_table.size() - 1)];
        int first = -1;
        if (entry.key == key) {
            if (entry.depth >= depth && depth > 0 && ply > 0) {
                if (entry.bound == Bound::Exact)
                    return entry.score;
                if (entry.bound == Bound::Lower && entry.score >= beta)
                    return entry.score;
                if (entry.bound == Bound::Upper && entry.score <= alpha)
                    return entry.score;
            }
            first = entry.bestIndex;
        }

        // The table's move first, then the quiet moves that cut off most often before.
        std::vector<int> order(moves.size());
        for (std::size_t i = 0; i < moves.size(); ++i)
            order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            if (a == first || b == first)
                return a == first && b != first;
            return m_history[std::size_t(moves[std::size_t(a)].from)]
                            [std::size_t(moves[std::size_t(a)].to())] >
                   m_history[std::size_t(moves[std::size_t(b)].from)]
                            [std::size_t(moves[std::size_t(b)].to())];
        });

        const int original = alpha;
        int best = -Infinity;
        int bestIndex = order.front();
        for (int index : order) {
            const Move& move = moves[std::size_t(index)];
            const int score =
                -negamax(applyMove(board, move), opponent(side), depth - 1, ply + 1, -beta, -alpha);
            if (score > best) {
                best = score;
                bestIndex = index;
            }
            alpha = std::max(alpha, score);
            if (alpha >= beta) {
                if (!captures && depth > 0)
                    m_history[std::size_t(move.from)][std::size_t(move.to())] += depth * depth;
                break;
            }
        }
        if (ply == 0)
            m_rootBest = bestIndex;
        if (depth > 0 || entry.key != key) {
            entry.key = key;
            entry.score = best;
            entry.depth = std::int8_t(std::max(depth, 0));
            entry.bestIndex = std::int16_t(bestIndex);
            entry.bound = best <= original ? Bound::Upper
                          : best >= beta   ? Bound::Lower
                                           : Bound::Exact;
        }
        return best;
    }

    const EngineLimits& m_limits;
    Clock::time_point m_deadline;
    std::vector<Entry> m_table;
    std::array<std::array<int, 51>, 51> m_history{};
    std::int64_t m_nodes = 0;
    int m_rootBest = 0; // of the last search from the root that finished
};

} // namespace

EngineResult think(const Board& board, Side side, const EngineLimits& limits)
{
    return Search(limits).run(board, side);
}

} // namespace oldengine
