// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/commandtext.h"
#include "server/lobby/wiretext.h"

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
        std::size_t length = 1;
        const std::optional<char32_t> code = wire::decodeUtf8(text, length);
        if (!code || actsRatherThanShows(*code))
            shown += '?';
        else
            shown += text.substr(0, length);
        text.remove_prefix(length);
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
