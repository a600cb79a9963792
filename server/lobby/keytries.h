// SPDX-License-Identifier: GPL-3.0-or-later
// Wrong keys given for a name held for a game: after a few within a while, the name is locked
// out for a while, so that a key cannot be guessed by trying. The names' case does not count.
// Qt-free; the time is the caller's.
#pragma once

#include "server/lobby/outbox.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lobby {

class KeyTries
{
public:
    static constexpr int MaxWrong = 5;
    static constexpr std::chrono::minutes Window{10}; // the wrong keys counted are this recent
    static constexpr std::chrono::minutes Lockout{10};

    // Until when keys for the name are refused; nothing: they are not.
    std::optional<SteadyTime> lockedUntil(std::string_view name, SteadyTime now) const;
    void wrong(std::string_view name, SteadyTime now);
    void right(std::string_view name) { m_names.erase(folded(name)); }

private:
    struct Tries
    {
        std::vector<SteadyTime> wrong; // within the window, oldest first
        std::optional<SteadyTime> lockedUntil;
    };
    static std::string folded(std::string_view name);
    // Forgets the names whose tries no longer count, once in a while.
    void prune(SteadyTime now);

    std::map<std::string, Tries> m_names;
    std::size_t m_pruneAt = 64;
};

} // namespace lobby
