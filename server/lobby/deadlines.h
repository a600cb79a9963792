// SPDX-License-Identifier: GPL-3.0-or-later
// Times by key, kept in order: setting one, clearing one and finding the earliest cost
// O(log n), so that a server with many games does not look at each of them on every command.
// Qt-free.
#pragma once

#include "server/lobby/outbox.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace lobby {

template <typename Key> class Deadlines
{
public:
    // The key's time, or none to forget it.
    void set(Key key, std::optional<SteadyTime> when)
    {
        const auto it = m_byKey.find(key);
        if (it != m_byKey.end()) {
            if (when && it->second == *when)
                return;
            m_byTime.erase({it->second, key});
            if (!when) {
                m_byKey.erase(it);
                return;
            }
            it->second = *when;
        } else if (!when) {
            return;
        } else {
            m_byKey.emplace(key, *when);
        }
        m_byTime.emplace(*when, key);
    }
    void clear(Key key) { set(key, std::nullopt); }

    std::optional<SteadyTime> earliest() const
    {
        if (m_byTime.empty())
            return std::nullopt;
        return m_byTime.begin()->first;
    }
    // The key whose time is the earliest, when that has come by now.
    std::optional<Key> due(SteadyTime now) const
    {
        if (m_byTime.empty() || m_byTime.begin()->first > now)
            return std::nullopt;
        return m_byTime.begin()->second;
    }
    bool empty() const { return m_byTime.empty(); }
    std::size_t size() const { return m_byTime.size(); }

private:
    std::set<std::pair<SteadyTime, Key>> m_byTime;
    std::unordered_map<Key, SteadyTime> m_byKey;
};

} // namespace lobby
