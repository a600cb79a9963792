// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/keytries.h"

#include <cctype>

namespace lobby {

std::string KeyTries::keyOf(std::string_view who, std::string_view name)
{
    std::string text(name);
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::string(who) + '\n' + text; // no name holds a line break
}

std::optional<SteadyTime> KeyTries::lockedUntil(std::string_view who, std::string_view name,
                                                SteadyTime now) const
{
    const auto it = m_names.find(keyOf(who, name));
    if (it == m_names.end() || !it->second.lockedUntil || *it->second.lockedUntil <= now)
        return std::nullopt;
    return it->second.lockedUntil;
}

void KeyTries::wrong(std::string_view who, std::string_view name, SteadyTime now)
{
    Tries& tries = m_names[keyOf(who, name)];
    if (tries.lockedUntil && *tries.lockedUntil <= now)
        tries.lockedUntil.reset();
    std::erase_if(tries.wrong, [&](SteadyTime at) { return now - at >= Window; });
    tries.wrong.push_back(now);
    if (int(tries.wrong.size()) >= MaxWrong) {
        tries.wrong.clear();
        tries.lockedUntil = now + Lockout;
    }
    if (m_names.size() >= m_pruneAt)
        prune(now);
}

void KeyTries::prune(SteadyTime now)
{
    std::erase_if(m_names, [&](const auto& entry) {
        const Tries& tries = entry.second;
        const bool locked = tries.lockedUntil && *tries.lockedUntil > now;
        const bool counting = !tries.wrong.empty() && now - tries.wrong.back() < Window;
        return !locked && !counting;
    });
    m_pruneAt = 2 * m_names.size() + 64;
}

} // namespace lobby
