// SPDX-License-Identifier: GPL-3.0-or-later
// The wire's text and the server's: clients speak single bytes (Latin-1) both ways, while the
// server keeps UTF-8 (records, the database, logs). These convert at the network edge. What
// Latin-1 cannot hold goes out transliterated where a common transliteration exists
// (Č → C, Ш → Sh, “ → ") and as "?" otherwise; bytes that are not UTF-8 go out as "?".
// Qt-free.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

// A line a client sent, as UTF-8.
std::string fromLatin1(std::string_view bytes);
// A line of the server's, as the client's bytes: never a control character, never invalid.
std::string toLatin1(std::string_view utf8);
// The UTF-8 character that starts the text, and its length in bytes; nothing for a byte that
// does not start a well-formed character (overlong forms and surrogates included), and then
// the length is 1.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& length);
// How many bytes the text takes on the wire: the width a client shows it in.
std::size_t width(std::string_view utf8);

} // namespace wire
