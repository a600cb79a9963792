// SPDX-License-Identifier: GPL-3.0-or-later
#include "linekind.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

LineKind lineKind(const QString& line)
{
    // Talk first: what someone says may itself read like a move.
    static const QRegularExpression chat(
        u"^(\\S+ (\\(observer\\) )?(says|tells you)|During game \\d+, \\S+ told you): "_s);
    static const QRegularExpression game(
        u"^(Game \\d+: \\S+ plays |Game \\d+ is over|Game \\d+ starts|(White|Black) plays |"
        "You play |New game |\\S+ offers a draw: |The draw offer is off|Low time: )"_s);
    if (chat.match(line).hasMatch())
        return LineKind::Chat;
    if (game.match(line).hasMatch())
        return LineKind::Game;
    return LineKind::Text;
}

bool confirmsOwnMove(const QString& spoken)
{
    return spoken.startsWith(u"You play "_s) || spoken.startsWith(u"Played "_s);
}
