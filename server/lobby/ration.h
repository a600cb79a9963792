// SPDX-License-Identifier: GPL-3.0-or-later
// At most so many of something a player does (or receives) in any interval: what one line of a
// player's reaches many others with must not become a flood. Qt-free.
#pragma once

#include "server/lobby/outbox.h"

#include <chrono>
#include <map>
#include <vector>

namespace lobby {

class Ration
{
public:
    explicit Ration(std::chrono::milliseconds interval, int count = 1)
        : m_interval(interval), m_count(count < 1 ? 1 : std::size_t(count))
    {}

    // Whether the player may do it now; if so, it counts as done now.
    bool allow(PlayerId player, SteadyTime now)
    {
        std::vector<SteadyTime>& done = m_done[player]; // the latest, oldest first
        if (done.size() >= m_count && now - done.front() < m_interval)
            return false;
        if (done.size() >= m_count)
            done.erase(done.begin());
        done.push_back(now);
        return true;
    }
    void forget(PlayerId player) { m_done.erase(player); }

private:
    std::chrono::milliseconds m_interval;
    std::size_t m_count;
    std::map<PlayerId, std::vector<SteadyTime>> m_done;
};

} // namespace lobby
