// SPDX-License-Identifier: GPL-3.0-or-later
// The keys that bring a dropped player back to a game: drawn from the operating system's random
// source, so that one's own keys say nothing of anyone else's. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace lobby {

// Letters and digits that cannot be mistaken for one another.
inline constexpr std::string_view KeyAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// 31^13 is a little over 2^64.
inline constexpr std::size_t KeyLength = 13;

std::string randomKey();

} // namespace lobby
