// SPDX-License-Identifier: GPL-3.0-or-later
// The line end of the wire protocol, in both directions.
#pragma once

inline constexpr char LineEnd[] = "\r\n";
inline constexpr int LineEndLength = 2;
