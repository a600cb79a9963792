// SPDX-License-Identifier: GPL-3.0-or-later
// One client's session with the game server, without a network: each command's replies and
// the event it reports for the server's log.
#include "boardwith.h"
#include "server/gamesession.h"
#include "sessionlines.h"

#include <QTest>

using namespace Qt::StringLiterals;
using draughts::Board;

// Checks a game session in memory by handing it command lines as text and comparing the reply
// lines, the log event and the close flag it returns. Two tests are driven by tables: one pins
// down the exact reply texts, the other the event and close flag. The remaining two cover the
// computer's answer to a move and the cleaning of echoed text. Each table row and each plain test
// builds its own session, so no game carries over from one case to the next.
class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its table by the _data suffix and runs the slot once per row, so
    // both names must change together.
    void sessionReplies_data();
    void sessionReplies();
    void sessionPlaysBack();
    void echoedTextHoldsNoControlCharacters();
    void eventsAndClosing_data();
    void eventsAndClosing();
};

// The column names and types here must match the QFETCH calls in sessionReplies(), as Qt looks
// them up by name at run time.
void TestSession::sessionReplies_data()
{
    QTest::addColumn<QString>("board"); // a position to play from; empty: none set
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("replies"); // to the last command

    const QString none;
    QTest::newRow("NEW in any case") << none << QStringList{u"new"_s}
                                     << QStringList{u"New game at level 4: you play white, white "
                                                    "moves first."_s,
                                                    startPosition};
    QTest::newRow("BOARD sends the position again, and where the pieces stand")
        << none << QStringList{u"NEW"_s, u"Board"_s}
        << QStringList{startPosition,
                       u"White men: 31-50. White kings: none. Black men: 1-20. Black kings: "
                       "none."_s,
                       u"Game 1, move 1: white (guest1) to move."_s};
    // The string holds one character per square, from square 1: Z is the 21st and W the 29th, so
    // the kings are on 21 and 29. The gap at 49 splits the white men into 31-48 and 50.
    QTest::newRow("BOARD names kings and single squares")
        << u"zzzzzzzzzzzzzzzzzzz.Z.......W.wwwwwwwwwwwwwwwwww.w"_s << QStringList{u"BOARD"_s}
        << QStringList{u"POSITIONzzzzzzzzzzzzzzzzzzz.Z.......W.wwwwwwwwwwwwwwwwww.w"_s,
                       u"White men: 31-48, 50. White kings: 29. Black men: 1-19. Black kings: "
                       "21."_s,
                       u"Game 1, move 1: white (guest1) to move."_s};
    QTest::newRow("a move before any game")
        << none << QStringList{u"32-28"_s}
        << QStringList{u"No game in progress: type NEW to start one."_s};
    QTest::newRow("a square without a white piece")
        << none << QStringList{u"NEW"_s, u"21-17"_s}
        << QStringList{u"Illegal move 21-17: square 21 holds no white piece."_s};
    // 23 is empty but two rows from 32, whose man can only step to 27 or 28. The MOVE prefix is
    // optional, as other rows send the bare squares.
    QTest::newRow("a piece that cannot go there")
        << none << QStringList{u"NEW"_s, u"MOVE 32-23"_s}
        << QStringList{u"Illegal move 32-23: that piece cannot go there."_s};
    QTest::newRow("a square off the board")
        << none << QStringList{u"NEW"_s, u"99-1"_s}
        << QStringList{u"There is no square 99: squares are numbered 1 to 50."_s};
    QTest::newRow("half a move") << none << QStringList{u"NEW"_s, u"32-"_s}
                                 << QStringList{u"Not a move: write it as 32-28, or as 28x19x10 "
                                                "for a capture."_s};
    // The man on 28 can jump 23 and land on 19, which rules out the otherwise valid step to 22.
    // left(50) limits the literal to one character per square.
    QTest::newRow("capture is compulsory")
        << u"zzzzzzzzzz............z....w.....................ww"_s.left(50)
        << QStringList{u"28-22"_s}
        << QStringList{u"Illegal move 28-22: a capture is compulsory, for example 28x19."_s};
    // 28x19 is a real capture but takes only 23. The man on 47 takes 42, 33 and 23 by way of 38,
    // 29 and 18, so three pieces beat one.
    QTest::newRow("the most pieces must be taken")
        << QString::fromStdString(draughts::positionString(
               boardWith({{28, 'w'}, {23, 'z'}, {47, 'w'}, {42, 'z'}, {33, 'z'}})))
        << QStringList{u"28x19"_s}
        << QStringList{u"Illegal move 28x19: you must take the most pieces (3), for example "
                       "47x38x29x18."_s};
    // The man on 45 stands at the board's edge, and its one forward square, 50, is occupied with
    // nothing beyond it to land on. Once white has played 32-28, black cannot move.
    QTest::newRow("black without a move loses")
        << QString::fromStdString(
               draughts::positionString(boardWith({{32, 'w'}, {50, 'w'}, {45, 'z'}})))
        << QStringList{u"32-28"_s}
        << QStringList{u"You play 32-28."_s,
                       u"POSITION"_s + QString::fromStdString(draughts::positionString(
                                           boardWith({{28, 'w'}, {50, 'w'}, {45, 'z'}}))),
                       u"Black has no move left: you win! Type NEW for another game."_s};
    QTest::newRow("resign") << none << QStringList{u"NEW"_s, u"resign"_s}
                            << QStringList{u"You resign: black wins. Type NEW for another "
                                           "game."_s};
    QTest::newRow("unknown command") << none << QStringList{u"FOO bar"_s}
                                     << QStringList{u"Not understood: FOO bar. Type HELP for "
                                                    "the commands."_s};
    QTest::newRow("empty line") << none << QStringList{QString()}
                                << QStringList{u"Not understood: an empty line. Type HELP for "
                                               "the commands."_s};
}

void TestSession::sessionReplies()
{
    QFETCH(QString, board);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, replies);

    GameSession session(2);
    if (!board.isEmpty()) {
        const std::optional<Board> position = draughts::boardFromString(board.toStdString());
        // QVERIFY leaves the test on failure, so the optional is dereferenced only when the string
        // was a valid position.
        QVERIFY(position);
        session.setBoard(*position);
    }
    // Overwritten on each pass: replies to the earlier commands, such as NEW, are not compared.
    QStringList last;
    for (const QString& command : commands)
        last = toStringList(session.handle(command.toStdString()).lines);
    QCOMPARE(last, replies);
}

void TestSession::sessionPlaysBack()
{
    GameSession session;
    session.handle("NEW");
    const QStringList replies = toStringList(session.handle("32-28").lines);
    QCOMPARE(replies.size(), 4);
    QCOMPARE(replies[0], u"You play 32-28."_s);
    QCOMPARE(replies[1], u"POSITIONzzzzzzzzzzzzzzzzzzzz.......w..w.wwwwwwwwwwwwwwwwww"_s);
    // Only the start is compared, so the test does not depend on which move black picks.
    QVERIFY(replies[2].startsWith(u"Black plays "_s));
    QVERIFY(replies[3].startsWith(u"POSITION"_s));
    // The word POSITION takes 8 characters and the board 50.
    QCOMPARE(replies[3].size(), 58);
    // No capture is possible this early, so whatever black plays, both sides still have 20 men.
    QCOMPARE(replies[3].count(u'z'), 20);
    QCOMPARE(replies[3].count(u'w'), 20);
    QVERIFY(session.isPlaying());
}

void TestSession::echoedTextHoldsNoControlCharacters()
{
    // A command's text comes back in the reply: a CR, LF or other control character in it would
    // reach the client as such.
    GameSession session;
    // The four control characters, DEL (0x7f) included, each become one question mark, and the CR
    // and LF do not split the reply into more lines.
    const Reply reply = session.handle("ab\rcd\nef\x01\x7f");
    QCOMPARE(reply.lines.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(reply.lines.front()),
             u"Not understood: ab?cd?ef??. Type HELP for the commands."_s);
}

void TestSession::eventsAndClosing_data()
{
    QTest::addColumn<QStringList>("commands");
    // An empty string means the command reports no event.
    QTest::addColumn<QString>("event"); // of the last command
    QTest::addColumn<bool>("close");
    QTest::newRow("NEW starts a game") << QStringList{u"NEW"_s} << u"new game"_s << false;
    QTest::newRow("HELP changes nothing") << QStringList{u"HELP"_s} << QString() << false;
    QTest::newRow("an illegal move changes nothing")
        << QStringList{u"NEW"_s, u"32-23"_s} << QString() << false;
    QTest::newRow("RESIGN") << QStringList{u"NEW"_s, u"RESIGN"_s} << u"white resigns"_s << false;
    QTest::newRow("QUIT closes") << QStringList{u"quit"_s} << QString() << true;
}

void TestSession::eventsAndClosing()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, event);
    QFETCH(bool, close);
    GameSession session;
    Reply reply;
    for (const QString& command : commands)
        reply = session.handle(command.toStdString());
    QCOMPARE(QString::fromStdString(reply.event), event);
    QCOMPARE(reply.close, close);
    // Holds for every row, QUIT included: the client gets at least one line even when the session
    // closes.
    QVERIFY(!reply.lines.empty());
}

// Runs the tests without creating a QCoreApplication, so nothing here may rely on an event loop.
QTEST_APPLESS_MAIN(TestSession)
#include "tst_session.moc"
