// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/commandtext.h"

#include <cctype>

namespace {

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view firstWord(std::string_view text)
{
    text = trimmed(text);
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    return text.substr(0, end);
}

std::string_view afterFirstWord(std::string_view text)
{
    text = trimmed(text);
    return trimmed(text.substr(firstWord(text).size()));
}

namespace {

// The length of the well-formed UTF-8 character that starts the text and its code; 0 for a
// byte that starts none (overlong forms and surrogates included).
std::size_t characterAt(std::string_view text, char32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    std::size_t count = 0;
    if (first < 0x80) {
        code = first;
        return 1;
    } else if ((first & 0xe0) == 0xc0) {
        count = 2;
        code = first & 0x1f;
    } else if ((first & 0xf0) == 0xe0) {
        count = 3;
        code = first & 0x0f;
    } else if ((first & 0xf8) == 0xf0) {
        count = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    if (text.size() < count)
        return 0;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[count] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return count;
}

bool actsRatherThanShows(char32_t code)
{
    return code < 0x20 || (code >= 0x7f && code < 0xa0) || // C0, DEL and C1 controls
           code == 0x061c ||                               // the Arabic letter mark
           (code >= 0x200b && code <= 0x200f) ||           // zero width, left and right marks
           (code >= 0x2028 && code <= 0x202e) ||           // separators, embeddings, overrides
           (code >= 0x2060 && code <= 0x206f) ||           // invisible operators, isolates
           code == 0xfeff || (code >= 0xfff9 && code <= 0xfffb);
}

} // namespace

std::string printable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        const std::size_t length = characterAt(text, code);
        if (length == 0 || actsRatherThanShows(code))
            shown += '?';
        else
            shown += text.substr(0, length);
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return shown;
}

std::string_view cutAt(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // Step back over continuation bytes (10xxxxxx) to the start of the character cut.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}
