// SPDX-License-Identifier: GPL-3.0-or-later
// A move as a player writes it ("32-28", "28x19x10"), checked against the position: the move,
// or the line that says what is wrong with it. Qt-free.
#pragma once

#include "server/rules/draughts.h"

#include <string>
#include <string_view>
#include <variant>

// Does the text start like a move (a digit)? Then it is read as one rather than as a command.
bool looksLikeMove(std::string_view text);

std::variant<draughts::Move, std::string> checkMove(const draughts::Board& board,
                                                    draughts::Side side, std::string_view text);

// "white" or "black".
const char* sideName(draughts::Side side);
