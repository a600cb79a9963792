// SPDX-License-Identifier: GPL-3.0-or-later
// DXP on its own: messages read and written field by field, framing by NUL over any split,
// untrusted text refused with a reason, and captures mapped between the set of pieces taken
// and our notation of every square landed on.
#include "server/dxp/framer.h"
#include "server/dxp/message.h"
#include "server/dxp/movemap.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using draughts::Side;

Q_DECLARE_METATYPE(dxp::Message)

namespace {

// "W37 z7 z13": the pieces on an otherwise empty board.
draughts::Board boardOf(const QString& pieces)
{
    draughts::Board board{};
    board.fill('.');
    for (const QString& piece : pieces.split(u' ', Qt::SkipEmptyParts))
        board[std::size_t(piece.mid(1).toInt())] = piece.at(0).toLatin1();
    return board;
}

std::vector<int> sorted(std::vector<int> squares)
{
    std::sort(squares.begin(), squares.end());
    return squares;
}

} // namespace

class TestDxp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messagesReadAndWriteExactly_data();
    void messagesReadAndWriteExactly();
    void untrustedTextIsRefused_data();
    void untrustedTextIsRefused();
    void writingKeepsFieldsInTheirWidth();
    void framingSurvivesAnySplit_data();
    void framingSurvivesAnySplit();
    void overlongMessageStopsFraming();
    void capturesMapBothWays_data();
    void capturesMapBothWays();
    void wrongMovesAreRefused_data();
    void wrongMovesAreRefused();
    void samePiecesAlongOneLineGiveOnePosition();
};

void TestDxp::messagesReadAndWriteExactly_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<dxp::Message>("message");

    const QByteArray name32 = "Kingsrow" + QByteArray(24, ' ');
    QTest::newRow("game request, standard start")
        << "R01" + name32 + "Z010075A"
        << dxp::Message(
               dxp::GameRequest{"Kingsrow", Side::Black, 10, 75, std::nullopt, Side::White});
    draughts::Board position = boardOf(u"w31 W50 z1 Z6"_s);
    position[0] = '.';
    QTest::newRow("game request, own position, black to move")
        << "R01" + name32 + "W001000BZ" + QByteArray("zeeeeZ") + QByteArray(24, 'e') + "w" +
               QByteArray(18, 'e') + "W"
        << dxp::Message(dxp::GameRequest{"Kingsrow", Side::White, 1, 0, position, Side::Black});
    QTest::newRow("game accept") << "A" + QByteArray("Scan") + QByteArray(28, ' ') + "0"
                                 << dxp::Message(dxp::GameAccept{"Scan", 0});
    QTest::newRow("game declined")
        << "A" + QByteArray(32, ' ') + "2" << dxp::Message(dxp::GameAccept{"", 2});
    QTest::newRow("plain move") << QByteArray("M0012322800")
                                << dxp::Message(dxp::Move{12, 32, 28, {}});
    QTest::newRow("capture of five") << QByteArray("M9999373505") + "0713212840"
                                     << dxp::Message(dxp::Move{9999, 37, 35, {7, 13, 21, 28, 40}});
    QTest::newRow("game end") << QByteArray("E21") << dxp::Message(dxp::GameEnd{2, 1});
    QTest::newRow("chat") << QByteArray("Cgood luck") << dxp::Message(dxp::Chat{"good luck"});
    QTest::newRow("empty chat") << QByteArray("C") << dxp::Message(dxp::Chat{""});
    QTest::newRow("back request") << QByteArray("B012Z")
                                  << dxp::Message(dxp::BackRequest{12, Side::Black});
    QTest::newRow("back answer") << QByteArray("K1") << dxp::Message(dxp::BackAnswer{1});
}

void TestDxp::messagesReadAndWriteExactly()
{
    QFETCH(QByteArray, text);
    QFETCH(dxp::Message, message);
    const auto parsed = dxp::parse(text.toStdString());
    const auto* error = std::get_if<std::string>(&parsed);
    QVERIFY2(error == nullptr, error ? error->c_str() : "");
    QVERIFY(std::get<dxp::Message>(parsed) == message);
    QCOMPARE(QByteArray::fromStdString(dxp::format(message)), text);
}

void TestDxp::untrustedTextIsRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray name32(32, 'x');
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("unknown kind") << QByteArray("Q123");
    QTest::newRow("request of version 02") << "R02" + name32 + "Z010075A";
    QTest::newRow("request, colour X") << "R01" + name32 + "X010075A";
    QTest::newRow("request, minutes not digits") << "R01" + name32 + "Z0a0075A";
    QTest::newRow("request, position C") << "R01" + name32 + "Z010075C";
    QTest::newRow("request, position cut short")
        << "R01" + name32 + "Z010075BW" + QByteArray(49, 'e');
    QTest::newRow("request, square code q")
        << "R01" + name32 + "Z010075BW" + QByteArray(49, 'e') + "q";
    QTest::newRow("request, name cut short") << QByteArray("R01Scan");
    QTest::newRow("request with bytes after") << "R01" + name32 + "Z010075A!";
    QTest::newRow("accept, code missing") << "A" + name32;
    QTest::newRow("move, square 51") << QByteArray("M0000515600");
    QTest::newRow("move, square 0") << QByteArray("M0000002800");
    QTest::newRow("move, more captures named than given") << QByteArray("M0000322803") + "2733";
    QTest::newRow("move, 21 captures") << "M0000010221" + QByteArray("01").repeated(21);
    QTest::newRow("move, a piece taken twice") << QByteArray("M0000464902") + "2323";
    QTest::newRow("move, sign in time") << QByteArray("M-001322800");
    QTest::newRow("move with bytes after") << QByteArray("M00003228000");
    QTest::newRow("end, one digit") << QByteArray("E2");
    QTest::newRow("back request, colour B") << QByteArray("B012B");
    QTest::newRow("back answer, letter") << QByteArray("Ky");
}

void TestDxp::untrustedTextIsRefused()
{
    QFETCH(QByteArray, text);
    const auto parsed = dxp::parse(text.toStdString());
    QVERIFY(std::holds_alternative<std::string>(parsed));
    QVERIFY(!std::get<std::string>(parsed).empty());
}

void TestDxp::writingKeepsFieldsInTheirWidth()
{
    // A name too long is cut, control bytes shown as '?', numbers clamped, chat cut.
    const std::string request = dxp::format(dxp::GameRequest{
        std::string(40, 'n') + "\n", Side::White, 1234, -5, std::nullopt, Side::White});
    QCOMPARE(QByteArray::fromStdString(request), "R01" + QByteArray(32, 'n') + "W999000A");
    QCOMPARE(dxp::format(dxp::Chat{"a\tb" + std::string(200, 'c')}).size(), 1 + dxp::MaxChatLength);
    QCOMPARE(dxp::format(dxp::Chat{"a\tb"}), std::string("Ca?b"));
}

void TestDxp::framingSurvivesAnySplit_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("two messages in one read")
        << QList<QByteArray>{QByteArray("M0012322800\0E00\0", 16)}
        << QStringList{u"M0012322800"_s, u"E00"_s};
    QTest::newRow("one message over three reads")
        << QList<QByteArray>{"M00", "1232", QByteArray("2800\0", 5)}
        << QStringList{u"M0012322800"_s};
    QTest::newRow("NUL alone in the next read")
        << QList<QByteArray>{"K0", QByteArray("\0", 1)} << QStringList{u"K0"_s};
    QTest::newRow("empty messages kept")
        << QList<QByteArray>{QByteArray("\0\0", 2)} << QStringList{QString(), QString()};
    QTest::newRow("unfinished message is held")
        << QList<QByteArray>{QByteArray("E00\0E1", 6)} << QStringList{u"E00"_s};
}

void TestDxp::framingSurvivesAnySplit()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, messages);
    dxp::Framer framer;
    QStringList framed;
    for (const QByteArray& read : reads)
        for (const std::string& message : framer.feed(read.toStdString()))
            framed.append(QString::fromStdString(message));
    QCOMPARE(framed, messages);
    QVERIFY(!framer.overflowed());
}

void TestDxp::overlongMessageStopsFraming()
{
    dxp::Framer framer;
    QVERIFY(framer.feed(std::string(dxp::Framer::MaxMessageLength, 'C')).empty());
    QVERIFY(!framer.overflowed());
    QVERIFY(framer.feed(std::string("C") + '\0' + "E00" + '\0').empty());
    QVERIFY(framer.overflowed());
    QVERIFY(framer.feed(std::string("E00") + '\0').empty());
}

void TestDxp::capturesMapBothWays_data()
{
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<bool>("white");
    QTest::addColumn<QByteArray>("dxpMove");
    QTest::addColumn<QString>("ours");

    QTest::newRow("plain move") << u"w32 z19"_s << true << QByteArray("M0000322800") << u"32-28"_s;
    QTest::newRow("man takes one")
        << u"w32 z27"_s << true << QByteArray("M0000322101") + "27" << u"32x21"_s;
    QTest::newRow("man takes two, turning")
        << u"w32 z27 z18 z28"_s << true << QByteArray("M0000321202") + "1828" << u"32x23x12"_s;
    QTest::newRow("king takes five in three directions, captures listed in any order")
        << u"W37 z7 z13 z21 z28 z40"_s << true << QByteArray("M0000373505") + "4021130728"
        << u"37x19x2x16x49x35"_s;
    QTest::newRow("king takes four round the board")
        << u"z1 z2 z14 z18 W25 z32 z40 z45"_s << true << QByteArray("M0000253504") + "14183240"
        << u"25x9x27x49x35"_s;
    QTest::newRow("black king takes five, mirrored")
        << u"Z14 w44 w38 w30 w23 w11"_s << false << QByteArray("M0000141605") + "1123303844"
        << u"14x32x49x35x2x16"_s;
    QTest::newRow("black man takes two, turning")
        << u"z3 w8 w9 w19"_s << false << QByteArray("M0000032302") + "1909" << u"3x14x23"_s;
}

void TestDxp::capturesMapBothWays()
{
    QFETCH(QString, pieces);
    QFETCH(bool, white);
    QFETCH(QByteArray, dxpMove);
    QFETCH(QString, ours);
    const draughts::Board board = boardOf(pieces);
    const Side side = white ? Side::White : Side::Black;

    const auto parsed = dxp::parse(dxpMove.toStdString());
    QVERIFY(std::holds_alternative<dxp::Message>(parsed));
    const dxp::Move sent = std::get<dxp::Move>(std::get<dxp::Message>(parsed));
    const auto mapped = dxp::fromDxp(board, side, sent);
    const auto* error = std::get_if<std::string>(&mapped);
    QVERIFY2(error == nullptr, error ? error->c_str() : "");
    const draughts::Move move = std::get<draughts::Move>(mapped);
    QCOMPARE(QString::fromStdString(move.notation()), ours);

    // And back: the same squares, the same pieces, in the order they are jumped.
    const dxp::Move back = dxp::toDxp(move, 7);
    QCOMPARE(back.from, sent.from);
    QCOMPARE(back.to, sent.to);
    QCOMPARE(back.seconds, 7);
    QCOMPARE(sorted(back.captured), sorted(sent.captured));
    QCOMPARE(back.captured, move.captured);
}

void TestDxp::wrongMovesAreRefused_data()
{
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<QByteArray>("dxpMove");
    QTest::addColumn<QString>("reason");
    QTest::newRow("from an empty square")
        << u"w32 z19"_s << QByteArray("M0000312700") << u"holds no white piece"_s;
    QTest::newRow("from the opponent's piece")
        << u"w32 z19"_s << QByteArray("M0000192300") << u"holds no white piece"_s;
    QTest::newRow("plain move when a capture is due")
        << u"w32 z27 w40"_s << QByteArray("M0000403400") << u"the most pieces must be taken"_s;
    QTest::newRow("one piece where two must be taken")
        << u"w32 z27 z18 z28"_s << QByteArray("M0000322101") + "27"
        << u"the most pieces must be taken"_s;
    QTest::newRow("right pieces, wrong square")
        << u"W37 z7 z13 z21 z28 z40"_s << QByteArray("M0000374905") + "0713212840"
        << u"not a legal move"_s;
    QTest::newRow("right square, a piece swapped")
        << u"W37 z7 z13 z21 z28 z40 z41"_s << QByteArray("M0000373505") + "0713212841"
        << u"not a legal move"_s;
    QTest::newRow("a man moving backwards")
        << u"w32 z1"_s << QByteArray("M0000323700") << u"not a legal move"_s;
    QTest::newRow("no move left") << u"w46 z41 z37"_s << QByteArray("M0000464100")
                                  << u"no legal move left"_s;
}

void TestDxp::wrongMovesAreRefused()
{
    QFETCH(QString, pieces);
    QFETCH(QByteArray, dxpMove);
    QFETCH(QString, reason);
    const auto parsed = dxp::parse(dxpMove.toStdString());
    QVERIFY(std::holds_alternative<dxp::Message>(parsed));
    const auto mapped = dxp::fromDxp(boardOf(pieces), Side::White,
                                     std::get<dxp::Move>(std::get<dxp::Message>(parsed)));
    QVERIFY(std::holds_alternative<std::string>(mapped));
    const QString why = QString::fromStdString(std::get<std::string>(mapped));
    QVERIFY2(why.contains(reason), qPrintable(why));
}

void TestDxp::samePiecesAlongOneLineGiveOnePosition()
{
    // The king may land on 37, 32 or 28 before it turns: three ways in our notation, one in
    // DXP's; every one of them leaves the same position, which is what counts.
    const draughts::Board board = boardOf(u"W46 z41 z23 z18 z10 z30 z44"_s);
    const auto mapped = dxp::fromDxp(board, Side::White, {0, 46, 49, {23, 30, 41, 44}});
    QVERIFY(std::holds_alternative<draughts::Move>(mapped));
    const draughts::Move move = std::get<draughts::Move>(mapped);
    int ways = 0;
    for (const draughts::Move& legal : draughts::legalMoves(board, Side::White)) {
        if (legal.from == 46 && legal.to() == 49) {
            ++ways;
            QCOMPARE(draughts::applyMove(board, legal), draughts::applyMove(board, move));
        }
    }
    QCOMPARE(ways, 3);
}

QTEST_GUILESS_MAIN(TestDxp)
#include "tst_dxp.moc"
