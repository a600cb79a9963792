// SPDX-License-Identifier: GPL-3.0-or-later
// A move between DXP's form (from, to and the set of pieces taken) and ours (every square
// landed on), checked against the position with our rules. Qt-free.
#pragma once

#include "server/dxp/message.h"
#include "server/rules/draughts.h"

#include <string>
#include <variant>

namespace dxp {

Move toDxp(const draughts::Move& move, int seconds = 0);

// The legal move the DXP move names, or why there is none. Two ways round the same pieces to
// the same square leave the same position; the first our rules list is taken.
std::variant<draughts::Move, std::string> fromDxp(const draughts::Board& board, draughts::Side side,
                                                  const Move& move);

} // namespace dxp
