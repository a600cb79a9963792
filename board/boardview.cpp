#include "boardview.h"

#include "defs/squarecodes.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Element bounds in client coordinates at scale 1.
constexpr QRect BackgroundBounds(739, 102, 191, 191);
constexpr QRect InnerFrameBounds(731, 94, 207, 207); // an 8-pixel band out to the background
constexpr QRect OuterFrameBounds(730, 93, 209, 209);

QColor toQColor(TColor color)
{
    return QColor(redOf(color), greenOf(color), blueOf(color));
}

// A shape with a 1-pixel outline fills its bounds exactly, outline included.
void drawShape(QPainter& painter, const QRect& bounds, TColor fill, TColor outline, bool circle)
{
    painter.setPen(QPen(toQColor(outline), 1));
    painter.setBrush(toQColor(fill));
    const QRect path = bounds.adjusted(0, 0, -1, -1);
    if (circle)
        painter.drawEllipse(path);
    else
        painter.drawRect(path);
}

} // namespace

BoardView::BoardView(qreal scale, QWidget* parent) : QWidget(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("Board"));
    resize(qRound(Size * scale), qRound(Size * scale));
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted
    for (int square = 1; square <= SquareCount; ++square) {
        const SquareLook look = *squareLook(StartingPosition[square - 1]);
        at(square) = Disc{look.fill, look.outline, look.crown};
    }
}

QPoint BoardView::squareOrigin(int square)
{
    const int row = (square - 1) / 5;
    const int place = (square - 1) % 5;
    const int left = (row % 2 == 0 ? 758 : 739) + 38 * place;
    return QPoint(left, 102 + 19 * row);
}

QRect BoardView::squareRect(int square)
{
    return QRect(squareOrigin(square), QSize(20, 20));
}

QRect BoardView::discRect(int square)
{
    return QRect(squareOrigin(square) + QPoint(2, 2), QSize(16, 16));
}

QRect BoardView::crownRect(int square)
{
    return QRect(squareOrigin(square) + QPoint(5, 5), QSize(10, 10));
}

QRect BoardView::toWidget(const QRect& clientRect) const
{
    const QRectF shifted = QRectF(clientRect).translated(-Left, -Top);
    return QRectF(shifted.topLeft() * m_scale, shifted.size() * m_scale).toAlignedRect();
}

void BoardView::setDiscFill(int square, TColor color)
{
    if (at(square).fill == color)
        return;
    at(square).fill = color;
    update(toWidget(discRect(square)));
}

void BoardView::setDiscOutline(int square, TColor color)
{
    if (at(square).outline == color)
        return;
    at(square).outline = color;
    update(toWidget(discRect(square)));
}

void BoardView::setCrownShown(int square, bool shown)
{
    if (at(square).crown == shown)
        return;
    at(square).crown = shown;
    update(toWidget(crownRect(square)));
}

void BoardView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.scale(m_scale, m_scale);
    painter.translate(-Left, -Top);
    // The part to repaint, in client coordinates; one pixel more covers rounding when scaled.
    const QRect dirty = painter.transform()
                            .inverted()
                            .mapRect(QRectF(event->rect()))
                            .toAlignedRect()
                            .adjusted(-1, -1, 1, 1);

    // Later elements lie over earlier ones.
    drawShape(painter, BackgroundBounds, clBoardYellow, clBlack, false);
    for (int square = 1; square <= SquareCount; ++square) {
        if (!squareRect(square).intersects(dirty))
            continue;
        const Disc& disc = at(square);
        drawShape(painter, squareRect(square), clBoardBrown, clBlack, false);
        drawShape(painter, discRect(square), disc.fill, disc.outline, true);
    }

    QPainterPath band;
    band.addRect(InnerFrameBounds);
    band.addRect(BackgroundBounds);
    painter.fillPath(band, toQColor(clBoardBrown)); // odd-even fill: only the band

    painter.setPen(QPen(toQColor(clBlack), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(OuterFrameBounds.adjusted(0, 0, -1, -1));

    for (int square = 1; square <= SquareCount; ++square) {
        if (at(square).crown && crownRect(square).intersects(dirty))
            drawShape(painter, crownRect(square), clRed, clBlack, true);
    }
}
