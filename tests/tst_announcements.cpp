// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told beside what the window shows: the server's lines as they come,
// what a position change means, a recalled command, and the board read square by square.
#include "board/boardview.h"
#include "board/positionchange.h"
#include "defs/wire.h"
#include "loopbackpeer.h"
#include "window/announcer.h"
#include "window/clientform.h"
#include "window/linekind.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// What reaches assistive technology: notifications shown (with their text) and focus changes.
QStringList shown;
QStringList focused;

void recordUpdate(QAccessibleEvent* event)
{
    QAccessibleInterface* target = event->accessibleInterface();
    if (target == nullptr)
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->type() == QAccessible::Announcement)
        shown.append(static_cast<QAccessibleAnnouncementEvent*>(event)->message());
#endif
    if (event->type() == QAccessible::ObjectShow && target->role() == QAccessible::Notification)
        shown.append(target->text(QAccessible::Name));
    else if (event->type() == QAccessible::Focus)
        focused.append(target->text(QAccessible::Name));
}

// A listening screen reader, for the length of a test: the accessibility events that would go
// to it are recorded.
struct Listening
{
    Listening()
    {
        shown.clear();
        focused.clear();
        Announcer::setListener(recordUpdate);
        BoardView::setAnnouncer(recordUpdate);
    }
    ~Listening()
    {
        BoardView::setAnnouncer(nullptr);
        Announcer::setListener(nullptr);
    }
};

// A shown window connected to a peer on 127.0.0.1.
struct Connected
{
    Connected()
    {
        form.PortEdit->setText(QString::number(peer.port()));
        form.ServerEdit->setText(u"127.0.0.1"_s);
        form.show();
        QApplication::setActiveWindow(&form);
        form.SendEdit->setText(u"NEW"_s);
        form.SendButton->click();
        ok = peer.accept();
    }
    LoopbackPeer peer;
    TClientForm form;
    bool ok = false;
};

QByteArray positionWith(std::initializer_list<std::pair<int, char>> squares)
{
    QByteArray position(StartingPosition);
    for (const auto& [square, code] : squares)
        position[square - 1] = code;
    return position;
}

// speech-dispatcher as the announcer meets it, on a socket of the test's own: it answers each
// command as speech-dispatcher does (or never, when mute), and notes how many announcements
// had been presented when each stop came.
struct SpeechServer
{
    explicit SpeechServer(bool mute = false) : mute(mute)
    {
        path = folder.filePath(u"speechd.sock"_s);
        listening = server.listen(path);
        qputenv("SPEECHD_ADDRESS", "unix_socket:" + path.toLocal8Bit());
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            QLocalSocket* client = server.nextPendingConnection();
            QObject::connect(client, &QLocalSocket::readyRead, [this, client] {
                while (client->canReadLine()) {
                    const QByteArray command = client->readLine().trimmed();
                    if (command == "CANCEL all")
                        stopsAt.append(shown.size());
                    if (!this->mute)
                        client->write(command.startsWith("SET") ? "208 OK CLIENT NAME SET\r\n"
                                                                : "213 OK CANCELED\r\n");
                }
            });
        });
    }
    ~SpeechServer() { qputenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock"); }
    bool mute;
    QTemporaryDir folder;
    QString path;
    QLocalServer server;
    bool listening = false;
    QList<qsizetype> stopsAt;
};

} // namespace

Q_DECLARE_METATYPE(LineKind)

class TestAnnouncements : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesArrivingTogetherAreSpokenTogether();
    void floodIsCutAndCounted();
    void gameLineIsHeardPastLongOutput();
    void keyPressEndsTheWaitAfterLongOutput();
    void wrappedListingEndsWithItsNewest_data();
    void wrappedListingEndsWithItsNewest();
    void gameStopsTheSpeechBeforeIt_data();
    void gameStopsTheSpeechBeforeIt();
    void gameWaitsForTheKeysEcho();
    void gameIsNotHeldUpBySpeechServer_data();
    void gameIsNotHeldUpBySpeechServer();
    void gameLinesComeFirst();
    void talkIsKeptToTheNewestAndCounted();
    void answerComesBeforeTalk();
    void movesBetweenPeopleAreSpokenShort();
    void lineKinds_data();
    void lineKinds();
    void refusedConnectionIsSpoken();
    void lostConnectionIsSpoken();
    void floodOfGameLinesKeepsTheNewest();
    void recalledCommandIsSpoken();
    void positionChangeIsDescribed_data();
    void positionChangeIsDescribed();
    void positionChangeSpokenOnlyWhenItSaysSomething();
    void boardIsReadByKeys();
    void boardSquareByNumberAndDiagonals();
    void enterOnTheBoardSendsAndStays();
    void focusedSquareShownOnlyWithTheFocus();
    void nothingIsKeptWithoutAListener();
};

void TestAnnouncements::linesArrivingTogetherAreSpokenTogether()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown, QStringList{u"Sent."_s});

    // One line after the other, in separate writes that come within the collecting time.
    QVERIFY(client.peer.send("You play 32-28.\r\n"));
    const QByteArray moved = positionWith({{32, '.'}, {28, 'w'}, {19, '.'}, {23, 'z'}});
    QVERIFY(
        client.peer.send(QByteArray("Black plays 19-23.\r\n") + PositionKeyword + moved + LineEnd));
    QTRY_COMPARE(shown.size(), 2);
    // The opponent's move first, then the confirmation of one's own.
    QCOMPARE(shown.last(), u"Black plays 19-23. You play 32-28."_s);
    // The position line itself is never read out, nor does a plain move add anything.
    QVERIFY(!shown.join(u'\n').contains(u"POSITION"_s));

    QVERIFY(client.peer.send("Illegal move 28-22: that piece cannot go there.\r\n"));
    QTRY_COMPARE(shown.size(), 3);
    QCOMPARE(shown.last(), u"Illegal move 28-22: that piece cannot go there."_s);
}

void TestAnnouncements::floodIsCutAndCounted()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);

    constexpr int lines = 200000;
    QByteArray flood;
    for (int line = 1; line <= lines; ++line)
        flood += "line " + QByteArray::number(line) + "\r\n";
    QVERIFY(client.peer.send(flood + "end\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(client.form.DisplayMemo->toPlainText().endsWith(u"end\n"_s), 20000);

    // However the flood's reads fall into collecting times, every line is either spoken or
    // counted as not read (a line cut at the end of an announcement may be both), and no
    // announcement is longer than the cut allows.
    client.form.announcer()->flush();
    const QStringList said = shown.mid(1);
    QVERIFY(!said.isEmpty());
    qsizetype accounted = 0;
    bool cut = false;
    const QRegularExpression spokenLine(u"line \\d+|end"_s);
    const QRegularExpression notRead(u" (\\d+) more lines? not read\\.$"_s);
    for (const QString& announcement : said) {
        QVERIFY2(announcement.size() <= Announcer::MaxChars + 40, qPrintable(announcement));
        accounted += announcement.count(spokenLine);
        if (const QRegularExpressionMatch match = notRead.match(announcement); match.hasMatch()) {
            accounted += match.captured(1).toLongLong();
            cut = true;
        }
    }
    QVERIFY2(said.first().startsWith(u"line 1. line 2. "_s), qPrintable(said.first()));
    QVERIFY(cut);
    QVERIFY2(accounted >= lines + 1 && accounted <= lines + 1 + said.size(),
             qPrintable(
                 u"%1 lines accounted for in %2 announcements"_s.arg(accounted).arg(said.size())));
}

// A long answer (HELP, MOVES late in a game) is cut; the move that follows it is heard at once.
void TestAnnouncements::gameLineIsHeardPastLongOutput()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    QByteArray help;
    for (int line = 1; line <= 30; ++line)
        help += "HELP line " + QByteArray::number(line) + ": what a command does, at length.\r\n";
    QVERIFY(client.peer.send(help));
    QTRY_COMPARE(shown.size(), 2);
    QVERIFY2(shown.last().endsWith(u"more lines not read."_s), qPrintable(shown.last()));

    QElapsedTimer sent;
    sent.start();
    QVERIFY(client.peer.send("Black plays 19-23.\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 1000);
    QVERIFY2(sent.elapsed() < 1000, qPrintable(QString::number(sent.elapsed())));
    QCOMPARE(shown.last(), u"Black plays 19-23."_s);
}

// A screen reader stops speaking at a key press: other text no longer waits for the cut
// announcement's speaking time.
void TestAnnouncements::keyPressEndsTheWaitAfterLongOutput()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    QByteArray flood;
    for (int line = 1; line <= 30; ++line)
        flood += "Record " + QByteArray::number(line) + ": alice against bob, 1-1, 43 moves.\r\n";
    QVERIFY(client.peer.send(flood));
    QTRY_COMPARE(shown.size(), 2);
    QVERIFY(client.peer.send("No game in progress: type NEW to start one.\r\n"));
    QTest::qWait(2 * Announcer::CollectMs); // what is being checked is that nothing comes
    QCOMPARE(shown.size(), 2);
    QTest::keyClick(client.form.SendEdit, Qt::Key_Shift);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 1000);
    QCOMPARE(shown.last(), u"No game in progress: type NEW to start one."_s);
}

// MOVES late in a game: the listing is cut between moves, and its last line, the newest moves, is
// read after the count of what is left out.
// Whatever text comes before it, and so wherever the cut falls.
void TestAnnouncements::wrappedListingEndsWithItsNewest_data()
{
    QTest::addColumn<int>("before");
    for (int before : {0, 3, 6, 9, 12, 15, 18})
        QTest::addRow("%d characters before", before) << before;
}

void TestAnnouncements::wrappedListingEndsWithItsNewest()
{
    QFETCH(int, before);
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    QByteArray moves = before > 0 ? QByteArray(before, 'a') + "\r\n" : QByteArray();
    moves += "Game 4, moves:";
    for (int move = 1; move <= 30; ++move) {
        moves += ' ' + QByteArray::number(move) + ". 31-27 18x22";
        if (move % 6 == 0)
            moves += "\r\n ";
    }
    QVERIFY(client.peer.send(moves + "\r\n"));
    QTRY_COMPARE(shown.size(), 2);
    const QString said = shown.last();
    QVERIFY2(said.contains(u"Game 4, moves: 1. 31-27 18x22"_s), qPrintable(said));
    QVERIFY2(said.contains(QRegularExpression(u"[0-9] more lines? not read\\. 25\\. 31-27"_s)),
             qPrintable(said));
    QVERIFY2(said.endsWith(u"30. 31-27 18x22"_s), qPrintable(said));
    // Every move read is whole, and every move number read has its move.
    const QRegularExpression cutMove(u"\\d+[-x](\\D|$)|(^| )\\d+\\.(?! \\d+[-x]\\d+)"_s);
    QVERIFY2(!cutMove.match(said).hasMatch(), qPrintable(said));
}

// A screen reader speaks every announcement to its end: the game's news stops what is still being
// said (the screen reader's speech server is told first), but not the game's own lines before it.
void TestAnnouncements::gameStopsTheSpeechBeforeIt_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<LineKind>("kind");
    // How many announcements had been presented at each stop: a game announcement stops the
    // speech before it is presented, unless it follows the game's own.
    QTest::addColumn<QList<qsizetype>>("stops");
    QStringList help;
    for (int line = 1; line <= 30; ++line)
        help.append(u"HELP line %1: what a command does, at length."_s.arg(line));
    const QList<qsizetype> once{1};
    QTest::newRow("a long answer") << help << LineKind::Text << once;
    QTest::newRow("a short answer")
        << QStringList{u"Clocks: 2:09 and 2:58."_s} << LineKind::Text << once;
    QTest::newRow("talk") << QStringList{u"carol says: look at that centre."_s,
                                         u"dave says: a fine move that was."_s}
                          << LineKind::Chat << once;
    QTest::newRow("the game") << QStringList{u"Game 1 starts: alice against bob."_s}
                              << LineKind::Game << QList<qsizetype>{0};
}

void TestAnnouncements::gameStopsTheSpeechBeforeIt()
{
    QFETCH(QStringList, before);
    QFETCH(LineKind, kind);
    QFETCH(QList<qsizetype>, stops);
    Listening listening;
    SpeechServer speech;
    QVERIFY(speech.listening);
    QWidget window;
    Announcer announcer(&window);
    for (const QString& line : before)
        announcer.say(line, kind);
    announcer.flush();
    QTRY_COMPARE(shown.size(), 1);

    announcer.say(u"bob plays 19-23; alice 2:09, bob 2:58."_s, LineKind::Game);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 1000);
    QCOMPARE(shown.last(), u"bob plays 19-23; alice 2:09, bob 2:58."_s);
    // Stopped before the move was presented, not after: a stop after it would cut the move.
    QCOMPARE(speech.stopsAt, stops);

    // The opponent's move comes before the confirmation of one's own, said with it.
    announcer.say(u"Played 32-28."_s, LineKind::Game);
    announcer.say(u"bob plays 28x17."_s, LineKind::Game);
    announcer.flush();
    QTRY_COMPARE(shown.size(), 3);
    QCOMPARE(shown.last(), u"bob plays 28x17. Played 32-28."_s);
}

// A key makes the screen reader say something (Enter: the command line read back), which a busy
// one begins late: the game waits for it to begin, so that the stop before the game cuts it.
void TestAnnouncements::gameWaitsForTheKeysEcho()
{
    Listening listening;
    SpeechServer speech;
    QVERIFY(speech.listening);
    QWidget window;
    Announcer announcer(&window);
    announcer.say(u"Sent."_s);
    announcer.flush();
    QTRY_COMPARE(shown.size(), 1);

    QTest::keyClick(&window, Qt::Key_Return);
    QElapsedTimer sinceKey;
    sinceKey.start();
    announcer.say(u"Black plays 19-23."_s, LineKind::Game);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 5000);
    QVERIFY2(sinceKey.elapsed() >= Announcer::KeyEchoMs * 9 / 10,
             qPrintable(u"presented %1 ms after the key"_s.arg(sinceKey.elapsed())));
    QCOMPARE(speech.stopsAt, QList<qsizetype>{1});

    // Keys pressed on and on, faster than the wait, do not hold it back for ever.
    QTimer typing;
    typing.callOnTimeout([&window] { QTest::keyClick(&window, Qt::Key_A); });
    typing.start(Announcer::KeyEchoMs / 5);
    announcer.say(u"Black plays 23-28."_s, LineKind::Game);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 5000);
}

// Where no speech server answers, the game is presented all the same, and soon.
void TestAnnouncements::gameIsNotHeldUpBySpeechServer_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("none runs") << false;
    QTest::newRow("one that never answers") << true;
}

void TestAnnouncements::gameIsNotHeldUpBySpeechServer()
{
    QFETCH(bool, running);
    Listening listening;
    std::optional<SpeechServer> speech;
    if (running) {
        speech.emplace(true);
        QVERIFY(speech->listening);
    }
    QWidget window;
    Announcer announcer(&window);
    announcer.say(u"HELP line 1: what a command does, at length."_s);
    announcer.flush();
    announcer.say(u"Connection lost. Send connects again."_s, LineKind::Game);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 2000);
    if (running)
        QCOMPARE(speech->stopsAt.size(), 1);
}

void TestAnnouncements::gameLinesComeFirst()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    QVERIFY(client.peer.send("carol says: nice opening\r\n"
                             "Players connected: 4\r\n"
                             "Game 1: bob plays 19-23; white (alice) to move.\r\n"));
    QTRY_COMPARE(shown.size(), 2);
    // The talk came while the answer to NEW was awaited: it follows on its own.
    QCOMPARE(shown.last(), u"bob plays 19-23. Players connected: 4"_s);
    QTRY_COMPARE(shown.size(), 3);
    QCOMPARE(shown.last(), u"carol says: nice opening"_s);
}

// Observers talking as fast as the server lets them: the newest few lines are read, the rest
// counted, and nothing more is read until that has been spoken.
void TestAnnouncements::talkIsKeptToTheNewestAndCounted()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    QByteArray talk;
    for (int line = 1; line <= 20; ++line)
        talk += "carol says: line " + QByteArray::number(line) + "\r\n";
    QVERIFY(client.peer.send(talk));
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown.last(), u"carol says: line 19. carol says: line 20. 18 chat lines not read."_s);

    QVERIFY(client.peer.send("dave says: one more\r\nGame 1: bob plays 19-23.\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 1000);
    QCOMPARE(shown.last(), u"Game 1: bob plays 19-23."_s); // not the wording spoken short
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 4, 10000);
    QCOMPARE(shown.last(), u"dave says: one more"_s);
}

// The answer to a command comes before talk that arrives while the server answers.
void TestAnnouncements::answerComesBeforeTalk()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    client.form.SendEdit->setText(u"32-28"_s);
    client.form.SendButton->click();
    QVERIFY(client.peer.send("carol says: hello\r\n"));
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown.last(), u"Sent."_s);
    QVERIFY(client.peer.send("You play 32-28.\r\nBlack plays 19-23.\r\n"));
    QTRY_COMPARE(shown.size(), 3);
    QCOMPARE(shown.last(), u"Black plays 19-23. You play 32-28."_s);
    QTRY_COMPARE(shown.size(), 4);
    QCOMPARE(shown.last(), u"carol says: hello"_s);
}

// Against a person: the player's own move is confirmed in two words, the opponent's comes short
// with the clock of the side to move first; the log keeps the server's wording.
void TestAnnouncements::movesBetweenPeopleAreSpokenShort()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    client.form.SendEdit->setText(u"31-26"_s);
    client.form.SendButton->click();
    QTRY_COMPARE(shown.size(), 2);
    const QByteArray own =
        "Game 1: alice plays 31-26; black (bob) to move. Clocks: white 2:09, black 3:00.";
    const QByteArray theirs =
        "Game 1: bob plays 19-23; white (alice) to move. Clocks: white 2:09, black 2:58.";
    QVERIFY(client.peer.send(own + "\r\n"));
    QTRY_COMPARE(shown.size(), 3);
    QCOMPARE(shown.last(), u"Played 31-26."_s);
    QVERIFY(client.peer.send(theirs + "\r\n"));
    QTRY_COMPARE(shown.size(), 4);
    QCOMPARE(shown.last(), u"bob plays 19-23; alice 2:09, bob 2:58."_s);
    QTRY_VERIFY(client.form.DisplayMemo->toPlainText().endsWith(
        QString::fromLatin1(own + '\n' + theirs + '\n')));
    // What a move costs to hear, in characters: before, the log's two lines; now these.
    qInfo("characters spoken a move: %lld before, %lld now", qint64(own.size() + theirs.size()),
          qint64(shown.at(2).size() + shown.at(3).size()));
}

void TestAnnouncements::lineKinds_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<LineKind>("kind");
    QTest::newRow("a move between people")
        << u"Game 3: bob plays 31-26; white (alice) to move. Clocks: white 2:09, black 3:00."_s
        << LineKind::Game;
    QTest::newRow("the computer's move")
        << u"Black plays 19-23. Clocks: white 4:59."_s << LineKind::Game;
    QTest::newRow("a game's end") << u"Game 1 is over: alice's time ran out, 0-2."_s
                                  << LineKind::Game;
    QTest::newRow("a draw offer")
        << u"bob offers a draw: type DRAW to accept, or move to decline."_s << LineKind::Game;
    QTest::newRow("HELP on draws")
        << u"DRAW offers a draw, or accepts the one offered; a move declines it."_s
        << LineKind::Text;
    QTest::newRow("a clock runs low") << u"Low time: 30 s left on your clock."_s << LineKind::Game;
    QTest::newRow("talk") << u"carol says: hi"_s << LineKind::Chat;
    QTest::newRow("a tell") << u"carol tells you: hi"_s << LineKind::Chat;
    QTest::newRow("an observer's talk") << u"carol (observer) says: hi"_s << LineKind::Chat;
    QTest::newRow("a tell held for the game's end")
        << u"During game 1, carol told you: well played"_s << LineKind::Chat;
    QTest::newRow("talk that reads like a move")
        << u"carol says: Game 1: bob plays 31-26"_s << LineKind::Chat;
    QTest::newRow("an answer") << u"Players connected: 4"_s << LineKind::Text;
    QTest::newRow("another server's line") << u"* plays well"_s << LineKind::Text;
}

void TestAnnouncements::lineKinds()
{
    QFETCH(QString, line);
    QFETCH(LineKind, kind);
    QCOMPARE(lineKind(line), kind);
}

void TestAnnouncements::refusedConnectionIsSpoken()
{
    Listening listening;
    TClientForm form;
    form.PortEdit->setText(QString::number(LoopbackPeer::unusedPort()));
    form.ServerEdit->setText(u"127.0.0.1"_s);
    form.show();
    form.SendEdit->setText(u"NEW"_s);
    form.SendButton->click();
    QTRY_COMPARE(shown.size(), 1);
    // Said as the log says it, with what it means; nothing claims the command went out.
    QCOMPARE(shown.first(), u"Can't connect, error #10061: connection refused; nothing listens "
                            "at that port on that server."_s);
    QCOMPARE(form.DisplayMemo->toPlainText(), u"Can't connect, error #10061\n"_s);
}

// Whether the server or the network ends it, or the user's own Disconnect: it is said within a
// second, and the log shows nothing of it.
void TestAnnouncements::lostConnectionIsSpoken()
{
    Listening listening;
    {
        SpeechServer speech;
        QVERIFY(speech.listening);
        Connected client;
        QVERIFY(client.ok);
        QTRY_COMPARE(shown.size(), 1);
        // Even the game's own news before it is not to hold it back.
        QVERIFY(client.peer.send("Low time: 30 seconds left on your clock in game 5.\r\n"));
        QTRY_COMPARE(shown.size(), 2);
        QElapsedTimer closed;
        closed.start();
        client.peer.reset();
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 1000);
        QVERIFY(closed.elapsed() < 1000);
        QCOMPARE(shown.last(), u"Connection lost. Send connects again."_s);
        // The log says nothing of it.
        QCOMPARE(client.form.DisplayMemo->toPlainText(),
                 u"Low time: 30 seconds left on your clock in game 5.\n"_s);
        QCOMPARE(speech.stopsAt.last(), 2);
    }
    shown.clear();
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    client.form.DisconnectButton->click();
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown.last(), u"Disconnected."_s);
}

void TestAnnouncements::recalledCommandIsSpoken()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    QTest::keyClick(client.form.SendEdit, Qt::Key_Up);
    QTRY_COMPARE(shown.size(), 2);
    QCOMPARE(shown.last(), u"NEW"_s);
}

void TestAnnouncements::positionChangeIsDescribed_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("said");
    const QByteArray start(StartingPosition);
    const QByteArray opened = positionWith({{32, '.'}, {28, 'w'}, {19, '.'}, {23, 'z'}});
    QTest::newRow("a plain move adds nothing")
        << start << positionWith({{32, '.'}, {28, 'w'}}) << QString();
    QTest::newRow("nothing changed") << start << start << QString();
    QTest::newRow("two pieces taken")
        << opened << positionWith({{32, '.'}, {28, '.'}, {19, 'w'}, {23, '.'}, {14, '.'}})
        << u"Black loses 14 and 23."_s;
    QTest::newRow("three pieces taken")
        << positionWith({{32, '.'}, {28, 'w'}, {22, 'z'}, {27, 'z'}})
        << positionWith({{32, '.'}, {28, '.'}, {22, '.'}, {27, '.'}, {12, '.'}, {26, 'w'}})
        << u"Black loses 12, 22 and 27."_s;
    QTest::newRow("a man crowned")
        << positionWith({{3, '.'}, {8, 'w'}}) << positionWith({{3, 'W'}, {8, '.'}})
        << u"White is crowned on 3."_s;
    QTest::newRow("both sides moved, one took")
        << opened << positionWith({{32, '.'}, {19, '.'}, {23, 'z'}, {17, '.'}, {28, 'z'}})
        << u"White loses 28."_s;
    QTest::newRow("a king only moves")
        << positionWith({{3, 'W'}}) << positionWith({{3, '.'}, {25, 'W'}}) << QString();
    QTest::newRow("no single move: every piece counted")
        << start << QByteArray(QByteArray(5, 'Z') + QByteArray(44, '.') + "W")
        << u"Board: 1 white king, 5 black kings."_s;
    QTest::newRow("moves taken back add nothing") << opened << start << QString();
    QTest::newRow("a new game after captures") << positionWith({{1, '.'}, {2, '.'}, {31, '.'}})
                                               << start << u"Board: 20 white men, 20 black men."_s;
}

void TestAnnouncements::positionChangeIsDescribed()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, said);
    QCOMPARE(describePositionChange(before, after), said);
}

void TestAnnouncements::positionChangeSpokenOnlyWhenItSaysSomething()
{
    Listening listening;
    TClientForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ShowPosition(StartingPosition); // the board shows it already
    form.ShowPosition(positionWith({{32, '.'}, {28, 'w'}}));
    form.announcer()->flush();
    QCOMPARE(shown, QStringList());

    form.ShowPosition(positionWith({{32, '.'}, {28, '.'}, {19, '.'}, {23, 'w'}}));
    form.announcer()->flush();
    QCOMPARE(shown, QStringList{u"Black loses 19."_s});
}

void TestAnnouncements::boardIsReadByKeys()
{
    Listening listening;
    TClientForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.SendEdit);

    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(focused.value(focused.size() - 1), u"1: black man"_s);
    QCOMPARE(QApplication::focusWidget(), form.Board);
    for (const auto& [key, name] : {std::pair{Qt::Key_Down, u"2: black man"_s},
                                    {Qt::Key_PageDown, u"7: black man"_s},
                                    {Qt::Key_End, u"50: white man"_s},
                                    {Qt::Key_Up, u"49: white man"_s},
                                    {Qt::Key_Home, u"1: black man"_s}}) {
        QTest::keyClick(form.Board, key);
        QCOMPARE(focused.last(), name);
    }
    QCOMPARE(
        QAccessible::queryAccessibleInterface(form.Board)->focusChild()->text(QAccessible::Name),
        u"1: black man"_s);
    QTest::keyClick(form.Board, Qt::Key_Up); // nothing before square 1
    QCOMPARE(focused.last(), u"1: black man"_s);

    // Escape goes back to the command line, its text selected; the board stays out of Tab.
    QTest::keyClick(form.Board, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), form.SendEdit);
    QCOMPARE(form.SendEdit->selectedText(), form.SendEdit->text());
    QCOMPARE(form.Board->focusPolicy(), Qt::NoFocus);
}

// A server may send anything: a flood of lines that read as moves is cut to the newest few.
void TestAnnouncements::floodOfGameLinesKeepsTheNewest()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QTRY_COMPARE(shown.size(), 1);
    QByteArray flood;
    for (int line = 1; line <= 100000; ++line)
        flood += "Black plays " + QByteArray::number(line) + ".\r\n";
    QVERIFY(client.peer.send(flood + "Black plays 19-23.\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(shown.last().endsWith(u"Black plays 19-23."_s) ||
                                 shown.last().contains(u"Black plays 19-23. "_s),
                             20000);
    qint64 accounted = 0;
    const QRegularExpression notRead(u"(\\d+) more lines? not read"_s);
    for (const QString& announcement : shown.mid(1)) {
        QVERIFY2(announcement.size() <= Announcer::MaxChars + 40, qPrintable(announcement));
        accounted += announcement.count(u"Black plays"_s);
        if (const QRegularExpressionMatch match = notRead.match(announcement); match.hasMatch())
            accounted += match.captured(1).toLongLong();
    }
    QCOMPARE(accounted, 100001);
}

void TestAnnouncements::boardSquareByNumberAndDiagonals()
{
    Listening listening;
    TClientForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(focused.value(focused.size() - 1), u"1: black man"_s);

    // Each key, and the square it reaches: digits make a number, letters step diagonally.
    for (const auto& [key, name] : {std::pair{Qt::Key_3, u"3: black man"_s},
                                    {Qt::Key_2, u"32: white man"_s},
                                    {Qt::Key_Q, u"27: empty"_s},
                                    {Qt::Key_W, u"22: empty"_s},
                                    {Qt::Key_A, u"27: empty"_s},
                                    {Qt::Key_S, u"32: white man"_s},
                                    {Qt::Key_5, u"5: black man"_s},
                                    {Qt::Key_W, u"5: black man"_s}, // the board's edge
                                    {Qt::Key_1, u"1: black man"_s}, // 51 is no square
                                    {Qt::Key_0, u"10: black man"_s}}) {
        QTest::keyClick(form.Board, key);
        QCOMPARE(focused.last(), name);
    }
    QAccessibleInterface* square = QAccessible::queryAccessibleInterface(form.Board)->focusChild();
    QCOMPARE(square->text(QAccessible::Description), u"row 2, column 9"_s);
    QCOMPARE(BoardView::placeText(46), u"row 10, column 1"_s);
}

void TestAnnouncements::enterOnTheBoardSendsAndStays()
{
    Listening listening;
    Connected client;
    QVERIFY(client.ok);
    QVERIFY(QTest::qWaitForWindowActive(&client.form));
    QTRY_VERIFY(client.peer.received().contains("NEW\r\n"));
    client.form.SendEdit->setText(u"BOARD"_s);
    QTest::keyClick(&client.form, Qt::Key_B, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), client.form.Board);
    QTest::keyClick(client.form.Board, Qt::Key_Return);
    QTRY_VERIFY(client.peer.received().contains("BOARD\r\n"));
    QCOMPARE(QApplication::focusWidget(), client.form.Board);
}

// A low-vision user sees which square has the focus; once the board loses it, its pixels are
// exactly what they were before.
void TestAnnouncements::focusedSquareShownOnlyWithTheFocus()
{
    Listening listening;
    TClientForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QImage before = form.Board->grab().toImage();
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    QTest::keyClick(form.Board, Qt::Key_3);
    QTest::keyClick(form.Board, Qt::Key_2);
    const QRect square = form.Board->toWidget(BoardView::squareRect(32));
    const QImage focusedImage = form.Board->grab().toImage();
    QCOMPARE(focusedImage.pixelColor(square.topLeft()), QColor(0, 255, 255));
    QCOMPARE(focusedImage.pixelColor(square.topLeft() + QPoint(1, 1)), QColor(0, 255, 255));
    QVERIFY(focusedImage.pixelColor(square.center()) != QColor(0, 255, 255));
    QTest::keyClick(form.Board, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), form.SendEdit);
    QCOMPARE(form.Board->grab().toImage(), before);
}

void TestAnnouncements::nothingIsKeptWithoutAListener()
{
    QVERIFY(!Announcer::isListening());
    Connected client;
    QVERIFY(client.ok);
    QSignalSpy announced(client.form.announcer(), &Announcer::announced);
    QVERIFY(client.peer.send("You play 32-28.\r\nend\r\n"));
    QTRY_VERIFY(client.form.DisplayMemo->toPlainText().endsWith(u"end\n"_s));
    client.form.announcer()->flush();
    QCOMPARE(announced.size(), 0);
}

QTEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
