// SPDX-License-Identifier: GPL-3.0-or-later
// The endgame tables: every position of two pieces agrees with a plain search to the end over
// the rules' own moves; positions of three pieces, and of four kings, agree with what their
// moves lead to; the cache reads back what it wrote and refuses a damaged file; the search plays a
// won ending out.
#include "boardwith.h"
#include "server/rules/endgame.h"
#include "server/rules/engine.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <random>
#include <unordered_map>

using namespace draughts;
using namespace draughts::bits;
using Result = EndgameValue::Result;
using namespace Qt::StringLiterals;

namespace {

const EndgameTables& tables()
{
    static const EndgameTables built = EndgameTables::generate(3);
    return built;
}

// Four kings, worked out from the tables above.
const EndgameTables& fourKings()
{
    static const EndgameTables built = EndgameTables::generate(4, 0, &tables());
    return built;
}

EndgameValue valueOf(const Board& board, Side side, const EndgameTables& in = tables())
{
    const Position position = fromBoard(board, side);
    if ((side == Side::White ? position.white : position.black) == 0)
        return {Result::Loss, 0};
    return *in.probe(position);
}

// A plain search over the rules' moves, remembering what it has worked out: can the side to
// move force a win within the plies, or is it lost within them whatever it does?
class PlainSearch
{
public:
    bool winsWithin(const Board& board, Side side, int plies)
    {
        if (plies <= 0)
            return false;
        const std::uint64_t key = keyOf(board, side, plies, true);
        if (const auto known = m_memo.find(key); known != m_memo.end())
            return known->second;
        bool wins = false;
        for (const Move& move : legalMoves(board, side)) {
            if (losesWithin(applyMove(board, move), opponent(side), plies - 1)) {
                wins = true;
                break;
            }
        }
        return m_memo[key] = wins;
    }

    bool losesWithin(const Board& board, Side side, int plies)
    {
        const std::vector<Move> moves = legalMoves(board, side);
        if (moves.empty())
            return true;
        if (plies <= 0)
            return false;
        const std::uint64_t key = keyOf(board, side, plies, false);
        if (const auto known = m_memo.find(key); known != m_memo.end())
            return known->second;
        bool loses = true;
        for (const Move& move : moves) {
            if (!winsWithin(applyMove(board, move), opponent(side), plies - 1)) {
                loses = false;
                break;
            }
        }
        return m_memo[key] = loses;
    }

private:
    static std::uint64_t keyOf(const Board& board, Side side, int plies, bool wins)
    {
        return hashOf(fromBoard(board, side)) * 131 + std::uint64_t(plies) * 2 + (wins ? 1 : 0);
    }

    std::unordered_map<std::uint64_t, bool> m_memo;
};

// Whether the value follows from the values of the positions the moves lead to.
QString inconsistency(const Board& board, Side side, const EndgameTables& in = tables())
{
    const EndgameValue value = valueOf(board, side, in);
    const std::vector<Move> moves = legalMoves(board, side);
    bool winAt = false, draw = false, loss = moves.empty() && value.plies == 0;
    int longest = 0;
    for (const Move& move : moves) {
        const EndgameValue child = valueOf(applyMove(board, move), opponent(side), in);
        if (child.result == Result::Loss && child.plies + 1 == value.plies)
            winAt = true;
        if (child.result == Result::Draw)
            draw = true;
        if (child.result == Result::Win)
            longest = std::max(longest, child.plies + 1);
        if (child.result == Result::Loss)
            loss = false, longest = 1 << 20;
    }
    bool ok = false;
    switch (value.result) {
    case Result::Win:
        ok = winAt;
        break;
    case Result::Loss:
        ok = moves.empty() ? loss : !draw && longest == value.plies;
        break;
    case Result::Draw:
        ok = draw && longest < (1 << 20);
        break;
    }
    return ok ? QString()
              : QStringLiteral("%1, %2 to move: %3 in %4")
                    .arg(QString::fromStdString(positionString(board)))
                    .arg(side == Side::White ? u"white"_s : u"black"_s)
                    .arg(int(value.result))
                    .arg(value.plies);
}

} // namespace

class TestEndgame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoPiecesAgreeWithPlainSearch_data();
    void twoPiecesAgreeWithPlainSearch();
    void threePiecesFollowFromTheirMoves();
    void fourKingsFollowFromTheirMoves();
    void cacheReadsBackAndRefusesDamage_data();
    void cacheReadsBackAndRefusesDamage();
    void searchPlaysAWonEndingOut();
};

void TestEndgame::twoPiecesAgreeWithPlainSearch_data()
{
    QTest::addColumn<char>("white");
    QTest::addColumn<char>("black");
    for (char white : {'w', 'W'})
        for (char black : {'z', 'Z'})
            QTest::addRow("%c against %c", white, black) << white << black;
}

void TestEndgame::twoPiecesAgreeWithPlainSearch()
{
    QFETCH(char, white);
    QFETCH(char, black);
    // Plain search looks for a draw a little beyond the tables' longest win of the material.
    int longest = 0;
    for (int w = 1; w <= 50; ++w)
        for (int b = 1; b <= 50; ++b)
            if (w != b && !(white == 'w' && w <= 5) && !(black == 'z' && b >= 46))
                for (Side side : {Side::White, Side::Black})
                    longest =
                        std::max(longest, valueOf(boardWith({{w, white}, {b, black}}), side).plies);
    const int DrawHorizon = longest + 2;
    qInfo("longest: %d plies", longest);
    PlainSearch plain;
    int decided = 0, drawn = 0;
    for (int w = 1; w <= 50; ++w) {
        for (int b = 1; b <= 50; ++b) {
            if (w == b || (white == 'w' && w <= 5) || (black == 'z' && b >= 46))
                continue;
            const Board board = boardWith({{w, white}, {b, black}});
            for (Side side : {Side::White, Side::Black}) {
                const EndgameValue value = valueOf(board, side);
                const QString where = QString::fromStdString(positionString(board)) +
                                      (side == Side::White ? u" white"_s : u" black"_s);
                switch (value.result) {
                case Result::Win:
                    QVERIFY2(value.plies <= DrawHorizon, qPrintable(where));
                    QVERIFY2(plain.winsWithin(board, side, value.plies), qPrintable(where));
                    ++decided;
                    break;
                case Result::Loss:
                    QVERIFY2(value.plies <= DrawHorizon, qPrintable(where));
                    QVERIFY2(plain.losesWithin(board, side, value.plies), qPrintable(where));
                    ++decided;
                    break;
                case Result::Draw:
                    QVERIFY2(!plain.winsWithin(board, side, DrawHorizon), qPrintable(where));
                    QVERIFY2(!plain.losesWithin(board, side, DrawHorizon), qPrintable(where));
                    ++drawn;
                    break;
                }
                const QString wrong = inconsistency(board, side);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            }
        }
    }
    qInfo("%d decided, %d drawn", decided, drawn);
    QVERIFY(decided + drawn > 3900);
}

void TestEndgame::threePiecesFollowFromTheirMoves()
{
    std::mt19937 random(3);
    const char codes[] = {'w', 'W', 'z', 'Z'};
    int checked = 0, decided = 0;
    while (checked < 20000) {
        Board board = boardWith({});
        int white = 0, black = 0;
        for (int i = 0; i < 3; ++i) {
            const int square = 1 + int(random() % 50);
            const char code = codes[random() % 4];
            if (board[std::size_t(square)] != '.' || (code == 'w' && square <= 5) ||
                (code == 'z' && square >= 46))
                continue;
            board[std::size_t(square)] = code;
            (isPieceOf(code, Side::White) ? white : black) += 1;
        }
        if (white == 0 || black == 0 || white + black != 3)
            continue;
        for (Side side : {Side::White, Side::Black}) {
            const QString wrong = inconsistency(board, side);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            decided += valueOf(board, side).result != Result::Draw ? 1 : 0;
        }
        ++checked;
    }
    QVERIFY(decided > 1000);
}

void TestEndgame::fourKingsFollowFromTheirMoves()
{
    // Three kings cannot catch a king that holds the long diagonal; off it, they can.
    QCOMPARE(valueOf(boardWith({{1, 'W'}, {2, 'W'}, {3, 'W'}, {28, 'Z'}}), Side::White, fourKings())
                 .result,
             Result::Draw);
    std::mt19937 random(5);
    int checked = 0, decided = 0, lostByTheLone = 0;
    while (checked < 20000) {
        Board board = boardWith({});
        const int whites = 1 + int(random() % 3);
        int placed = 0;
        for (; placed < 4; ++placed) {
            const int square = 1 + int(random() % 50);
            if (board[std::size_t(square)] != '.')
                break;
            board[std::size_t(square)] = placed < whites ? 'W' : 'Z';
        }
        if (placed != 4)
            continue;
        for (Side side : {Side::White, Side::Black}) {
            const QString wrong = inconsistency(board, side, fourKings());
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            const EndgameValue value = valueOf(board, side, fourKings());
            decided += value.result != Result::Draw ? 1 : 0;
            // Three kings against one win slowly, when they win by more than a quick capture.
            if (whites == 3 && side == Side::White && value.result == Result::Win &&
                value.plies > 9)
                ++lostByTheLone;
        }
        ++checked;
    }
    qInfo("%d decided, %d long wins of three kings", decided, lostByTheLone);
    QVERIFY(decided > 1000);
    QVERIFY(lostByTheLone > 0);
}

void TestEndgame::cacheReadsBackAndRefusesDamage_data()
{
    QTest::addColumn<int>("damage"); // 0 none, 1 a byte changed, 2 cut short, 3 missing
    QTest::newRow("as written") << 0;
    QTest::newRow("a byte changed") << 1;
    QTest::newRow("cut short") << 2;
    QTest::newRow("missing") << 3;
}

void TestEndgame::cacheReadsBackAndRefusesDamage()
{
    QFETCH(int, damage);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = folder.filePath(u"tables.bin"_s).toStdString();
    QVERIFY(tables().save(path));
    if (damage == 1 || damage == 2) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(0, std::ios::end);
        const auto size = std::streamoff(file.tellg());
        if (damage == 1) {
            file.seekp(size / 2);
            file.put('\x7f');
        } else {
            file.close();
            std::filesystem::resize_file(path, std::uintmax_t(size - 1));
        }
    } else if (damage == 3) {
        std::filesystem::remove(path);
    }
    const std::optional<EndgameTables> loaded = EndgameTables::load(path);
    QCOMPARE(loaded.has_value(), damage == 0);
    if (!loaded)
        return;
    std::mt19937 random(4);
    for (int i = 0; i < 2000; ++i) {
        const Board board = boardWith({{1 + int(random() % 25), 'W'},
                                       {26 + int(random() % 20), 'w'},
                                       {1 + int(random() % 45), 'z'}});
        const Position position = fromBoard(board, Side::Black);
        if (popCount(position.white | position.black) == 3)
            QCOMPARE(loaded->probe(position), tables().probe(position));
    }
}

void TestEndgame::searchPlaysAWonEndingOut()
{
    // A man against a man, white's longest win by the tables, played out by the engine against
    // the tables' best defence, ends in a win within the plies the tables promise.
    endgameTables(3); // the search's own copy, ready before it is needed
    Board start = boardWith({});
    EndgameValue promised;
    for (int w = 6; w <= 50; ++w) {
        for (int b = 1; b <= 45; ++b) {
            const Board board = boardWith({{w, 'w'}, {b, 'z'}});
            const EndgameValue value = w != b ? valueOf(board, Side::White) : EndgameValue{};
            if (value.result == Result::Win && value.plies > promised.plies)
                start = board, promised = value;
        }
    }
    QVERIFY(promised.plies > 10);
    Board board = start;
    Side side = Side::White;
    for (int ply = 0; ply <= promised.plies; ++ply) {
        const std::vector<Move> moves = legalMoves(board, side);
        if (moves.empty()) {
            QCOMPARE(side, Side::Black);
            return;
        }
        Move chosen = moves.front();
        if (side == Side::White) {
            EngineLimits limits = levelLimits(HighestLevel);
            limits.maxDepth = 3;
            chosen = *think(board, side, limits).move;
        } else {
            int longest = -1;
            for (const Move& move : moves) {
                const EndgameValue value = valueOf(applyMove(board, move), Side::White);
                if (value.plies > longest)
                    longest = value.plies, chosen = move;
            }
        }
        board = applyMove(board, chosen);
        side = opponent(side);
    }
    QFAIL("the win took longer than promised");
}

QTEST_APPLESS_MAIN(TestEndgame)
#include "tst_endgame.moc"
