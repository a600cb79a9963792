// SPDX-License-Identifier: GPL-3.0-or-later
// Long lists a page at a time: a reply to one command stays small however many players and
// games there are, so a client that reads at an honest pace is never taken for one that does
// not read.
#include "server/lobby.h"

#include <algorithm>
#include <string>

using namespace lobby;

namespace {

constexpr int PageLength = 40;

} // namespace

std::optional<int> Lobby::pageAsked(const Command& command)
{
    if (command.args.empty())
        return 1;
    if (command.words.size() != 1 || !isNumber(command.word(0)) || command.word(0).size() > 6)
        return std::nullopt;
    return std::max(1, std::stoi(std::string(command.word(0))));
}

void Lobby::sendPage(const Player& player, const std::string& heading,
                     const std::vector<std::string>& lines, int page, const std::string& command)
{
    const std::size_t first = std::size_t(page - 1) * PageLength;
    if (page > 1 && first >= lines.size())
        return send(player.id,
                    "No page " + std::to_string(page) + ": " + command + " shows the first.");
    send(player.id, heading + (page > 1 ? " (page " + std::to_string(page) + ")." : "."));
    const std::size_t end = std::min(lines.size(), first + PageLength);
    for (std::size_t i = first; i < end; ++i)
        send(player.id, lines[i]);
    if (end < lines.size())
        send(player.id,
             "There are more: " + command + " " + std::to_string(page + 1) + " shows the next " +
                 std::to_string(std::min<std::size_t>(PageLength, lines.size() - end)) + ".");
}
