// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/dxp/message.h"

#include <algorithm>
#include <cstdio>
#include <utility>

using draughts::Side;

namespace dxp {

namespace {

// Reads fixed-width fields from the front of a message; any fault sticks.
class Fields
{
public:
    explicit Fields(std::string_view text) : m_text(text) {}

    std::string_view take(std::size_t width)
    {
        if (m_text.size() < width) {
            m_ok = false;
            m_text = {};
            return {};
        }
        const std::string_view field = m_text.substr(0, width);
        m_text.remove_prefix(width);
        return field;
    }
    int number(std::size_t width)
    {
        const std::string_view field = take(width);
        int value = 0;
        for (char c : field) {
            if (c < '0' || c > '9') {
                m_ok = false;
                return 0;
            }
            value = value * 10 + (c - '0');
        }
        return value;
    }
    std::optional<Side> colour()
    {
        const std::string_view field = take(1);
        if (field == "W")
            return Side::White;
        if (field == "Z")
            return Side::Black;
        m_ok = false;
        return std::nullopt;
    }
    std::string_view rest() { return std::exchange(m_text, {}); }
    bool ok() const { return m_ok; }
    bool done() const { return m_ok && m_text.empty(); }

private:
    std::string_view m_text;
    bool m_ok = true;
};

std::string trimmedName(std::string_view field)
{
    while (!field.empty() && field.back() == ' ')
        field.remove_suffix(1);
    return printable(field, NameWidth);
}

std::string padded(std::string_view name)
{
    std::string field = printable(name, NameWidth);
    field.resize(NameWidth, ' ');
    return field;
}

std::string digits(int value, int width)
{
    int most = 1;
    for (int i = 0; i < width; ++i)
        most *= 10;
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, std::clamp(value, 0, most - 1));
    return text;
}

char colourCode(Side side)
{
    return side == Side::White ? 'W' : 'Z';
}

std::variant<Message, std::string> parseRequest(Fields& fields)
{
    GameRequest request;
    if (fields.take(2) != "01")
        return std::string("a game request of another version than 01");
    request.initiator = trimmedName(fields.take(NameWidth));
    const std::optional<Side> colour = fields.colour();
    request.minutes = fields.number(3);
    request.moves = fields.number(3);
    const std::string_view start = fields.take(1);
    if (!fields.ok() || !colour)
        return std::string("a game request with a field missing or out of form");
    request.followerColour = *colour;
    if (start == "B") {
        const std::optional<Side> toMove = fields.colour();
        const std::string_view squares = fields.take(50);
        if (!fields.ok() || !toMove)
            return std::string("a game request whose position is cut short");
        draughts::Board board{};
        board[0] = '.';
        for (std::size_t i = 0; i < squares.size(); ++i) {
            const char code = squares[i];
            if (code != 'e' && code != 'w' && code != 'z' && code != 'W' && code != 'Z')
                return std::string("a game request whose position has a square code out of form");
            board[i + 1] = code == 'e' ? '.' : code;
        }
        request.position = board;
        request.toMove = *toMove;
    } else if (start != "A") {
        return std::string("a game request with a starting position neither A nor B");
    }
    if (!fields.done())
        return std::string("a game request longer than its fields");
    return request;
}

std::variant<Message, std::string> parseMove(Fields& fields)
{
    Move move;
    move.seconds = fields.number(4);
    move.from = fields.number(2);
    move.to = fields.number(2);
    const int count = fields.number(2);
    if (!fields.ok())
        return std::string("a move with a field missing or out of form");
    if (move.from < 1 || move.from > 50 || move.to < 1 || move.to > 50)
        return std::string("a move to or from a square that is not 1 to 50");
    // No move takes more than the twenty pieces a side has.
    if (count > 20)
        return std::string("a move that takes more than 20 pieces");
    for (int i = 0; i < count; ++i) {
        const int square = fields.number(2);
        if (!fields.ok())
            return std::string("a move whose captured squares are cut short or out of form");
        if (square < 1 || square > 50)
            return std::string("a move that takes a piece on a square that is not 1 to 50");
        if (std::find(move.captured.begin(), move.captured.end(), square) != move.captured.end())
            return std::string("a move that takes the same piece twice");
        move.captured.push_back(square);
    }
    if (!fields.done())
        return std::string("a move longer than its fields");
    return move;
}

} // namespace

std::string printable(std::string_view text, std::size_t length)
{
    std::string shown;
    for (char c : text.substr(0, length))
        shown += c >= ' ' && c <= '~' ? c : '?';
    return shown;
}

std::variant<Message, std::string> parse(std::string_view text)
{
    if (text.empty())
        return std::string("an empty message");
    Fields fields(text.substr(1));
    switch (text.front()) {
    case 'R':
        return parseRequest(fields);
    case 'A': {
        GameAccept accept;
        accept.follower = trimmedName(fields.take(NameWidth));
        accept.code = fields.number(1);
        if (!fields.done())
            return std::string("a game accept out of form");
        return accept;
    }
    case 'M':
        return parseMove(fields);
    case 'E': {
        GameEnd end;
        end.reason = fields.number(1);
        end.stop = fields.number(1);
        if (!fields.done())
            return std::string("a game end out of form");
        return end;
    }
    case 'C':
        return Chat{printable(fields.rest(), MaxChatLength)};
    case 'B': {
        BackRequest back;
        back.move = fields.number(3);
        const std::optional<Side> colour = fields.colour();
        if (!fields.done() || !colour)
            return std::string("a back request out of form");
        back.colour = *colour;
        return back;
    }
    case 'K': {
        BackAnswer answer;
        answer.code = fields.number(1);
        if (!fields.done())
            return std::string("a back answer out of form");
        return answer;
    }
    default:
        return std::string("a message of no known kind");
    }
}

std::string format(const Message& message)
{
    struct Writer
    {
        std::string operator()(const GameRequest& request) const
        {
            std::string text = "R01" + padded(request.initiator) +
                               colourCode(request.followerColour) + digits(request.minutes, 3) +
                               digits(request.moves, 3);
            if (!request.position)
                return text + 'A';
            text += 'B';
            text += colourCode(request.toMove);
            for (std::size_t square = 1; square <= 50; ++square) {
                const char code = (*request.position)[square];
                text += code == 'w' || code == 'z' || code == 'W' || code == 'Z' ? code : 'e';
            }
            return text;
        }
        std::string operator()(const GameAccept& accept) const
        {
            return "A" + padded(accept.follower) + digits(accept.code, 1);
        }
        std::string operator()(const Move& move) const
        {
            const std::size_t count = std::min<std::size_t>(move.captured.size(), 99);
            std::string text = "M" + digits(move.seconds, 4) + digits(move.from, 2) +
                               digits(move.to, 2) + digits(int(count), 2);
            for (std::size_t i = 0; i < count; ++i)
                text += digits(move.captured[i], 2);
            return text;
        }
        std::string operator()(const GameEnd& end) const
        {
            return "E" + digits(end.reason, 1) + digits(end.stop, 1);
        }
        std::string operator()(const Chat& chat) const
        {
            return "C" + printable(chat.text, MaxChatLength);
        }
        std::string operator()(const BackRequest& back) const
        {
            return "B" + digits(back.move, 3) + colourCode(back.colour);
        }
        std::string operator()(const BackAnswer& answer) const
        {
            return "K" + digits(answer.code, 1);
        }
    };
    return std::visit(Writer{}, message);
}

} // namespace dxp
