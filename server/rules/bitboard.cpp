// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/rules/bitboard.h"

#include <bit>
#include <random>

namespace draughts::bits {

namespace {

constexpr Bits WhiteCrown = rowMask(0);
constexpr Bits BlackCrown = rowMask(9);

struct Tables
{
    // The neighbour of a bit in a direction, -1 off the board.
    std::array<std::array<int, 4>, 64> next{};
    std::array<std::array<std::uint64_t, 64>, 4> piece{}; // white man, white king, black ...
    std::uint64_t blackToMove = 0;
    Tables()
    {
        for (auto& row : next)
            row.fill(-1);
        for (int square = 1; square <= 50; ++square) {
            for (int d = 0; d < 4; ++d) {
                const Bits to = shifted(bit(bitOf(square)), Step[d]);
                next[std::size_t(bitOf(square))][std::size_t(d)] =
                    to != 0 ? std::countr_zero(to) : -1;
            }
        }
        std::mt19937_64 random(20261215);
        for (auto& kind : piece)
            for (auto& key : kind)
                key = random();
        blackToMove = random();
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// Capture sequences from one piece; captured pieces stay on the board until the end, so they
// can be neither jumped twice nor passed through.
class CaptureWalk
{
public:
    CaptureWalk(const Position& position, MoveList& list, int from)
        : m_list(list), m_from(std::uint8_t(from)),
          m_occupied((position.white | position.black) & ~bit(from)), m_enemy(position.enemy()),
          m_next(tables().next)
    {}

    void man(int at, Bits captured, int taken)
    {
        bool extended = false;
        for (int d = 0; d < 4; ++d) {
            const int victim = m_next[std::size_t(at)][std::size_t(d)];
            if (victim < 0 || (m_enemy & ~captured & bit(victim)) == 0)
                continue;
            const int landing = m_next[std::size_t(victim)][std::size_t(d)];
            if (landing < 0 || (m_occupied & bit(landing)) != 0)
                continue;
            extended = true;
            man(landing, captured | bit(victim), taken + 1);
        }
        if (!extended && taken > 0)
            add(at, captured, taken);
    }

    void king(int at, Bits captured, int taken)
    {
        bool extended = false;
        for (int d = 0; d < 4; ++d) {
            int victim = m_next[std::size_t(at)][std::size_t(d)];
            while (victim >= 0 && (m_occupied & bit(victim)) == 0)
                victim = m_next[std::size_t(victim)][std::size_t(d)];
            if (victim < 0 || (m_enemy & ~captured & bit(victim)) == 0)
                continue;
            for (int landing = m_next[std::size_t(victim)][std::size_t(d)];
                 landing >= 0 && (m_occupied & bit(landing)) == 0;
                 landing = m_next[std::size_t(landing)][std::size_t(d)]) {
                extended = true;
                king(landing, captured | bit(victim), taken + 1);
            }
        }
        if (!extended && taken > 0)
            add(at, captured, taken);
    }

private:
    void add(int at, Bits captured, int taken)
    {
        if (taken < m_list.taken)
            return;
        if (taken > m_list.taken) {
            m_list.taken = taken;
            m_list.count = 0;
        }
        for (int i = 0; i < m_list.count; ++i) {
            const BitMove& other = m_list.moves[std::size_t(i)];
            if (other.from == m_from && other.to == at && other.captured == captured)
                return;
        }
        if (m_list.count < MoveList::Capacity)
            m_list.moves[std::size_t(m_list.count++)] = BitMove{m_from, std::uint8_t(at), captured};
    }

    MoveList& m_list;
    std::uint8_t m_from;
    Bits m_occupied;
    Bits m_enemy;
    const std::array<std::array<int, 4>, 64>& m_next;
};

int kindOf(const Position& position, int index)
{
    const int king = (position.kings & bit(index)) != 0 ? 1 : 0;
    return ((position.white & bit(index)) != 0 ? 0 : 2) + king;
}

} // namespace

int popCount(Bits set)
{
    return std::popcount(set);
}

std::uint64_t hashOf(const Position& position)
{
    std::uint64_t hash = position.toMove == Side::Black ? tables().blackToMove : 0;
    for (Bits rest = position.white | position.black; rest != 0; rest &= rest - 1) {
        const int index = std::countr_zero(rest);
        hash ^= tables().piece[std::size_t(kindOf(position, index))][std::size_t(index)];
    }
    return hash;
}

Position fromBoard(const Board& board, Side side)
{
    Position position;
    for (int square = 1; square <= 50; ++square) {
        const Bits b = bit(bitOf(square));
        const char code = board[std::size_t(square)];
        if (isPieceOf(code, Side::White))
            position.white |= b;
        else if (isPieceOf(code, Side::Black))
            position.black |= b;
        if (isKing(code))
            position.kings |= b;
    }
    position.toMove = side;
    position.hash = hashOf(position);
    return position;
}

Board toBoard(const Position& position)
{
    Board board{};
    board[0] = ' ';
    for (int square = 1; square <= 50; ++square) {
        const Bits b = bit(bitOf(square));
        const bool king = (position.kings & b) != 0;
        board[std::size_t(square)] = (position.white & b) != 0   ? (king ? 'W' : 'w')
                                     : (position.black & b) != 0 ? (king ? 'Z' : 'z')
                                                                 : '.';
    }
    return board;
}

bool hasCapture(const Position& position)
{
    const Bits empty = position.empty();
    const Bits enemy = position.enemy();
    const Bits own = position.own();
    const Bits men = own & ~position.kings;
    for (int d = 0; d < 4; ++d) {
        if ((shifted(shifted(men, Step[d]) & enemy, Step[d]) & empty) != 0)
            return true;
    }
    const auto& next = tables().next;
    for (Bits kings = own & position.kings; kings != 0; kings &= kings - 1) {
        const int from = std::countr_zero(kings);
        for (int d = 0; d < 4; ++d) {
            int at = next[std::size_t(from)][std::size_t(d)];
            while (at >= 0 && (empty & bit(at)) != 0)
                at = next[std::size_t(at)][std::size_t(d)];
            if (at < 0 || (enemy & bit(at)) == 0)
                continue;
            const int landing = next[std::size_t(at)][std::size_t(d)];
            if (landing >= 0 && (empty & bit(landing)) != 0)
                return true;
        }
    }
    return false;
}

void generate(const Position& position, MoveList& list)
{
    list.count = 0;
    list.taken = 0;
    const Bits own = position.own();
    if (hasCapture(position)) {
        for (Bits rest = own; rest != 0; rest &= rest - 1) {
            const int from = std::countr_zero(rest);
            CaptureWalk walk(position, list, from);
            if ((position.kings & bit(from)) != 0)
                walk.king(from, 0, 0);
            else
                walk.man(from, 0, 0);
        }
        return;
    }
    const Bits empty = position.empty();
    const Bits men = own & ~position.kings;
    const int firstStep = position.toMove == Side::White ? 0 : 2;
    for (int d = firstStep; d < firstStep + 2; ++d) {
        for (Bits targets = shifted(men, Step[d]) & empty; targets != 0; targets &= targets - 1) {
            const int to = std::countr_zero(targets);
            list.moves[std::size_t(list.count++)] =
                BitMove{std::uint8_t(to - Step[d]), std::uint8_t(to), 0};
        }
    }
    const auto& next = tables().next;
    for (Bits kings = own & position.kings; kings != 0; kings &= kings - 1) {
        const int from = std::countr_zero(kings);
        for (int d = 0; d < 4; ++d) {
            for (int to = next[std::size_t(from)][std::size_t(d)];
                 to >= 0 && (empty & bit(to)) != 0; to = next[std::size_t(to)][std::size_t(d)]) {
                if (list.count < MoveList::Capacity)
                    list.moves[std::size_t(list.count++)] =
                        BitMove{std::uint8_t(from), std::uint8_t(to), 0};
            }
        }
    }
}

Position apply(const Position& position, const BitMove& move)
{
    const auto& keys = tables().piece;
    Position after = position;
    const bool white = position.toMove == Side::White;
    const Bits from = bit(move.from), to = bit(move.to);
    const bool wasKing = (position.kings & from) != 0;
    const bool crowns = !wasKing && (to & (white ? WhiteCrown : BlackCrown)) != 0;
    const int ownKind = white ? 0 : 2;
    Bits& mine = white ? after.white : after.black;
    Bits& theirs = white ? after.black : after.white;
    mine = (mine & ~from) | to;
    after.hash ^= keys[std::size_t(ownKind + (wasKing ? 1 : 0))][move.from];
    after.hash ^= keys[std::size_t(ownKind + (wasKing || crowns ? 1 : 0))][move.to];
    for (Bits rest = move.captured; rest != 0; rest &= rest - 1) {
        const int index = std::countr_zero(rest);
        after.hash ^= keys[std::size_t(kindOf(position, index))][std::size_t(index)];
    }
    theirs &= ~move.captured;
    after.kings &= ~(move.captured | from);
    if (wasKing || crowns)
        after.kings |= to;
    after.toMove = opponent(position.toMove);
    after.hash ^= tables().blackToMove;
    return after;
}

} // namespace draughts::bits
