// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/command.h"
#include "server/lobby/commandtext.h"
#include "server/lobby/movecheck.h"

#include <algorithm>
#include <variant>

namespace lobby {

Command parseCommand(std::string_view line)
{
    Command command;
    command.text = trimmed(line);
    command.name = upper(firstWord(command.text));
    command.args = afterFirstWord(command.text);
    for (std::string_view rest = command.args; !rest.empty(); rest = afterFirstWord(rest))
        command.words.push_back(firstWord(rest));
    command.isMove = looksLikeMove(command.text);
    return command;
}

std::string_view Command::after(std::size_t n) const
{
    std::string_view rest = args;
    for (std::size_t i = 0; i < n && !rest.empty(); ++i)
        rest = afterFirstWord(rest);
    return rest;
}

bool isNumber(std::string_view word)
{
    return !word.empty() && word.size() <= 4 &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<draughts::Side> sideFromWord(std::string_view word)
{
    const std::string lowered = lower(word);
    if (lowered == "white")
        return draughts::Side::White;
    if (lowered == "black")
        return draughts::Side::Black;
    return std::nullopt;
}

std::variant<Terms, std::string> parseTerms(const std::vector<std::string_view>& list,
                                            std::size_t first, bool levelAllowed)
{
    Terms terms;
    std::size_t i = first;
    if (levelAllowed && i + 1 < list.size() && lower(list[i]) == "level" && isNumber(list[i + 1])) {
        const int level = std::stoi(std::string(list[i + 1]));
        if (level < draughts::LowestLevel || level > draughts::HighestLevel)
            return "Level " + std::to_string(level) + ": levels go from " +
                   std::to_string(draughts::LowestLevel) + " to " +
                   std::to_string(draughts::HighestLevel) + ".";
        terms.level = level;
        i += 2;
    }
    if (i < list.size() && sideFromWord(list[i])) {
        terms.colour = sideFromWord(list[i]);
        ++i;
    }
    if (i + 1 < list.size() && isNumber(list[i]) && isNumber(list[i + 1])) {
        const int minutes = std::stoi(std::string(list[i]));
        const int increment = std::stoi(std::string(list[i + 1]));
        if (minutes < 1 || minutes > 180)
            return "A clock of " + std::to_string(minutes) +
                   " minutes: clocks have 1 to 180 minutes each.";
        if (increment > 60)
            return "An increment of " + std::to_string(increment) +
                   " seconds: increments go from 0 to 60 seconds a move.";
        terms.clock = TimeControl{std::chrono::minutes(minutes), std::chrono::seconds(increment)};
        i += 2;
    }
    if (i < list.size())
        return std::string(levelAllowed ? "Not a level, colour or clock: "
                                        : "Not a colour or clock: ") +
               printable(cutAt(list[i], 40)) + ".";
    return terms;
}

} // namespace lobby
