// SPDX-License-Identifier: GPL-3.0-or-later
// The computer opponent as it stood before the bitboard engine, kept unchanged as the fixed
// opponent that bench_strength measures the engine against: an iterative-deepening alpha-beta
// search over vectors of moves, with its own small table allocated for every search.
#pragma once

#include "server/rules/engine.h"

namespace oldengine {

// The old level 10: up to 20 plies, within the given time.
draughts::EngineResult think(const draughts::Board& board, draughts::Side side,
                             const draughts::EngineLimits& limits);

} // namespace oldengine
