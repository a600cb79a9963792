// SPDX-License-Identifier: GPL-3.0-or-later
// How much a server line matters to a listener in the middle of a game.
#pragma once

#include <QString>

enum class LineKind {
    Game, // a move, a game's start or end, a draw offer, a clock running low
    Chat, // someone talking: SAY, TELL
    Text, // everything else: answers, lists, help
};

// Told from the wording of the Dravelin server's own lines, which begin with what they are
// ("Game 3: bob plays 31-26; ...", "alice says: ..."); a line from another server is text.
LineKind lineKind(const QString& line);

// Whether a game line, as it is spoken, only confirms the listener's own move ("You play 32-28.",
// "Played 32-28.").
bool confirmsOwnMove(const QString& spoken);
