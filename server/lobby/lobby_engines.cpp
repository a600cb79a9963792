// SPDX-License-Identifier: GPL-3.0-or-later
// The lobby's engines: outside programs seated as players, whose links answer challenges and
// play moves for them, and whose games end as their loss when they send what cannot be played.
#include "server/lobby.h"
#include "server/lobby/movecheck.h"
#include "server/lobby/wording.h"

using namespace lobby;

PlayerId Lobby::connectEngine(SteadyTime now, const std::string& name, std::string address)
{
    m_now = now;
    draughts::Side side{};
    if (!Players::isValidName(name) || Players::isReservedName(name) ||
        m_players.findByName(name) != nullptr || m_games.heldFor(name, side) != nullptr)
        return 0;
    const PlayerId id = m_nextPlayer++;
    Player& player = m_players.add(id);
    player.address = std::move(address);
    player.name = name;
    player.engine = true;
    event(id, "engine seated as " + name);
    return id;
}

void Lobby::forfeit(PlayerId engine, const std::string& what, SteadyTime now)
{
    m_now = now;
    const Player* player = m_players.find(engine);
    Game* game = player != nullptr ? m_games.find(player->game) : nullptr;
    if (game == nullptr)
        return;
    const draughts::Side side = game->sideOf(engine);
    m_forfeits[game->number()] = what;
    game->end({Ending::Reason::Forfeit, draughts::opponent(side), std::nullopt});
    finish(*game);
}

std::vector<Challenge> Lobby::challengesTo(PlayerId player) const
{
    std::vector<Challenge> waiting;
    for (const Challenge& challenge : m_seeks.challenges()) {
        if (challenge.to == player)
            waiting.push_back(challenge);
    }
    return waiting;
}

std::vector<draughts::Move> Lobby::lastMovesOf(PlayerId engine) const
{
    const Player* player = m_players.find(engine);
    return player != nullptr ? player->lastMoves : std::vector<draughts::Move>{};
}

const Game* Lobby::game(int number) const
{
    return m_games.find(number);
}

std::optional<TimeControl> Lobby::scaled(const std::optional<TimeControl>& clock) const
{
    if (!clock || m_options.clockMinute == std::chrono::minutes(1))
        return clock;
    const auto scale = [this](std::chrono::milliseconds length) {
        return std::chrono::milliseconds(length.count() * m_options.clockMinute.count() / 60'000);
    };
    return TimeControl{scale(clock->initial), scale(clock->increment)};
}
