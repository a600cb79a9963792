// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader learns of the board: its 50 dark squares, each named with its number
// and what stands on it, and the whole position as its description.
#pragma once

// Makes the board's own accessible interface the one Qt hands out (done once per process).
void installBoardAccessibility();
