// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/seeks.h"

#include <algorithm>

namespace lobby {

std::optional<Seek> Seeks::withdraw(PlayerId player)
{
    const auto it = m_seeks.find(player);
    if (it == m_seeks.end())
        return std::nullopt;
    const Seek seek = it->second;
    m_seeks.erase(it);
    return seek;
}

const Seek* Seeks::seekOf(PlayerId player) const
{
    const auto it = m_seeks.find(player);
    return it != m_seeks.end() ? &it->second : nullptr;
}

Seek* Seeks::seekOf(PlayerId player)
{
    const auto it = m_seeks.find(player);
    return it != m_seeks.end() ? &it->second : nullptr;
}

void Seeks::challenge(const Challenge& challenge)
{
    dropChallenge(challenge.from, challenge.to);
    m_challenges.push_back(challenge);
}

std::optional<Challenge> Seeks::challengeBetween(PlayerId from, PlayerId to) const
{
    for (const Challenge& challenge : m_challenges) {
        if (challenge.from == from && challenge.to == to)
            return challenge;
    }
    return std::nullopt;
}

void Seeks::dropChallenge(PlayerId from, PlayerId to)
{
    std::erase_if(m_challenges, [&](const Challenge& challenge) {
        return challenge.from == from && challenge.to == to;
    });
}

void Seeks::dropBetween(PlayerId a, PlayerId b)
{
    std::erase_if(m_challenges, [&](const Challenge& challenge) {
        return (challenge.from == a && challenge.to == b) ||
               (challenge.from == b && challenge.to == a);
    });
}

std::vector<Challenge> Seeks::takeAllOf(PlayerId player)
{
    std::vector<Challenge> taken, kept;
    for (const Challenge& challenge : m_challenges)
        (challenge.from == player || challenge.to == player ? taken : kept).push_back(challenge);
    m_challenges = std::move(kept);
    return taken;
}

void Seeks::forget(PlayerId player)
{
    m_seeks.erase(player);
    m_announced.forget(player);
}

} // namespace lobby
