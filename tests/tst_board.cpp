// SPDX-License-Identifier: GPL-3.0-or-later
// The board: its drawing, grabbed as pixels, and the position update.
#include "board/boardview.h"
#include "defs/squarecodes.h"
#include "window/clientform.h"

#include <QPaintEvent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QColor boardBrown(193, 97, 0);
const QColor boardYellow(255, 255, 191);
const QColor white(255, 255, 255);
const QColor black(0, 0, 0);
const QColor red(255, 0, 0);

QColor pixelAt(const QImage& image, QPoint clientPoint)
{
    return QColor(image.pixel(clientPoint - QPoint(BoardView::Left, BoardView::Top)));
}

QByteArray positionWith(std::initializer_list<std::pair<int, char>> squares,
                        QByteArray position = QByteArray(StartingPosition))
{
    for (const auto& [square, code] : squares)
        position[square - 1] = code;
    return position;
}

// Collects the regions the board repaints.
class PaintRecorder final : public QObject
{
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestBoard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startingLook_data();
    void startingLook();
    void squareRule_data();
    void squareRule();
    void crownsOnKings_data();
    void crownsOnKings();
    void frames_data();
    void frames();
    void repaintsOnlyWhatChanged();
    void onePositionIsOneRepaintRequest();
    void showPosition_data();
    void showPosition();
};

void TestBoard::startingLook_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("outline");
    QTest::newRow("1-20 black men") << 1 << 20 << black << black;
    QTest::newRow("21-30 empty, disc as brown as its square")
        << 21 << 30 << boardBrown << boardBrown;
    QTest::newRow("31-50 white men") << 31 << 50 << white << black;
}

void TestBoard::startingLook()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QColor, fill);
    QFETCH(QColor, outline);

    TClientForm form;
    const QImage image = form.Board->grab().toImage();
    for (int square = first; square <= last; ++square) {
        const QPoint origin = BoardView::squareOrigin(square);
        QCOMPARE(pixelAt(image, origin + QPoint(10, 10)), fill);     // centre
        QCOMPARE(pixelAt(image, origin + QPoint(2, 10)), outline);   // left edge of the disc
        QCOMPARE(pixelAt(image, origin + QPoint(10, 17)), outline);  // bottom edge of the disc
        QCOMPARE(pixelAt(image, origin + QPoint(3, 3)), boardBrown); // square, outside the disc
        QVERIFY(!form.Board->isCrownShown(square));
    }
}

void TestBoard::squareRule_data()
{
    QTest::addColumn<int>("square");
    QTest::addColumn<QPoint>("origin");
    QTest::newRow("1: top row, second column") << 1 << QPoint(758, 102);
    QTest::newRow("5: top right") << 5 << QPoint(910, 102);
    QTest::newRow("6: second row, first column") << 6 << QPoint(739, 121);
    QTest::newRow("46: bottom left") << 46 << QPoint(739, 273);
    QTest::newRow("50: bottom row, ninth column") << 50 << QPoint(891, 273);
}

void TestBoard::squareRule()
{
    QFETCH(int, square);
    QFETCH(QPoint, origin);
    QCOMPARE(BoardView::squareOrigin(square), origin);

    TClientForm form;
    const QImage image = form.Board->grab().toImage();
    // A 20 x 20 brown square with a black border; yellow board just outside the border.
    QCOMPARE(pixelAt(image, origin + QPoint(0, 5)), black);
    QCOMPARE(pixelAt(image, origin + QPoint(19, 5)), black);
    QCOMPARE(pixelAt(image, origin + QPoint(5, 0)), black);
    QCOMPARE(pixelAt(image, origin + QPoint(5, 19)), black);
    QCOMPARE(pixelAt(image, origin + QPoint(1, 1)), boardBrown);
    QCOMPARE(pixelAt(image, origin + QPoint(18, 18)), boardBrown);
    if (origin.x() > 739)
        QCOMPARE(pixelAt(image, origin + QPoint(-1, 10)), boardYellow);
    if (origin.x() < 910)
        QCOMPARE(pixelAt(image, origin + QPoint(20, 10)), boardYellow);
}

void TestBoard::crownsOnKings_data()
{
    QTest::addColumn<int>("square");
    QTest::addColumn<char>("code");
    QTest::addColumn<QColor>("fill");
    QTest::newRow("white king") << 31 << 'W' << white;
    QTest::newRow("black king") << 20 << 'Z' << black;
}

void TestBoard::crownsOnKings()
{
    QFETCH(int, square);
    QFETCH(char, code);
    QFETCH(QColor, fill);

    TClientForm form;
    form.ShowPosition(positionWith({{square, code}}));
    QVERIFY(form.Board->isCrownShown(square));

    const QImage image = form.Board->grab().toImage();
    const QPoint origin = BoardView::squareOrigin(square);
    QCOMPARE(pixelAt(image, origin + QPoint(10, 10)), red);   // the marker's centre
    QCOMPARE(pixelAt(image, origin + QPoint(5, 10)), black);  // its outline, left
    QCOMPARE(pixelAt(image, origin + QPoint(14, 10)), black); // its outline, right
    QCOMPARE(pixelAt(image, origin + QPoint(4, 10)), fill);   // the disc around it
    QCOMPARE(pixelAt(image, origin + QPoint(15, 10)), fill);
    QCOMPARE(pixelAt(image, origin + QPoint(2, 10)), black); // the disc's outline
}

void TestBoard::frames_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("color");
    QTest::newRow("outer frame, left") << QPoint(730, 200) << black;
    QTest::newRow("outer frame, top") << QPoint(800, 93) << black;
    QTest::newRow("outer frame, right") << QPoint(938, 200) << black;
    QTest::newRow("outer frame, bottom") << QPoint(800, 301) << black;
    QTest::newRow("inner frame, outer edge") << QPoint(731, 200) << boardBrown;
    QTest::newRow("inner frame, inner edge") << QPoint(738, 200) << boardBrown;
    QTest::newRow("inner frame, right") << QPoint(930, 200) << boardBrown;
    QTest::newRow("inner frame, right outer edge") << QPoint(937, 200) << boardBrown;
    QTest::newRow("inner frame, top") << QPoint(800, 94) << boardBrown;
    QTest::newRow("inner frame, bottom") << QPoint(800, 300) << boardBrown;
    QTest::newRow("board outline") << QPoint(739, 110) << black;
    QTest::newRow("light square inside") << QPoint(745, 108) << boardYellow;
}

void TestBoard::frames()
{
    QFETCH(QPoint, point);
    QFETCH(QColor, color);
    TClientForm form;
    QCOMPARE(pixelAt(form.Board->grab().toImage(), point), color);
}

void TestBoard::repaintsOnlyWhatChanged()
{
    TClientForm form;
    PaintRecorder recorder(form.Board);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Showing the window paints the whole board once.
    QVERIFY2(QTest::qWaitFor([&] { return recorder.painted.contains(form.Board->rect()); }, 5000),
             "the board was never painted whole");
    recorder.paints = 0;
    recorder.painted = QRegion();

    // The first position is compared with the starting position, not with an empty board: it
    // asks for no paint, and anything it asked for would be in the region painted below.
    form.ShowPosition(QByteArray(StartingPosition));
    QCOMPARE(recorder.paints, 0);

    form.ShowPosition(positionWith({{21, 'z'}}));
    QTRY_VERIFY(recorder.paints > 0);
    QCOMPARE(recorder.painted, QRegion(form.Board->toWidget(BoardView::discRect(21))));

    recorder.painted = QRegion();
    form.ShowPosition(positionWith({{21, 'Z'}}));
    QTRY_VERIFY(!recorder.painted.isEmpty());
    QCOMPARE(recorder.painted, QRegion(form.Board->toWidget(BoardView::crownRect(21))));
}

void TestBoard::onePositionIsOneRepaintRequest()
{
    TClientForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents(); // the paint of showing the window
    PaintRecorder recorder(form.Board);

    // Every square changes: men become kings of the other colour, empty squares fill up.
    QByteArray everything(StartingPosition);
    for (char& code : everything)
        code = code == 'z' ? 'W' : code == 'w' ? 'Z' : 'w';
    const int before = form.Board->repaintRequests();
    form.ShowPosition(everything);
    QTRY_COMPARE(form.Board->repaintRequests(), before + 1);

    QRegion expected;
    for (int square = 1; square <= SquareCount; ++square)
        expected += form.Board->toWidget(BoardView::discRect(square));
    QTRY_COMPARE(recorder.painted, expected);

    // Only a crown: its own rectangle, one request.
    recorder.painted = QRegion();
    everything[0] = 'w';
    form.ShowPosition(everything);
    QTRY_COMPARE(form.Board->repaintRequests(), before + 2);
    QTRY_COMPARE(recorder.painted, QRegion(form.Board->toWidget(BoardView::crownRect(1))));
}

void TestBoard::showPosition_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("position");
    QTest::addColumn<QByteArray>("boardState");
    QTest::addColumn<int>("square");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("outline");
    QTest::addColumn<bool>("crown");

    const QByteArray start(StartingPosition);
    QTest::newRow("equal position changes nothing")
        << start << start << start << 25 << boardBrown << boardBrown << false;
    QTest::newRow("w to W: white disc, crown shown")
        << start << positionWith({{31, 'W'}}) << positionWith({{31, 'W'}}) << 31 << white << black
        << true;
    QTest::newRow("Z to z: black disc, crown hidden")
        << positionWith({{1, 'Z'}}) << start << start << 1 << black << black << false;
    QTest::newRow("Z to .: crown hidden, disc as brown as its square")
        << positionWith({{1, 'Z'}}) << positionWith({{1, '.'}}) << positionWith({{1, '.'}}) << 1
        << boardBrown << boardBrown << false;
    QTest::newRow(". to w: a white man appears")
        << start << positionWith({{25, 'w'}}) << positionWith({{25, 'w'}}) << 25 << white << black
        << false;
    QTest::newRow("unknown code leaves the square and its code")
        << start << positionWith({{25, 'x'}, {26, 'z'}}) << positionWith({{26, 'z'}}) << 25
        << boardBrown << boardBrown << false;
    QTest::newRow("a blank is no code either")
        << positionWith({{40, 'W'}}) << positionWith({{40, ' '}}) << positionWith({{40, 'W'}}) << 40
        << white << black << true;
    QTest::newRow("case matters: w is a man")
        << positionWith({{40, 'W'}}) << positionWith({{40, 'w'}}) << positionWith({{40, 'w'}}) << 40
        << white << black << false;
}

void TestBoard::showPosition()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, position);
    QFETCH(QByteArray, boardState);
    QFETCH(int, square);
    QFETCH(QColor, fill);
    QFETCH(QColor, outline);
    QFETCH(bool, crown);

    TClientForm form;
    form.ShowPosition(before);
    form.ShowPosition(position);

    QCOMPARE(form.boardState(), boardState);
    QCOMPARE(form.boardState().size(), 50);
    const QImage image = form.Board->grab().toImage();
    const QPoint origin = BoardView::squareOrigin(square);
    QCOMPARE(form.Board->isCrownShown(square), crown);
    QCOMPARE(pixelAt(image, origin + QPoint(4, 10)), fill);
    QCOMPARE(pixelAt(image, origin + QPoint(2, 10)), outline);
    QCOMPARE(pixelAt(image, origin + QPoint(10, 10)), crown ? red : fill);
}

QTEST_MAIN(TestBoard)
#include "tst_board.moc"
