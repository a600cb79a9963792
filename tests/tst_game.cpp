// SPDX-License-Identifier: GPL-3.0-or-later
// One game on its own, without a lobby or a network: moves played in turn, the clock charged,
// draw offers, and whether it is over and why.
#include "boardwith.h"
#include "server/lobby/game.h"
#include "server/lobby/movecheck.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using draughts::Side;
using lobby::Ending;
using lobby::Game;

namespace {

QString endingText(const std::optional<Ending>& ending)
{
    if (!ending)
        return u"going on"_s;
    static const char* const reasons[] = {"no move left", "no pieces left", "draw rule",
                                          "agreement",    "resignation",    "time out",
                                          "not back"};
    return QString::fromLatin1(reasons[int(ending->reason)]) + u", "_s +
           QString::fromLatin1(ending->result());
}

} // namespace

class TestGame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playsAndEnds_data();
    void playsAndEnds();
};

void TestGame::playsAndEnds_data()
{
    QTest::addColumn<QString>("position"); // white to move; empty: the start
    QTest::addColumn<int>("minutes");      // each side's clock; 0: none
    // Moves as written, "wait 10" (seconds pass), "offer white", "resign black".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("plies");
    QTest::addColumn<QString>("toMove");
    QTest::addColumn<QString>("ending");

    const auto position = [](std::initializer_list<std::pair<int, char>> pieces) {
        return QString::fromStdString(draughts::positionString(boardWith(pieces)));
    };
    QTest::newRow("moves pass the turn")
        << QString() << 0 << QStringList{u"32-28"_s, u"19-23"_s, u"28x19"_s} << 3 << u"black"_s
        << u"going on"_s;
    QTest::newRow("a side that cannot move loses")
        << position({{32, 'w'}, {50, 'w'}, {45, 'z'}}) << 0 << QStringList{u"32-28"_s} << 1
        << u"black"_s << u"no move left, 2-0"_s;
    QTest::newRow("a side with no pieces loses")
        << position({{32, 'w'}, {27, 'z'}}) << 0 << QStringList{u"32x21"_s} << 1 << u"black"_s
        << u"no pieces left, 2-0"_s;
    QTest::newRow("the third repetition draws")
        << position({{45, 'W'}, {6, 'Z'}}) << 0
        << QStringList{u"45-40"_s, u"6-11"_s, u"40-45"_s, u"11-6"_s,
                       u"45-40"_s, u"6-11"_s, u"40-45"_s, u"11-6"_s}
        << 8 << u"white"_s << u"draw rule, 1-1"_s;
    QTest::newRow("a move in time is played")
        << QString() << 1 << QStringList{u"wait 59"_s, u"32-28"_s} << 1 << u"black"_s
        << u"going on"_s;
    QTest::newRow("a move after the flag fell is not")
        << QString() << 1 << QStringList{u"wait 60"_s, u"32-28"_s} << 0 << u"white"_s
        << u"time out, 0-2"_s;
    QTest::newRow("two offers agree a draw")
        << QString() << 0 << QStringList{u"offer white"_s, u"offer black"_s} << 0 << u"white"_s
        << u"agreement, 1-1"_s;
    QTest::newRow("a move withdraws an offer")
        << QString() << 0 << QStringList{u"offer black"_s, u"32-28"_s, u"offer white"_s} << 1
        << u"black"_s << u"going on"_s;
    QTest::newRow("a resignation") << QString() << 0 << QStringList{u"resign white"_s} << 0
                                   << u"white"_s << u"resignation, 0-2"_s;
    QTest::newRow("nothing is played once it is over")
        << QString() << 0 << QStringList{u"resign black"_s, u"32-28"_s} << 0 << u"white"_s
        << u"resignation, 2-0"_s;
}

void TestGame::playsAndEnds()
{
    QFETCH(QString, position);
    QFETCH(int, minutes);
    QFETCH(QStringList, steps);
    QFETCH(int, plies);
    QFETCH(QString, toMove);
    QFETCH(QString, ending);

    SteadyTime now{};
    std::optional<TimeControl> clock;
    if (minutes > 0)
        clock = TimeControl{std::chrono::minutes(minutes), 0ms};
    Game game(1, lobby::Seat::person(1, "alice"), lobby::Seat::person(2, "bob"), clock, 4, now);
    if (!position.isEmpty())
        game.setPosition(*draughts::boardFromString(position.toStdString()), Side::White);
    for (const QString& step : steps) {
        const QStringList words = step.split(u' ');
        const Side side = words.value(1) == u"black"_s ? Side::Black : Side::White;
        if (words[0] == u"wait"_s) {
            now += std::chrono::seconds(words[1].toInt());
        } else if (words[0] == u"offer"_s) {
            game.offerDraw(side);
        } else if (words[0] == u"resign"_s) {
            game.end({Ending::Reason::Resignation, draughts::opponent(side), std::nullopt});
        } else {
            const auto move = checkMove(game.board(), game.toMove(), step.toStdString());
            QVERIFY2(std::holds_alternative<draughts::Move>(move), qPrintable(step));
            game.play(std::get<draughts::Move>(move), now);
        }
    }
    QCOMPARE(game.plies(), plies);
    QCOMPARE(QString::fromLatin1(sideName(game.toMove())), toMove);
    QCOMPARE(endingText(game.ending()), ending);
}

QTEST_APPLESS_MAIN(TestGame)
#include "tst_game.moc"
