// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/clientform.h"

#include "board/boardview.h"
#include "board/positionchange.h"
#include "defs/squarecodes.h"
#include "window/announcer.h"

void TClientForm::ShowPosition(QByteArrayView position)
{
    // Only squares whose code changed are redrawn; characters that are no square code leave
    // their square as it was.
    const qsizetype count = std::min<qsizetype>(position.size(), SquareCount);
    // Kept only while a screen reader listens, to tell it what the server's lines do not.
    const QByteArray before = Announcer::isListening() ? BoardState : QByteArray();
    // One repaint request and one announcement for the whole position.
    Board->beginChanges();
    for (qsizetype i = 0; i < count; ++i) {
        const char code = position.at(i);
        if (code == BoardState.at(i))
            continue;
        const std::optional<SquareLook> look = squareLook(code);
        if (!look)
            continue;
        BoardState[i] = code;
        const int square = int(i) + 1;
        Board->setDiscFill(square, look->fill);
        Board->setDiscOutline(square, look->outline);
        Board->setCrownShown(square, look->crown);
    }
    Board->endChanges();
    if (!before.isEmpty())
        m_announcer->say(describePositionChange(before, BoardState));
}
