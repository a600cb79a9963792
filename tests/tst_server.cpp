// SPDX-License-Identifier: GPL-3.0-or-later
// The demo game server: its sessions' replies, and the server over real loopback connections.
#include "boardwith.h"
#include "server/gameserver.h"
#include "server/gamesession.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using draughts::Board;

namespace {

QStringList toStringList(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list.append(QString::fromStdString(line));
    return list;
}

const QString startPosition = u"POSITIONzzzzzzzzzzzzzzzzzzzz..........wwwwwwwwwwwwwwwwwwww"_s;

// Runs the event loop, the server's included, until the condition holds or time is up.
template <typename Condition> bool waitFor(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000)
        QTest::qWait(5);
    return condition();
}

// A client of the server under test, on the same thread: waiting runs the server too.
class LineClient
{
public:
    explicit LineClient(quint16 port) { m_socket.connectToHost(u"127.0.0.1"_s, port); }

    bool waitConnected()
    {
        return waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next count lines, without their line ends; fewer when they do not come in time.
    QStringList lines(int count)
    {
        QStringList result;
        waitFor([&] {
            while (result.size() < count && m_socket.canReadLine()) {
                QByteArray line = m_socket.readLine();
                if (line.endsWith("\r\n"))
                    line.chop(2);
                result.append(QString::fromLatin1(line));
            }
            return result.size() == count;
        });
        return result;
    }
    bool waitClosed()
    {
        return waitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
    }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sessionReplies_data();
    void sessionReplies();
    void sessionPlaysBack();
    void greetingHelpAndNew();
    void legalMoveGetsReplyAndPositions();
    void twoClientsHaveSeparateGames();
    void overLongLineIsCutOff();
    void quitSaysGoodbyeAndCloses();
    void floodingClientIsDropped();
    void nonReadingClientIsDropped();
    void portTakenIsAClearError();

private:
    std::unique_ptr<GameServer> m_server;
};

void TestServer::init()
{
    m_server = std::make_unique<GameServer>();
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

void TestServer::cleanup()
{
    m_server.reset();
}

void TestServer::sessionReplies_data()
{
    QTest::addColumn<QString>("board"); // a position to play from; empty: none set
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("replies"); // to the last command

    const QString none;
    QTest::newRow("NEW in any case") << none << QStringList{u"new"_s}
                                     << QStringList{u"New game: you play white, white moves "
                                                    "first."_s,
                                                    startPosition};
    QTest::newRow("BOARD sends the position again, and where the pieces stand")
        << none << QStringList{u"NEW"_s, u"Board"_s}
        << QStringList{startPosition,
                       u"White men: 31-50. White kings: none. Black men: 1-20. Black kings: "
                       "none."_s};
    QTest::newRow("BOARD names kings and single squares")
        << u"zzzzzzzzzzzzzzzzzzz.Z.......W.wwwwwwwwwwwwwwwwww.w"_s << QStringList{u"BOARD"_s}
        << QStringList{u"POSITIONzzzzzzzzzzzzzzzzzzz.Z.......W.wwwwwwwwwwwwwwwwww.w"_s,
                       u"White men: 31-48, 50. White kings: 29. Black men: 1-19. Black kings: "
                       "21."_s};
    QTest::newRow("a move before any game")
        << none << QStringList{u"32-28"_s}
        << QStringList{u"No game in progress: type NEW to start one."_s};
    QTest::newRow("a square without a white piece")
        << none << QStringList{u"NEW"_s, u"21-17"_s}
        << QStringList{u"Illegal move 21-17: square 21 holds no white piece."_s};
    QTest::newRow("a piece that cannot go there")
        << none << QStringList{u"NEW"_s, u"MOVE 32-23"_s}
        << QStringList{u"Illegal move 32-23: that piece cannot go there."_s};
    QTest::newRow("a square off the board")
        << none << QStringList{u"NEW"_s, u"99-1"_s}
        << QStringList{u"There is no square 99: squares are numbered 1 to 50."_s};
    QTest::newRow("half a move") << none << QStringList{u"NEW"_s, u"32-"_s}
                                 << QStringList{u"Not a move: write it as 32-28, or as 28x19x10 "
                                                "for a capture."_s};
    QTest::newRow("capture is compulsory")
        << u"zzzzzzzzzz............z....w.....................ww"_s.left(50)
        << QStringList{u"28-22"_s}
        << QStringList{u"Illegal move 28-22: a capture is compulsory, for example 28x19."_s};
    QTest::newRow("the most pieces must be taken")
        << QString::fromStdString(draughts::positionString(
               boardWith({{28, 'w'}, {23, 'z'}, {47, 'w'}, {42, 'z'}, {33, 'z'}})))
        << QStringList{u"28x19"_s}
        << QStringList{u"Illegal move 28x19: you must take the most pieces (3), for example "
                       "47x38x29x18."_s};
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

void TestServer::sessionReplies()
{
    QFETCH(QString, board);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, replies);

    GameSession session(2);
    if (!board.isEmpty()) {
        const std::optional<Board> position = draughts::boardFromString(board.toStdString());
        QVERIFY(position);
        session.setBoard(*position);
    }
    QStringList last;
    for (const QString& command : commands)
        last = toStringList(session.handle(command.toStdString()));
    QCOMPARE(last, replies);
}

void TestServer::sessionPlaysBack()
{
    GameSession session;
    session.handle("NEW");
    const QStringList replies = toStringList(session.handle("32-28"));
    QCOMPARE(replies.size(), 4);
    QCOMPARE(replies[0], u"You play 32-28."_s);
    QCOMPARE(replies[1], u"POSITIONzzzzzzzzzzzzzzzzzzzz.......w..w.wwwwwwwwwwwwwwwwww"_s);
    QVERIFY(replies[2].startsWith(u"Black plays "_s));
    QVERIFY(replies[3].startsWith(u"POSITION"_s));
    QCOMPARE(replies[3].size(), 58);
    QCOMPARE(replies[3].count(u'z'), 20);
    QCOMPARE(replies[3].count(u'w'), 20);
    QVERIFY(session.isPlaying());
}

void TestServer::greetingHelpAndNew()
{
    LineClient client(m_server->port());
    QVERIFY(client.waitConnected());
    QCOMPARE(client.lines(2), toStringList(GameSession::greeting()));

    client.send("HELP\r\n");
    const QStringList help = client.lines(int(GameSession::help().size()));
    QCOMPARE(help, toStringList(GameSession::help()));
    QVERIFY(help.join(u'\n').contains(u"RESIGN"_s));
    // Readable in a proportional font: no columns lined up with spaces.
    for (const QString& line : help)
        QVERIFY2(!line.contains(u"  "_s), qPrintable(line));
    QVERIFY(help.join(u'\n').contains(u"numbered 1 to 50"_s));

    client.send("NEW\r\n");
    QCOMPARE(client.lines(2),
             (QStringList{u"New game: you play white, white moves first."_s, startPosition}));
}

void TestServer::legalMoveGetsReplyAndPositions()
{
    LineClient client(m_server->port());
    QVERIFY(client.waitConnected());
    client.lines(2);
    client.send("NEW\r\n");
    client.lines(2);

    client.send("32-28\r\n");
    const QStringList replies = client.lines(4);
    QCOMPARE(replies.size(), 4);
    QCOMPARE(replies[0], u"You play 32-28."_s);
    QVERIFY(replies[1].startsWith(u"POSITION"_s));
    QVERIFY(replies[2].startsWith(u"Black plays "_s));
    QVERIFY(replies[3].startsWith(u"POSITION"_s));

    client.send("32-28\r\n"); // the man has gone from 32
    QCOMPARE(client.lines(1),
             QStringList{u"Illegal move 32-28: square 32 holds no white piece."_s});
}

void TestServer::twoClientsHaveSeparateGames()
{
    LineClient first(m_server->port());
    LineClient second(m_server->port());
    QVERIFY(first.waitConnected());
    QVERIFY(second.waitConnected());
    first.lines(2);
    second.lines(2);
    QTRY_COMPARE(m_server->clientCount(), 2);

    first.send("NEW\r\n32-28\r\n");
    QCOMPARE(first.lines(6).size(), 6);
    second.send("NEW\r\nBOARD\r\n");
    QCOMPARE(second.lines(3).last(), startPosition);
    first.send("BOARD\r\n");
    QVERIFY(first.lines(1).value(0) != startPosition);
}

void TestServer::overLongLineIsCutOff()
{
    LineClient client(m_server->port());
    QVERIFY(client.waitConnected());
    client.lines(2);

    client.send(QByteArray(5000, 'x') + "\r\nNEW\r\n");
    const QStringList replies = client.lines(3);
    QCOMPARE(replies.value(0),
             u"Line too long: at most 512 characters; the rest of it is cut off."_s);
    QCOMPARE(replies.value(1), u"New game: you play white, white moves first."_s);
    QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);
}

void TestServer::quitSaysGoodbyeAndCloses()
{
    LineClient client(m_server->port());
    QVERIFY(client.waitConnected());
    client.lines(2);
    client.send("quit\r\n");
    QCOMPARE(client.lines(1), QStringList{u"Goodbye."_s});
    QVERIFY(client.waitClosed());
    QTRY_COMPARE(m_server->clientCount(), 0);
}

void TestServer::floodingClientIsDropped()
{
    LineClient flood(m_server->port());
    LineClient other(m_server->port());
    QVERIFY(flood.waitConnected());
    QVERIFY(other.waitConnected());
    flood.lines(2);
    other.lines(2);

    QByteArray lines;
    for (int i = 0; i < 1000; ++i)
        lines += "BOARD\r\n";
    flood.send(lines);
    QVERIFY(flood.waitClosed());

    other.send("NEW\r\n");
    QCOMPARE(other.lines(2).value(1), startPosition);
}

void TestServer::nonReadingClientIsDropped()
{
    m_server->setLimits(64 * 1024, 1'000'000);
    LineClient silent(m_server->port());
    silent.socket().setReadBufferSize(1024); // takes nothing more off the network
    LineClient other(m_server->port());
    QVERIFY(silent.waitConnected());
    QVERIFY(other.waitConnected());
    other.lines(2);

    // Asks for far more than the network holds, and reads none of it.
    QByteArray lines;
    for (int i = 0; i < 20000; ++i)
        lines += "HELP\r\n";
    silent.send(lines);
    QTRY_COMPARE(m_server->clientCount(), 1);

    other.send("NEW\r\n");
    QCOMPARE(other.lines(2).value(1), startPosition);
}

void TestServer::portTakenIsAClearError()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QProcess server;
    server.start(QStringLiteral(DRAVELIN_SERVER_PATH),
                 {u"--port"_s, QString::number(taken.serverPort())});
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(server.readAllStandardError());
    QVERIFY2(error.startsWith(
                 u"dravelin-server: cannot listen on 127.0.0.1:%1"_s.arg(taken.serverPort())),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
