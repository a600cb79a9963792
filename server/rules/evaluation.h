// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's judgement of a quiet position, in hundredths of a man, from the side to move's
// point of view: material, kings, tempo, the centre, the back rank, the balance of the flanks
// and runaway men. The weights are data so that a tuning program can change them. Qt-free.
#pragma once

#include "server/rules/bitboard.h"

namespace draughts::bits {

struct Weights
{
    int man = 100;
    int king = 320;
    int tempo = 3;    // per row a man has advanced
    int centre = 6;   // a man on the middle of the board
    int backRank = 6; // a man still guarding the crowning row of the other side
    int runaway = 60; // a man nothing can stop, less runawayRow per row still to go
    int runawayRow = 8;
    int imbalance = 0; // per man more on one flank than on the other
    int kingMobility = 0;
};

const Weights& defaultWeights();

int evaluate(const Position& position, const Weights& weights = defaultWeights());

} // namespace draughts::bits
