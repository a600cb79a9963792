// SPDX-License-Identifier: GPL-3.0-or-later
// DXP, the DamExchange Protocol that draughts engines speak: its messages as values, read from
// and written to their text of fixed-width fields. Qt-free; the input is untrusted.
#pragma once

#include "server/rules/draughts.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dxp {

inline constexpr int DefaultPort = 27531;
inline constexpr std::size_t NameWidth = 32;
inline constexpr std::size_t MaxChatLength = 127;

// R: the initiator asks for a game; the follower plays followerColour.
struct GameRequest
{
    std::string initiator;
    draughts::Side followerColour = draughts::Side::Black;
    int minutes = 0; // thinking time for the moves below, 0 to 999
    int moves = 0;   // 0 to 999
    // Nothing: the standard starting position, white to move.
    std::optional<draughts::Board> position;
    draughts::Side toMove = draughts::Side::White;
    bool operator==(const GameRequest&) const = default;
};

// A: the follower's answer; code 0 accepts.
struct GameAccept
{
    std::string follower;
    int code = 0;
    bool operator==(const GameAccept&) const = default;
};

// M: a move as from, to and the squares of the pieces it takes, in no particular order.
struct Move
{
    int seconds = 0; // spent on it, 0 to 9999
    int from = 0;
    int to = 0;
    std::vector<int> captured;
    bool operator==(const Move&) const = default;
};

// E: the game ends (reason 0 unknown, 1 the sender loses, 2 drawn, 3 the sender wins).
struct GameEnd
{
    int reason = 0;
    int stop = 0;
    bool operator==(const GameEnd&) const = default;
};

struct Chat
{
    std::string text;
    bool operator==(const Chat&) const = default;
};

// B: take moves back to the given move number and colour; K answers it (0 accepts).
struct BackRequest
{
    int move = 0;
    draughts::Side colour = draughts::Side::White;
    bool operator==(const BackRequest&) const = default;
};

struct BackAnswer
{
    int code = 0;
    bool operator==(const BackAnswer&) const = default;
};

using Message = std::variant<GameRequest, GameAccept, Move, GameEnd, Chat, BackRequest, BackAnswer>;

// One message's text, without its terminating NUL; or why it is none.
std::variant<Message, std::string> parse(std::string_view text);
// The text of a message, without its NUL. Names are cut or padded to their width, chat cut to
// its length; numbers out of their field's range are clamped.
std::string format(const Message& message);

// Printable ASCII for logs and lines to people: anything else shown as '?', cut to the length.
std::string printable(std::string_view text, std::size_t length = 80);

} // namespace dxp
