// SPDX-License-Identifier: GPL-3.0-or-later
#include "positionchange.h"

#include "defs/wire.h"

#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace {

enum Side { White, Black };

bool isSide(char code, Side side)
{
    return side == White ? (code == WhiteMan || code == WhiteKing)
                         : (code == BlackMan || code == BlackKing);
}

bool isKing(char code)
{
    return code == WhiteKing || code == BlackKing;
}

QString sideName(Side side)
{
    return side == White ? u"White"_s : u"Black"_s;
}

// "23", "23 and 19", "23, 19 and 14".
QString squareList(const QList<int>& squares)
{
    QStringList numbers;
    for (int square : squares)
        numbers.append(QString::number(square));
    if (numbers.size() == 1)
        return numbers.first();
    const QString last = numbers.takeLast();
    return numbers.join(u", "_s) + u" and "_s + last;
}

QString counted(int count, const QString& one, const QString& many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

// Every piece on the board, counted: for a position that no single move leads to.
QString summary(QByteArrayView position)
{
    std::array<int, 4> counts{};
    const char codes[] = {WhiteMan, WhiteKing, BlackMan, BlackKing};
    for (char code : position) {
        for (std::size_t kind = 0; kind < counts.size(); ++kind)
            counts[kind] += code == codes[kind] ? 1 : 0;
    }
    const QString names[][2] = {{u"white man"_s, u"white men"_s},
                                {u"white king"_s, u"white kings"_s},
                                {u"black man"_s, u"black men"_s},
                                {u"black king"_s, u"black kings"_s}};
    QStringList parts;
    for (std::size_t kind = 0; kind < counts.size(); ++kind) {
        if (counts[kind] > 0)
            parts.append(counted(counts[kind], names[kind][0], names[kind][1]));
    }
    return parts.isEmpty() ? u"Board: empty."_s : u"Board: "_s + parts.join(u", "_s) + u'.';
}

} // namespace

QString describePositionChange(QByteArrayView before, QByteArrayView after)
{
    if (before.size() != SquareCount || after.size() != SquareCount || before == after)
        return {};
    std::array<QList<int>, 2> left;    // squares a side's piece is no longer on
    std::array<QList<int>, 2> arrived; // squares a side's piece is now on
    std::array<int, 2> kingsGained{};  // kings now less kings before
    bool crownedInPlace = false;
    for (int index = 0; index < SquareCount; ++index) {
        const char was = before[index];
        const char is = after[index];
        for (Side side : {White, Black}) {
            if (isSide(was, side) && !isSide(is, side))
                left[side].append(index + 1);
            else if (!isSide(was, side) && isSide(is, side))
                arrived[side].append(index + 1);
            else if (isSide(was, side) && isKing(was) != isKing(is))
                crownedInPlace = true;
            kingsGained[side] += (isSide(is, side) && isKing(is) ? 1 : 0) -
                                 (isSide(was, side) && isKing(was) ? 1 : 0);
        }
    }

    // Moves: each side's piece goes from one square to another (or back to where it started,
    // after taking pieces) at most once, and besides that a side only loses pieces.
    for (Side side : {White, Black}) {
        if (crownedInPlace || arrived[side].size() > 1 || left[side].size() < arrived[side].size())
            return summary(after);
    }

    QStringList news;
    for (Side side : {White, Black}) {
        const qsizetype lost = left[side].size() - arrived[side].size();
        if (lost > 0 && arrived[side].isEmpty())
            news.append(sideName(side) + u" loses "_s + squareList(left[side]) + u'.');
        else if (lost > 0) // which of the squares it left was the move's is not known
            news.append(sideName(side) + u" loses "_s +
                        counted(int(lost), u"piece"_s, u"pieces"_s) + u'.');
        if (arrived[side].size() == 1 && isKing(after[arrived[side].first() - 1]) &&
            kingsGained[side] > 0)
            news.append(sideName(side) + u" is crowned on "_s +
                        QString::number(arrived[side].first()) + u'.');
    }
    return news.join(u' ');
}
