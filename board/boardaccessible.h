// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader learns of the board: its 50 dark squares, each named with its number
// and what stands on it, and the whole position as its description.
#pragma once

class BoardView;

// Makes the board's own accessible interface the one Qt hands out for it. Called when the
// board is built: on a desktop with an accessibility bus, Qt may already have made a plain
// widget's interface for it while its base class was being constructed; that one is replaced.
void installBoardAccessibility(BoardView* board);
