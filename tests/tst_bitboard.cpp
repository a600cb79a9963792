// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's bitboard moves against the rules' own: the same moves in positions from random
// games (kings and long captures among them), the same positions after them, the hash kept up
// to date, and the same counts of positions reachable from the start.
#include "boardwith.h"
#include "server/rules/bitboard.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

using namespace draughts;
using namespace draughts::bits;

namespace {

using Key = std::tuple<int, int, Bits>; // from square, to square, squares taken

std::set<Key> rulesMoves(const Board& board, Side side)
{
    std::set<Key> keys;
    for (const Move& move : legalMoves(board, side)) {
        Bits taken = 0;
        for (int square : move.captured)
            taken |= bit(bitOf(square));
        keys.insert({move.from, move.to(), taken});
    }
    return keys;
}

std::uint64_t perft(const Position& position, int depth)
{
    MoveList list;
    generate(position, list);
    if (depth == 1)
        return std::uint64_t(list.count);
    std::uint64_t count = 0;
    for (int i = 0; i < list.count; ++i)
        count += perft(apply(position, list.moves[std::size_t(i)]), depth - 1);
    return count;
}

} // namespace

class TestBitboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void squaresAndBits();
    void sameMovesAsTheRules_data();
    void sameMovesAsTheRules();
    void reachablePositions_data();
    void reachablePositions();
};

void TestBitboard::squaresAndBits()
{
    for (int square = 1; square <= 50; ++square)
        QCOMPARE(squareOf(bitOf(square)), square);
    QCOMPARE(popCount(BoardMask), 50);
    const Board start = startingBoard();
    QCOMPARE(toBoard(fromBoard(start, Side::White)), start);
}

void TestBitboard::sameMovesAsTheRules_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<bool>("kings"); // men crowned at random on the way
    for (int seed = 1; seed <= 6; ++seed) {
        QTest::addRow("games from seed %d", seed) << seed << false;
        QTest::addRow("games with kings from seed %d", seed) << seed << true;
    }
}

void TestBitboard::sameMovesAsTheRules()
{
    QFETCH(int, seed);
    QFETCH(bool, kings);
    std::mt19937 random{unsigned(seed)};
    int positions = 0, captures = 0;
    for (int game = 0; game < 20; ++game) {
        Board board = startingBoard();
        Side side = Side::White;
        for (int ply = 0; ply < 150; ++ply) {
            if (kings && random() % 8 == 0) {
                const int square = 1 + int(random() % 50);
                if (board[std::size_t(square)] == 'w' || board[std::size_t(square)] == 'z')
                    board[std::size_t(square)] = char(board[std::size_t(square)] - 32);
            }
            const Position position = fromBoard(board, side);
            MoveList list;
            generate(position, list);
            std::set<Key> ours;
            for (int i = 0; i < list.count; ++i) {
                const BitMove& move = list.moves[std::size_t(i)];
                ours.insert({squareOf(move.from), squareOf(move.to), move.captured});
            }
            QCOMPARE(std::size_t(list.count), ours.size()); // each once
            const std::set<Key> expected = rulesMoves(board, side);
            QVERIFY2(ours == expected, positionString(board).c_str());
            QCOMPARE(hasCapture(position), list.taken > 0);
            ++positions;
            if (list.count == 0)
                break;
            captures += list.taken > 0 ? 1 : 0;

            const std::vector<Move> legal = legalMoves(board, side);
            const Move& chosen = legal[random() % legal.size()];
            const Board next = applyMove(board, chosen);
            Bits taken = 0;
            for (int square : chosen.captured)
                taken |= bit(bitOf(square));
            const auto match = std::find_if(
                list.moves.begin(), list.moves.begin() + list.count, [&](const BitMove& move) {
                    return squareOf(move.from) == chosen.from && squareOf(move.to) == chosen.to() &&
                           move.captured == taken;
                });
            QVERIFY(match != list.moves.begin() + list.count);
            const Position after = apply(position, *match);
            QCOMPARE(toBoard(after), next);
            QCOMPARE(after.hash, hashOf(after));
            board = next;
            side = opponent(side);
        }
    }
    QVERIFY(positions > 1000);
    QVERIFY(captures > 50);
}

void TestBitboard::reachablePositions_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<quint64>("count");
    const quint64 published[] = {9, 81, 658, 4265, 27117, 167140, 1049442};
    for (int depth = 1; depth <= 7; ++depth)
        QTest::addRow("depth %d", depth) << depth << published[depth - 1];
}

void TestBitboard::reachablePositions()
{
    QFETCH(int, depth);
    QFETCH(quint64, count);
    QCOMPARE(quint64(perft(fromBoard(startingBoard(), Side::White), depth)), count);
}

QTEST_APPLESS_MAIN(TestBitboard)
#include "tst_bitboard.moc"
