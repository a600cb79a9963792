// SPDX-License-Identifier: GPL-3.0-or-later
// The server going down in good order: every game in progress ends unfinished, kept as a
// record, and every player is told before the connection closes.
#include "server/lobby.h"

#include <vector>

using namespace lobby;

void Lobby::shutdown(SteadyTime now)
{
    endGames(now);
    sayGoodbye();
}

void Lobby::endGames(SteadyTime /*now*/)
{
    stopSearches();
    std::vector<int> numbers;
    for (const auto& [number, game] : m_games)
        numbers.push_back(number);
    for (int number : numbers) {
        Game& game = *m_games.find(number);
        const std::string line =
            "The server is shutting down: game " + std::to_string(number) + " ends unfinished.";
        for (draughts::Side side : {draughts::Side::White, draughts::Side::Black}) {
            if (!game.seat(side).computer)
                send(game.seat(side).player, line);
        }
        for (PlayerId id : game.observers())
            send(id, line);
        event(0, "game " + std::to_string(number) + " ends unfinished: the server shuts down");
        keepRecord(game, "*", "the server shut down");
        m_games.erase(number);
        noteDeadlines(number);
    }
}

void Lobby::sayGoodbye()
{
    for (auto& [id, player] : m_players) {
        send(id, "The server is shutting down. Goodbye.");
        m_out.closes.push_back(id);
    }
}
