// SPDX-License-Identifier: GPL-3.0-or-later
// Square codes of a position string and how each one looks on the board.
#pragma once

#include "colors.h"
#include "wire.h"

#include <optional>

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
    case EmptySquare:
        return SquareLook{clBoardBrown, clBoardBrown, false};
    case WhiteMan:
        return SquareLook{clWhite, clBlack, false};
    case BlackMan:
        return SquareLook{clBlack, clBlack, false};
    case WhiteKing:
        return SquareLook{clWhite, clBlack, true};
    case BlackKing:
        return SquareLook{clBlack, clBlack, true};
    default:
        return std::nullopt;
    }
}
