// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/wiretext.h"

#include <algorithm>
#include <array>
#include <optional>

namespace wire {
namespace {

struct Transliteration
{
    char32_t code;
    std::string_view text;
};

// Letters of the Latin alphabets beyond Latin-1 lose their marks; Cyrillic as English-speaking
// readers write it (BGN/PCGN, without diacritics); typographic punctuation as plain ASCII.
// Sorted by code.
constexpr auto Table = std::to_array<Transliteration>({
    {0x0100, "A"},    {0x0101, "a"},  {0x0102, "A"},    {0x0103, "a"},   {0x0104, "A"},
    {0x0105, "a"},    {0x0106, "C"},  {0x0107, "c"},    {0x0108, "C"},   {0x0109, "c"},
    {0x010A, "C"},    {0x010B, "c"},  {0x010C, "C"},    {0x010D, "c"},   {0x010E, "D"},
    {0x010F, "d"},    {0x0110, "D"},  {0x0111, "d"},    {0x0112, "E"},   {0x0113, "e"},
    {0x0114, "E"},    {0x0115, "e"},  {0x0116, "E"},    {0x0117, "e"},   {0x0118, "E"},
    {0x0119, "e"},    {0x011A, "E"},  {0x011B, "e"},    {0x011C, "G"},   {0x011D, "g"},
    {0x011E, "G"},    {0x011F, "g"},  {0x0120, "G"},    {0x0121, "g"},   {0x0122, "G"},
    {0x0123, "g"},    {0x0124, "H"},  {0x0125, "h"},    {0x0126, "H"},   {0x0127, "h"},
    {0x0128, "I"},    {0x0129, "i"},  {0x012A, "I"},    {0x012B, "i"},   {0x012C, "I"},
    {0x012D, "i"},    {0x012E, "I"},  {0x012F, "i"},    {0x0130, "I"},   {0x0131, "i"},
    {0x0132, "IJ"},   {0x0133, "ij"}, {0x0134, "J"},    {0x0135, "j"},   {0x0136, "K"},
    {0x0137, "k"},    {0x0138, "k"},  {0x0139, "L"},    {0x013A, "l"},   {0x013B, "L"},
    {0x013C, "l"},    {0x013D, "L"},  {0x013E, "l"},    {0x013F, "L"},   {0x0140, "l"},
    {0x0141, "L"},    {0x0142, "l"},  {0x0143, "N"},    {0x0144, "n"},   {0x0145, "N"},
    {0x0146, "n"},    {0x0147, "N"},  {0x0148, "n"},    {0x0149, "n"},   {0x014A, "N"},
    {0x014B, "n"},    {0x014C, "O"},  {0x014D, "o"},    {0x014E, "O"},   {0x014F, "o"},
    {0x0150, "O"},    {0x0151, "o"},  {0x0152, "OE"},   {0x0153, "oe"},  {0x0154, "R"},
    {0x0155, "r"},    {0x0156, "R"},  {0x0157, "r"},    {0x0158, "R"},   {0x0159, "r"},
    {0x015A, "S"},    {0x015B, "s"},  {0x015C, "S"},    {0x015D, "s"},   {0x015E, "S"},
    {0x015F, "s"},    {0x0160, "S"},  {0x0161, "s"},    {0x0162, "T"},   {0x0163, "t"},
    {0x0164, "T"},    {0x0165, "t"},  {0x0166, "T"},    {0x0167, "t"},   {0x0168, "U"},
    {0x0169, "u"},    {0x016A, "U"},  {0x016B, "u"},    {0x016C, "U"},   {0x016D, "u"},
    {0x016E, "U"},    {0x016F, "u"},  {0x0170, "U"},    {0x0171, "u"},   {0x0172, "U"},
    {0x0173, "u"},    {0x0174, "W"},  {0x0175, "w"},    {0x0176, "Y"},   {0x0177, "y"},
    {0x0178, "Y"},    {0x0179, "Z"},  {0x017A, "z"},    {0x017B, "Z"},   {0x017C, "z"},
    {0x017D, "Z"},    {0x017E, "z"},  {0x0218, "S"},    {0x0219, "s"},   {0x021A, "T"},
    {0x021B, "t"},    {0x0401, "Yo"}, {0x0404, "Ye"},   {0x0406, "I"},   {0x0407, "Yi"},
    {0x0410, "A"},    {0x0411, "B"},  {0x0412, "V"},    {0x0413, "G"},   {0x0414, "D"},
    {0x0415, "E"},    {0x0416, "Zh"}, {0x0417, "Z"},    {0x0418, "I"},   {0x0419, "Y"},
    {0x041A, "K"},    {0x041B, "L"},  {0x041C, "M"},    {0x041D, "N"},   {0x041E, "O"},
    {0x041F, "P"},    {0x0420, "R"},  {0x0421, "S"},    {0x0422, "T"},   {0x0423, "U"},
    {0x0424, "F"},    {0x0425, "Kh"}, {0x0426, "Ts"},   {0x0427, "Ch"},  {0x0428, "Sh"},
    {0x0429, "Shch"}, {0x042A, ""},   {0x042B, "Y"},    {0x042C, ""},    {0x042D, "E"},
    {0x042E, "Yu"},   {0x042F, "Ya"}, {0x0430, "a"},    {0x0431, "b"},   {0x0432, "v"},
    {0x0433, "g"},    {0x0434, "d"},  {0x0435, "e"},    {0x0436, "zh"},  {0x0437, "z"},
    {0x0438, "i"},    {0x0439, "y"},  {0x043A, "k"},    {0x043B, "l"},   {0x043C, "m"},
    {0x043D, "n"},    {0x043E, "o"},  {0x043F, "p"},    {0x0440, "r"},   {0x0441, "s"},
    {0x0442, "t"},    {0x0443, "u"},  {0x0444, "f"},    {0x0445, "kh"},  {0x0446, "ts"},
    {0x0447, "ch"},   {0x0448, "sh"}, {0x0449, "shch"}, {0x044A, ""},    {0x044B, "y"},
    {0x044C, ""},     {0x044D, "e"},  {0x044E, "yu"},   {0x044F, "ya"},  {0x0451, "yo"},
    {0x0454, "ye"},   {0x0456, "i"},  {0x0457, "yi"},   {0x0490, "G"},   {0x0491, "g"},
    {0x2010, "-"},    {0x2011, "-"},  {0x2012, "-"},    {0x2013, "-"},   {0x2014, "-"},
    {0x2018, "'"},    {0x2019, "'"},  {0x201A, "'"},    {0x201C, "\""},  {0x201D, "\""},
    {0x201E, "\""},   {0x2022, "*"},  {0x2026, "..."},  {0x20AC, "EUR"}, {0x2122, "TM"},
});
static_assert(std::is_sorted(Table.begin(), Table.end(),
                             [](const auto& a, const auto& b) { return a.code < b.code; }));

} // namespace

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    length = 1;
    const unsigned char first = byte(0);
    if (first < 0x80)
        return first;
    std::size_t count = 0;
    char32_t code = 0;
    if ((first & 0xe0) == 0xc0) {
        count = 2;
        code = first & 0x1f;
    } else if ((first & 0xf0) == 0xe0) {
        count = 3;
        code = first & 0x0f;
    } else if ((first & 0xf8) == 0xf0) {
        count = 4;
        code = first & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() < count)
        return std::nullopt;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // Overlong forms, surrogates and codes beyond Unicode are not characters.
    static constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[count] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return std::nullopt;
    length = count;
    return code;
}

namespace {

// The character's bytes on the wire.
std::string_view onTheWire(std::optional<char32_t> code, char& single)
{
    if (code && (*code < 0x20 || *code == 0x7f || (*code >= 0x80 && *code < 0xa0)))
        return "?"; // control characters, C1 among them
    if (code && *code <= 0xff) {
        single = char(*code);
        return {&single, 1};
    }
    if (code) {
        const auto it =
            std::lower_bound(Table.begin(), Table.end(), *code,
                             [](const Transliteration& t, char32_t c) { return t.code < c; });
        if (it != Table.end() && it->code == *code)
            return it->text;
    }
    return "?";
}

} // namespace

std::string fromLatin1(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            text += c;
        } else {
            text += char(0xc0 | (code >> 6));
            text += char(0x80 | (code & 0x3f));
        }
    }
    return text;
}

std::string toLatin1(std::string_view utf8)
{
    std::string bytes;
    bytes.reserve(utf8.size());
    char single = 0;
    while (!utf8.empty()) {
        std::size_t length = 1;
        const std::optional<char32_t> code = decodeUtf8(utf8, length);
        bytes += onTheWire(code, single);
        utf8.remove_prefix(length);
    }
    return bytes;
}

std::size_t width(std::string_view utf8)
{
    std::size_t total = 0;
    char single = 0;
    while (!utf8.empty()) {
        std::size_t length = 1;
        total += onTheWire(decodeUtf8(utf8, length), single).size();
        utf8.remove_prefix(length);
    }
    return total;
}

} // namespace wire
