// SPDX-License-Identifier: GPL-3.0-or-later
// At most one of something a player does in each interval: what one line of a player's
// reaches many others with must not become a flood. Qt-free.
#pragma once

#include "server/lobby/outbox.h"

#include <chrono>
#include <map>

namespace lobby {

class Ration
{
public:
    explicit Ration(std::chrono::milliseconds interval) : m_interval(interval) {}

    // Whether the player may do it now; if so, it counts as done now.
    bool allow(PlayerId player, SteadyTime now)
    {
        const auto it = m_last.find(player);
        if (it != m_last.end() && now - it->second < m_interval)
            return false;
        m_last[player] = now;
        return true;
    }
    void forget(PlayerId player) { m_last.erase(player); }

private:
    std::chrono::milliseconds m_interval;
    std::map<PlayerId, SteadyTime> m_last;
};

} // namespace lobby
