// The drawn 10 x 10 draughts board: background, the 50 dark squares with a disc and a crown
// marker each, and the frames. Display only.
#pragma once

#include "defs/colors.h"

#include <QWidget>

#include <array>

class BoardView final : public QWidget
{
    Q_OBJECT

public:
    // Where the board sits in the window's client area, as laid out at scale 1.
    static constexpr int Left = 730;
    static constexpr int Top = 93;
    static constexpr int Size = 209;

    explicit BoardView(qreal scale = 1.0, QWidget* parent = nullptr);

    // Element bounds in the window's client coordinates at scale 1; square is 1 to 50.
    static QPoint squareOrigin(int square);
    static QRect squareRect(int square);
    static QRect discRect(int square);
    static QRect crownRect(int square);

    // The per-square operations. One that changes nothing repaints nothing; a change repaints
    // only the rectangle of the element concerned.
    void setDiscFill(int square, TColor color);
    void setDiscOutline(int square, TColor color);
    void setCrownShown(int square, bool shown);

    TColor discFill(int square) const { return at(square).fill; }
    TColor discOutline(int square) const { return at(square).outline; }
    bool isCrownShown(int square) const { return at(square).crown; }

    // A rectangle in the window's client coordinates at scale 1, in this widget's coordinates.
    QRect toWidget(const QRect& clientRect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Disc
    {
        TColor fill;
        TColor outline;
        bool crown = false;
    };

    Disc& at(int square) { return m_discs.at(std::size_t(square - 1)); }
    const Disc& at(int square) const { return m_discs.at(std::size_t(square - 1)); }

    qreal m_scale;
    std::array<Disc, 50> m_discs;
};
