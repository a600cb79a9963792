// SPDX-License-Identifier: GPL-3.0-or-later
// The games in progress, by number; numbers are never reused. Qt-free.
#pragma once

#include "server/lobby/game.h"

#include <map>
#include <string_view>

namespace lobby {

class Games
{
public:
    Game& start(Seat white, Seat black, const std::optional<TimeControl>& clock, int level,
                SteadyTime now);
    Game* find(int number);
    const Game* find(int number) const;
    void erase(int number) { m_games.erase(number); }

    // The game that waits for the dropped player of that name to come back, and their side.
    Game* heldFor(std::string_view name, draughts::Side& side);

    int count() const { return int(m_games.size()); }
    bool empty() const { return m_games.empty(); }
    auto begin() { return m_games.begin(); }
    auto end() { return m_games.end(); }
    auto begin() const { return m_games.begin(); }
    auto end() const { return m_games.end(); }

private:
    std::map<int, Game> m_games;
    int m_next = 1;
};

} // namespace lobby
