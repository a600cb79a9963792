// SPDX-License-Identifier: GPL-3.0-or-later
// Square codes of a position string and how each one looks on the board.
#pragma once

#include "colors.h"

#include <optional>

inline constexpr int SquareCount = 50;

// Black men on 1-20, 21-30 empty, white men on 31-50: the board as the window is built.
inline constexpr char StartingPosition[] = "zzzzzzzzzzzzzzzzzzzz"
                                           ".........."
                                           "wwwwwwwwwwwwwwwwwwww";
static_assert(sizeof(StartingPosition) - 1 == SquareCount);

struct SquareLook
{
    TColor fill;
    TColor outline;
    bool crown;
};

// The look of a square code; nothing for a character that is not a square code.
// An empty square keeps its disc, painted in the square's own colour.
constexpr std::optional<SquareLook> squareLook(char code)
{
    switch (code) {
    case '.':
        return SquareLook{clBoardBrown, clBoardBrown, false};
    case 'w':
        return SquareLook{clWhite, clBlack, false};
    case 'z':
        return SquareLook{clBlack, clBlack, false};
    case 'W':
        return SquareLook{clWhite, clBlack, true};
    case 'Z':
        return SquareLook{clBlack, clBlack, true};
    default:
        return std::nullopt;
    }
}
