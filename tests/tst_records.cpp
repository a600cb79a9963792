// SPDX-License-Identifier: GPL-3.0-or-later
// Finished games as PDN and in the database: written and read back the same, hand-written
// records from elsewhere (captures, kings, comments) read, malformed ones refused with a clear
// error and nothing stored, the schema created and reopened, an unwritable place refused.
#include "server/records/gamestore.h"
#include "server/records/pdn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <random>

#include <unistd.h>

using namespace Qt::StringLiterals;
using draughts::Side;

namespace {

QStringList notations(const std::vector<draughts::Move>& moves)
{
    QStringList list;
    for (const draughts::Move& move : moves)
        list.append(QString::fromStdString(move.notation()));
    return list;
}

// A whole random game, its tags as the server writes them.
pdn::Record randomGame(unsigned seed)
{
    pdn::Record record;
    record.tags = {{"Event", "Dravelin server game"},
                   {"Site", "dravelin-server"},
                   {"Date", "2026.12.15"},
                   {"Round", "-"},
                   {"White", "alice"},
                   {"Black", "bob \"the kid\""}};
    std::mt19937 random(seed);
    draughts::Board board = draughts::startingBoard();
    Side side = Side::White;
    for (int ply = 0; ply < 150; ++ply) {
        const std::vector<draughts::Move> moves = draughts::legalMoves(board, side);
        if (moves.empty()) {
            record.result = side == Side::White ? "0-2" : "2-0";
            return record;
        }
        record.moves.push_back(moves[random() % moves.size()]);
        board = draughts::applyMove(board, record.moves.back());
        side = draughts::opponent(side);
    }
    record.result = "1-1";
    return record;
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void readsRecordsFromElsewhere_data();
    void readsRecordsFromElsewhere();
    void refusesMalformedRecords_data();
    void refusesMalformedRecords();
    void writesCapturesFromAndTo_data();
    void writesCapturesFromAndTo();
    void importsAFileOfSeveralGames();
    void importRefusesAnOverlongGame();
    void longTagValuesAreCut_data();
    void longTagValuesAreCut();
    void storeKeepsRecordsAcrossReopening();
    void storeRefusesAnUnwritablePlace();
};

void TestRecords::roundTrip()
{
    for (unsigned seed = 1; seed <= 30; ++seed) {
        const pdn::Record written = randomGame(seed);
        const std::string text = pdn::write(written);
        const pdn::ReadResult read = pdn::read(text);
        QVERIFY2(read.ok, read.error.c_str());
        QCOMPARE(notations(read.record.moves), notations(written.moves));
        QCOMPARE(read.record.result, written.result);
        for (const auto& [name, value] : written.tags)
            QCOMPARE(read.record.tag(name), value);
        QCOMPARE(read.record.tag("GameType"), std::string("20"));
        // Lines stay readable.
        for (const QString& line : QString::fromStdString(text).split(u'\n'))
            QVERIFY2(line.size() < 80, qPrintable(line));
    }
    // From a set-up position with black to move: the FEN tag and "1..." carry it.
    pdn::Record setUp;
    setUp.start = draughts::startingBoard();
    setUp.start[32] = '.';
    setUp.start[28] = 'w';
    setUp.firstToMove = Side::Black;
    setUp.moves = {draughts::legalMoves(setUp.start, Side::Black).front()};
    const pdn::ReadResult back = pdn::read(pdn::write(setUp));
    QVERIFY2(back.ok, back.error.c_str());
    QVERIFY(back.record.start == setUp.start);
    QCOMPARE(int(back.record.firstToMove), int(Side::Black));
    QCOMPARE(notations(back.record.moves), notations(setUp.moves));
}

void TestRecords::readsRecordsFromElsewhere_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("result");

    QTest::newRow("tags, numbered moves, a capture from and to")
        << u"[Event \"Club\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"2-0\"]\n"
           "[GameType \"20\"]\n\n1. 32-28 19-23 2. 28x19 14x23 2-0\n"_s
        << QStringList{u"32-28"_s, u"19-23"_s, u"28x19"_s, u"14x23"_s} << u"2-0"_s;
    QTest::newRow("comments, annotations, a variation, numbers joined to moves")
        << u"[GameType \"20\"]\n1.32-28 {a classic} 19-23! (1... 18-23 2. 33-29) "
           "2.28x19 $1 14x23 ; the end\n1-1"_s
        << QStringList{u"32-28"_s, u"19-23"_s, u"28x19"_s, u"14x23"_s} << u"1-1"_s;
    QTest::newRow("a FEN with kings, black to move, a king's capture")
        << u"[FEN \"B:WK46,K47:BK5,20\"]\n[Result \"0-2\"]\n1... 20-25 2. 46-41 5x46? 0-2"_s
        << QStringList{u"20-25"_s, u"46-41"_s, u"5x46"_s} << u"0-2"_s;
    QTest::newRow("a king's capture that needs every square to tell it apart")
        << u"[FEN \"W:WK13:B27,29,35,37,41,48\"]\n1. 13x31x42x24 1-1"_s
        << QStringList{u"13x31x42x24"_s} << u"1-1"_s;
    QTest::newRow("a capture written with every square, the result 1-0 of other programs")
        << u"[FEN \"W:W28,47:B23,42,33\"]\n1. 47x38x29x18 1-0"_s << QStringList{u"47x38x29x18"_s}
        << u"2-0"_s;
    QTest::newRow("ranges in the FEN, the result only in its tag")
        << u"[FEN \"W:W31-50:B1-20\"][Result \"*\"]\n1. 33-29"_s << QStringList{u"33-29"_s}
        << u"*"_s;
    QTest::newRow("a UTF-8 byte order mark")
        << u"\uFEFF[White \"Čeh, Ján\"]\n1. 32-28 2-0"_s << QStringList{u"32-28"_s} << u"2-0"_s;
    QTest::newRow("a Result tag of other programs that agrees")
        << u"[Result \"1/2-1/2\"]\n1. 32-28 1-1"_s << QStringList{u"32-28"_s} << u"1-1"_s;
}

void TestRecords::readsRecordsFromElsewhere()
{
    QFETCH(QString, text);
    QFETCH(QStringList, moves);
    QFETCH(QString, result);
    const pdn::ReadResult read = pdn::read(text.toStdString());
    QVERIFY2(read.ok, read.error.c_str());
    QCOMPARE(notations(read.record.moves), moves);
    QCOMPARE(QString::fromStdString(read.record.result), result);
}

// Captures as other programs read them: from and to, and every square landed on only where
// another capture goes from and to the same squares.
void TestRecords::writesCapturesFromAndTo_data()
{
    QTest::addColumn<QString>("fen");
    QTest::addColumn<QString>("move");    // as read
    QTest::addColumn<QString>("written"); // as written

    QTest::newRow("a single capture") << u"W:W28:B23"_s << u"28x19"_s << u"28x19"_s;
    QTest::newRow("two pieces, one way") << u"W:W43:B38,28"_s << u"43x32x23"_s << u"43x23"_s;
    QTest::newRow("a king's capture that needs every square")
        << u"W:WK13:B27,29,35,37,41,48"_s << u"13x31x42x24"_s << u"13x31x42x24"_s;
    QTest::newRow("a move") << u"W:W28:B3"_s << u"28-22"_s << u"28-22"_s;
}

void TestRecords::writesCapturesFromAndTo()
{
    QFETCH(QString, fen);
    QFETCH(QString, move);
    QFETCH(QString, written);
    const QString given = u"[FEN \""_s + fen + u"\"]\n1. "_s + move + u" 1-1"_s;
    const pdn::ReadResult read = pdn::read(given.toStdString());
    QVERIFY2(read.ok, read.error.c_str());
    const QString text = QString::fromStdString(pdn::write(read.record));
    QVERIFY2(text.endsWith(u"\n1. "_s + written + u" 1-1\n"_s), qPrintable(text));
    // And it reads back as the same move.
    const pdn::ReadResult again = pdn::read(text.toStdString());
    QVERIFY2(again.ok, again.error.c_str());
    QCOMPARE(notations(again.record.moves), notations(read.record.moves));
}

void TestRecords::importsAFileOfSeveralGames()
{
    QString why;
    std::unique_ptr<GameStore> store = GameStore::open(u":memory:"_s, &why);
    QVERIFY2(store, qPrintable(why));
    const std::string text = "\xef\xbb\xbf[White \"a\"]\n[Black \"b\"]\n1. 32-28 2-0\n\n"
                             "[White \"c\"]\n[Black \"d\"]\n1. 32-26 2-0\n\n"
                             "[White \"e\"]\n[Result \"0-2\"]\n1. 32-28 19-23 0-2\n";
    const GameStore::ImportReport report = store->importAll(text);
    QCOMPARE(report.stored, (std::vector<std::pair<int, int>>{{1, 1}, {3, 2}}));
    QCOMPARE(report.refused.size(), std::size_t(1));
    QCOMPARE(report.refused[0].first, 2);
    QCOMPARE(report.refused[0].second,
             u"line 3: move 1 (32-26): not a legal move in its position"_s);
    QCOMPARE(store->count(), 2);
}

void TestRecords::importRefusesAnOverlongGame()
{
    QString why;
    std::unique_ptr<GameStore> store = GameStore::open(u":memory:"_s, &why);
    QVERIFY2(store, qPrintable(why));
    const std::string overlong =
        "[White \"a\"]\n{" + std::string(pdn::MaxRecordBytes, 'x') + "}\n1. 32-28 2-0\n";
    const GameStore::ImportReport report =
        store->importAll(overlong + "\n[White \"b\"]\n1. 32-28 2-0\n");
    QCOMPARE(report.stored, (std::vector<std::pair<int, int>>{{2, 1}}));
    QCOMPARE(report.refused.size(), std::size_t(1));
    QCOMPARE(report.refused[0].second,
             u"the game is %1 bytes long, and games of at most 65536 bytes are kept"_s.arg(
                 overlong.size() + 1));
}

void TestRecords::longTagValuesAreCut_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("kept");
    const QString letters(5000, u'x');
    QTest::newRow("letters") << letters << letters.left(200);
    // Two bytes a character after the first: the cut falls inside one and goes back before it.
    const QString accented = u'a' + QString(3000, QChar(0xe9));
    QTest::newRow("accented") << accented << accented.left(100);
}

void TestRecords::longTagValuesAreCut()
{
    QFETCH(QString, value);
    QFETCH(QString, kept);
    const pdn::ReadResult read =
        pdn::read("[White \"" + value.toStdString() + "\"]\n1. 32-28 2-0\n");
    QVERIFY2(read.ok, read.error.c_str());
    QCOMPARE(QString::fromStdString(read.record.tag("White")), kept);
}

void TestRecords::refusesMalformedRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("an illegal move") << u"[Result \"2-0\"]\n1. 32-26 2-0"_s
                                     << u"line 2: move 1 (32-26): not a legal move in its "
                                        "position"_s;
    QTest::newRow("a move that is no move")
        << u"1. 32-28 hello 2-0"_s << u"line 1: move 2 (hello): not a move"_s;
    QTest::newRow("a square off the board") << u"1. 32-51 2-0"_s
                                            << u"line 1: move 1 (32-51): there is no square "
                                               "51"_s;
    QTest::newRow("an unclosed tag") << u"[White \"alice]\n1. 32-28 2-0"_s
                                     << u"line 1: the value of tag White is not closed with \""_s;
    QTest::newRow("an unclosed comment")
        << u"1. 32-28 {oops 2-0"_s << u"line 1: a comment { is not closed"_s;
    QTest::newRow("a FEN that is no position") << u"[FEN \"W:W31,60:B1\"]\n2-0"_s
                                               << u"line 1: the FEN tag is no position: "
                                                  "W:W31,60:B1"_s;
    QTest::newRow("another game type") << u"[GameType \"21\"]\n1. 9-13 2-0"_s
                                       << u"line 1: GameType 21 is not the international game "
                                          "(20)"_s;
    QTest::newRow("no result") << u"[White \"a\"]\n1. 32-28"_s
                               << u"line 2: the game has no result"_s;
    QTest::newRow("moves after the result")
        << u"1. 32-28 2-0 19-23"_s << u"line 1: something after the result: 19-23"_s;
    QTest::newRow("an ambiguous capture")
        << u"[FEN \"W:WK13:B27,29,35,37,41,48\"]\n1. 13x24 2-0"_s
        << u"line 2: move 1 (13x24): ambiguous: name every square landed on"_s;
    QTest::newRow("nothing") << u"  \n"_s << u"line 2: the game has no result"_s;
    QTest::newRow("a Result tag that disagrees with the moves")
        << u"[Result \"2-0\"]\n1. 32-28 0-2"_s
        << u"line 2: the Result tag says 2-0 but the moves end with 0-2"_s;
}

void TestRecords::refusesMalformedRecords()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    const pdn::ReadResult read = pdn::read(text.toStdString());
    QVERIFY(!read.ok);
    QCOMPARE(QString::fromStdString(read.error), error);

    // Nothing is stored from it.
    QString why;
    auto store = GameStore::open(u":memory:"_s, &why);
    QVERIFY2(store, qPrintable(why));
    QVERIFY(!store->import(text.toStdString(), &why));
    QCOMPARE(why, error);
    QCOMPARE(store->count(), 0);
}

void TestRecords::storeKeepsRecordsAcrossReopening()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"deep/er/games.sqlite"_s); // folders made as needed
    QString why;
    {
        auto store = GameStore::open(path, &why);
        QVERIFY2(store, qPrintable(why));
        QCOMPARE(store->save(randomGame(1)), std::optional(1));
        QCOMPARE(store->save(randomGame(2)), std::optional(2));
        QCOMPARE(store->import(pdn::write(randomGame(3)), &why), std::optional(3));
    }
    auto store = GameStore::open(path, &why);
    QVERIFY2(store, qPrintable(why));
    QCOMPARE(store->count(), 3);
    const std::vector<RecordSummary> latest = store->latest(2, "");
    QCOMPARE(latest.size(), std::size_t(2));
    QCOMPARE(latest[0].number, 3);
    QCOMPARE(latest[1].number, 2);
    QCOMPARE(store->latest(10, "ALICE").size(), std::size_t(3)); // names in any case
    QCOMPARE(store->latest(10, "carol").size(), std::size_t(0));
    const pdn::ReadResult back = pdn::read(*store->pdnText(2));
    QVERIFY2(back.ok, back.error.c_str());
    QCOMPARE(notations(back.record.moves), notations(randomGame(2).moves));
    QCOMPARE(store->pdnText(9), std::nullopt);
}

void TestRecords::storeRefusesAnUnwritablePlace()
{
    QTemporaryDir dir;
    QString why;
    // A folder that cannot be made: a file stands in the way.
    QFile blocker(dir.filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!GameStore::open(dir.filePath(u"file/games.sqlite"_s), &why));
    QVERIFY2(why.startsWith(u"cannot create the folder"_s), qPrintable(why));
    // A database that is a folder.
    QVERIFY(QDir(dir.path()).mkdir(u"folder.sqlite"_s));
    QVERIFY(!GameStore::open(dir.filePath(u"folder.sqlite"_s), &why));
    QVERIFY(!why.isEmpty());
    // A read-only folder (root may write anywhere).
    if (::geteuid() != 0) {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(!GameStore::open(dir.filePath(u"games.sqlite"_s), &why));
        QVERIFY(!why.isEmpty());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
