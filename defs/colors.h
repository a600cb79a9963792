// SPDX-License-Identifier: GPL-3.0-or-later
// Board colours, kept as stored colour values: blue in the high byte, red in the low byte.
#pragma once

#include <cstdint>

using TColor = std::uint32_t;

inline constexpr TColor clBoardBrown = 0x0061C1;  // 193, 97, 0
inline constexpr TColor clBoardYellow = 0xBFFFFF; // 255, 255, 191
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF; // 255, 0, 0

constexpr int redOf(TColor c)
{
    return int(c & 0xFF);
}
constexpr int greenOf(TColor c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int blueOf(TColor c)
{
    return int((c >> 16) & 0xFF);
}
