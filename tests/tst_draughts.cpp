// SPDX-License-Identifier: GPL-3.0-or-later
// The demo server's rules engine: legal moves of positions, promotion, and its search.
#include "boardwith.h"
#include "server/rules/draughts.h"

#include <QTest>

#include <random>

using namespace draughts;

namespace {

QStringList notations(const std::vector<Move>& moves)
{
    QStringList list;
    for (const Move& move : moves)
        list.append(QString::fromStdString(move.notation()));
    list.sort();
    return list;
}

// "31-26 31-27": the moves named, sorted.
QStringList sorted(const char* spaced)
{
    QStringList list = QString::fromLatin1(spaced).split(u' ', Qt::SkipEmptyParts);
    list.sort();
    return list;
}

} // namespace

Q_DECLARE_METATYPE(draughts::Board)
Q_DECLARE_METATYPE(draughts::Side)

class TestDraughts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void legalMoves_data();
    void legalMoves();
    void applyMove_data();
    void applyMove();
    void searchLooksAtTheReply_data();
    void searchLooksAtTheReply();
    void searchPlaysLegalMovesThroughAGame();
    void noLegalMoveIsALoss();
    void reachablePositions_data();
    void reachablePositions();
    void searchStaysWithinItsBudget_data();
    void searchStaysWithinItsBudget();
};

namespace {

// Move sequences of the given length from the position: the published counts for the start
// of international draughts are 9, 81, 658, 4265, 27117 and 167140.
std::uint64_t perft(const Board& board, Side side, int depth)
{
    const std::vector<Move> moves = draughts::legalMoves(board, side);
    if (depth == 1)
        return moves.size();
    std::uint64_t count = 0;
    for (const Move& move : moves)
        count += perft(draughts::applyMove(board, move), opponent(side), depth - 1);
    return count;
}

int piecesOf(const Board& board, Side side)
{
    int count = 0;
    for (int square = 1; square <= 50; ++square)
        count += draughts::isPieceOf(board[std::size_t(square)], side) ? 1 : 0;
    return count;
}

} // namespace

void TestDraughts::legalMoves_data()
{
    QTest::addColumn<Board>("board");
    QTest::addColumn<Side>("side");
    QTest::addColumn<QStringList>("moves");

    QTest::newRow("opening moves of white")
        << startingBoard() << Side::White
        << sorted("31-26 31-27 32-27 32-28 33-28 33-29 34-29 34-30 35-30");
    QTest::newRow("opening moves of black")
        << startingBoard() << Side::Black
        << sorted("16-21 17-21 17-22 18-22 18-23 19-23 19-24 20-24 20-25");
    QTest::newRow("a man moves one square forward only")
        << boardWith({{28, 'w'}, {1, 'z'}}) << Side::White << sorted("28-22 28-23");
    QTest::newRow("a man on the edge has one way")
        << boardWith({{36, 'w'}, {1, 'z'}}) << Side::White << sorted("36-31");
    QTest::newRow("capture is compulsory")
        << boardWith({{28, 'w'}, {40, 'w'}, {23, 'z'}, {1, 'z'}}) << Side::White << sorted("28x19");
    QTest::newRow("a man captures backwards too")
        << boardWith({{28, 'w'}, {33, 'z'}}) << Side::White << sorted("28x39");
    QTest::newRow("a blocked landing square allows no capture")
        << boardWith({{28, 'w'}, {23, 'z'}, {19, 'z'}}) << Side::White << sorted("28-22");
    QTest::newRow("the sequence taking the most pieces must be played")
        << boardWith({{28, 'w'}, {23, 'z'}, {47, 'w'}, {42, 'z'}, {33, 'z'}}) << Side::White
        << sorted("47x38x29x18");
    QTest::newRow("sequences taking equally many are all legal")
        << boardWith({{28, 'w'}, {22, 'z'}, {23, 'z'}}) << Side::White << sorted("28x17 28x19");
    QTest::newRow("a king flies along open diagonals")
        << boardWith({{46, 'W'}, {5, 'z'}}) << Side::White
        << sorted("46-41 46-37 46-32 46-28 46-23 46-19 46-14 46-10");
    QTest::newRow("a black king flies too") << boardWith({{5, 'Z'}, {46, 'w'}}) << Side::Black
                                            << sorted("5-10 5-14 5-19 5-23 5-28 5-32 5-37 5-41");
    QTest::newRow("a king captures from afar and lands on any free square behind")
        << boardWith({{46, 'W'}, {28, 'z'}}) << Side::White
        << sorted("46x23 46x19 46x14 46x10 46x5");
    QTest::newRow("a king must land where the capture goes on")
        << boardWith({{46, 'W'}, {28, 'z'}, {13, 'z'}}) << Side::White << sorted("46x19x8 46x19x2");
    QTest::newRow("no piece is jumped twice")
        << boardWith({{37, 'w'}, {32, 'z'}}) << Side::White << sorted("37x28");
    QTest::newRow("a king jumps no piece twice")
        << boardWith({{46, 'W'}, {37, 'z'}}) << Side::White
        << sorted("46x32 46x28 46x23 46x19 46x14 46x10 46x5");
    QTest::newRow("passing the far row during a capture")
        << boardWith({{13, 'w'}, {9, 'z'}, {10, 'z'}}) << Side::White << sorted("13x4x15");
    QTest::newRow("a man with no way forward has no move")
        << boardWith({{45, 'z'}, {50, 'w'}}) << Side::Black << QStringList();
}

void TestDraughts::legalMoves()
{
    QFETCH(Board, board);
    QFETCH(Side, side);
    QFETCH(QStringList, moves);
    QCOMPARE(notations(draughts::legalMoves(board, side)), moves);
}

void TestDraughts::applyMove_data()
{
    QTest::addColumn<Board>("board");
    QTest::addColumn<Side>("side");
    QTest::addColumn<QString>("move");
    QTest::addColumn<Board>("after");

    QTest::newRow("a man ending on the far row is crowned")
        << boardWith({{7, 'w'}, {50, 'z'}}) << Side::White << QStringLiteral("7-1")
        << boardWith({{1, 'W'}, {50, 'z'}});
    QTest::newRow("a black man is crowned on row 46-50")
        << boardWith({{41, 'z'}, {1, 'w'}}) << Side::Black << QStringLiteral("41-46")
        << boardWith({{46, 'Z'}, {1, 'w'}});
    QTest::newRow("passing the far row does not crown")
        << boardWith({{13, 'w'}, {9, 'z'}, {10, 'z'}}) << Side::White << QStringLiteral("13x4x15")
        << boardWith({{15, 'w'}});
    QTest::newRow("captured pieces are removed at the end")
        << boardWith({{46, 'W'}, {28, 'z'}, {13, 'z'}, {50, 'z'}}) << Side::White
        << QStringLiteral("46x19x2") << boardWith({{2, 'W'}, {50, 'z'}});
}

void TestDraughts::applyMove()
{
    QFETCH(Board, board);
    QFETCH(Side, side);
    QFETCH(QString, move);
    QFETCH(Board, after);

    const std::vector<Move> moves = draughts::legalMoves(board, side);
    const auto found = std::find_if(moves.begin(), moves.end(), [&](const Move& m) {
        return QString::fromStdString(m.notation()) == move;
    });
    QVERIFY2(found != moves.end(), qPrintable(move));
    QCOMPARE(QString::fromStdString(positionString(draughts::applyMove(board, *found))),
             QString::fromStdString(positionString(after)));
}

void TestDraughts::searchLooksAtTheReply_data()
{
    QTest::addColumn<int>("depth");
    QTest::newRow("two plies") << 2;
    QTest::newRow("four plies") << 4;
}

void TestDraughts::searchLooksAtTheReply()
{
    // 12-17 comes first and advances as far as any other move, but white takes the man at
    // once (21x12); a search that looks at the reply plays something else.
    QFETCH(int, depth);
    const Board board = boardWith({{12, 'z'}, {20, 'z'}, {21, 'w'}, {50, 'w'}});
    QCOMPARE(notations(draughts::legalMoves(board, Side::Black)),
             sorted("12-17 12-18 20-24 20-25"));

    const std::optional<Move> chosen = chooseMove(board, Side::Black, depth);
    QVERIFY(chosen);
    QVERIFY(chosen->notation() != "12-17");
}

void TestDraughts::searchPlaysLegalMovesThroughAGame()
{
    std::mt19937 random(7);
    Board board = startingBoard();
    Side side = Side::White;
    for (int ply = 0; ply < 60; ++ply) {
        const std::vector<Move> moves = draughts::legalMoves(board, side);
        if (moves.empty())
            break;
        const Move move =
            side == Side::Black ? *chooseMove(board, side) : moves[random() % moves.size()];
        QVERIFY(std::find(moves.begin(), moves.end(), move) != moves.end());

        // What a move may do: the mover keeps every piece, the other side loses exactly the
        // pieces jumped, which were its own, and the piece lands on a square that was free.
        const Board after = draughts::applyMove(board, move);
        const char piece = board[std::size_t(move.from)];
        QVERIFY(draughts::isPieceOf(piece, side));
        QCOMPARE(piecesOf(after, side), piecesOf(board, side));
        QCOMPARE(piecesOf(after, opponent(side)),
                 piecesOf(board, opponent(side)) - int(move.captured.size()));
        for (int square : move.captured)
            QVERIFY(draughts::isPieceOf(board[std::size_t(square)], opponent(side)));
        QVERIFY(move.to() == move.from || board[std::size_t(move.to())] == '.');
        QVERIFY(draughts::isPieceOf(after[std::size_t(move.to())], side));
        if (move.to() != move.from)
            QCOMPARE(after[std::size_t(move.from)], '.');
        // A man that ends its move on the far row is crowned; a king stays a king.
        const bool farRow = side == Side::White ? move.to() <= 5 : move.to() >= 46;
        QCOMPARE(draughts::isKing(after[std::size_t(move.to())]),
                 draughts::isKing(piece) || farRow);
        board = after;
        side = opponent(side);
    }
}

void TestDraughts::noLegalMoveIsALoss()
{
    const Board blocked = boardWith({{45, 'z'}, {50, 'w'}});
    QVERIFY(!chooseMove(blocked, Side::Black));
    const Board noPieces = boardWith({{50, 'w'}});
    QVERIFY(!chooseMove(noPieces, Side::Black));
    QVERIFY(chooseMove(noPieces, Side::White));
}

void TestDraughts::reachablePositions_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<quint64>("count");
    const quint64 published[] = {9, 81, 658, 4265, 27117, 167140};
    for (int depth = 1; depth <= 6; ++depth)
        QTest::addRow("depth %d", depth) << depth << published[depth - 1];
}

void TestDraughts::reachablePositions()
{
    QFETCH(int, depth);
    QFETCH(quint64, count);
    QCOMPARE(quint64(perft(startingBoard(), Side::White, depth)), count);
}

void TestDraughts::searchStaysWithinItsBudget_data()
{
    QTest::addColumn<QByteArray>("position");
    QTest::addColumn<Side>("side");
    // Crowded boards full of mutual captures, where the forced capture tree has no end in
    // sight: without a bound they took seconds.
    QTest::newRow("kings and men everywhere, white to move")
        << QByteArray("ZZZZZwWWWWWWZZZZZZWWWWWWWw..wwwwwwZZZw..wwwwwwww..") << Side::White;
    QTest::newRow("the same, black to move")
        << QByteArray("ZZZZZwWWWWWWZZZZZZWWWWWWWw..wwwwwwZZZw..wwwwwwww..") << Side::Black;
    QTest::newRow("crossed men, white to move")
        << QByteArray("zzzzzwzwzwzwzwzwzwzwwzwzwzwzwzwzwzwzwzwzwwwwwzzzzz") << Side::White;
}

void TestDraughts::searchStaysWithinItsBudget()
{
    QFETCH(QByteArray, position);
    QFETCH(Side, side);
    const std::optional<Board> board = draughts::boardFromString(position.toStdString());
    QVERIFY(board);

    draughts::SearchLimits limits;
    limits.depth = 4;
    limits.maxNodes = 20'000;
    draughts::SearchStats stats;
    const std::optional<Move> move = chooseMove(*board, side, limits, &stats);

    const std::vector<Move> moves = draughts::legalMoves(*board, side);
    QCOMPARE(move.has_value(), !moves.empty());
    if (move)
        QVERIFY(std::find(moves.begin(), moves.end(), *move) != moves.end());
    // A node is a position whose moves the search generated; a little over the budget is the
    // root's own moves finishing their first look.
    QVERIFY2(stats.nodes <= limits.maxNodes + std::int64_t(moves.size()),
             qPrintable(QString::number(stats.nodes)));
    QVERIFY(stats.deepestQuiescence <= limits.quiescencePlies);
}

QTEST_APPLESS_MAIN(TestDraughts)
#include "tst_draughts.moc"
