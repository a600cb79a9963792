// SPDX-License-Identifier: GPL-3.0-or-later
// What the idle players are told of others' seeks, gathered into one notice an interval: 300
// players seeking at once tell each of the others one line, not 300. The first seek after a
// quiet interval is told at once. Qt-free.
#pragma once

#include "server/lobby/outbox.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lobby {

class SeekNotices
{
public:
    explicit SeekNotices(std::chrono::milliseconds interval) : m_interval(interval) {}

    // A seek to tell of; one withdrawn that was told of (the seeker's name); a seek that goes
    // before it was told of.
    void sought(PlayerId player);
    void withdrawn(PlayerId player, std::string name);
    void dropped(PlayerId player);

    // When the next notice is due: nothing when there is nothing to tell.
    std::optional<SteadyTime> due() const;
    bool isDue(SteadyTime now) const { return due() && *due() <= now; }

    // What the next notice tells, taken: the seeks to tell of (whether they still stand is the
    // caller's to check) and the withdrawn ones' names. The one after is due an interval later.
    struct Notice
    {
        std::vector<PlayerId> sought;
        std::vector<std::pair<PlayerId, std::string>> withdrawn;
    };
    Notice take(SteadyTime now);

private:
    std::chrono::milliseconds m_interval;
    std::optional<SteadyTime> m_last; // the last notice
    std::vector<PlayerId> m_sought;   // in the order sought
    std::vector<std::pair<PlayerId, std::string>> m_withdrawn;
};

// The one line of a notice: a single seek or withdrawal in the words a lone one has always
// had, more as counts with the first names. seeks: each seeker's name and terms.
std::string seekNoticeText(const std::vector<std::pair<std::string, std::string>>& seeks,
                           const std::vector<std::string>& withdrawn);

} // namespace lobby
