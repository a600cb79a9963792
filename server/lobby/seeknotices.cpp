// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/seeknotices.h"
#include "server/lobby/wording.h"

#include <algorithm>

namespace lobby {

void SeekNotices::sought(PlayerId player)
{
    if (std::find(m_sought.begin(), m_sought.end(), player) == m_sought.end())
        m_sought.push_back(player);
}

void SeekNotices::withdrawn(PlayerId player, std::string name)
{
    m_withdrawn.emplace_back(player, std::move(name));
}

void SeekNotices::dropped(PlayerId player)
{
    std::erase(m_sought, player);
}

std::optional<SteadyTime> SeekNotices::due() const
{
    if (m_sought.empty() && m_withdrawn.empty())
        return std::nullopt;
    return m_last ? *m_last + m_interval : SteadyTime{};
}

SeekNotices::Notice SeekNotices::take(SteadyTime now)
{
    m_last = now;
    return {std::exchange(m_sought, {}), std::exchange(m_withdrawn, {})};
}

namespace {

// "alice", "alice and bob", "alice, bob and 3 more".
std::string someNames(const std::vector<std::string>& names, std::size_t shown)
{
    shown = std::min(shown, names.size());
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    if (names.size() > shown)
        text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

std::string countedText(const std::vector<std::pair<std::string, std::string>>& seeks,
                        const std::vector<std::string>& withdrawn, std::size_t shown)
{
    std::vector<std::string> seekers;
    for (const auto& [name, terms] : seeks)
        seekers.push_back(name);
    std::string text = "Seeks:";
    if (!seekers.empty())
        text += " " + std::to_string(seekers.size()) + " new (" + someNames(seekers, shown) + ")";
    if (!withdrawn.empty())
        text += std::string(seekers.empty() ? " " : ", ") + std::to_string(withdrawn.size()) +
                " withdrawn (" + someNames(withdrawn, shown) + ")";
    return text + (seekers.empty() ? "." : "; WHO lists them, PLAY and a name accepts one.");
}

} // namespace

std::string seekNoticeText(const std::vector<std::pair<std::string, std::string>>& seeks,
                           const std::vector<std::string>& withdrawn)
{
    if (seeks.size() == 1 && withdrawn.empty())
        return seeks.front().first + " seeks a game, " + seeks.front().second + ": type PLAY " +
               seeks.front().first + " to accept.";
    if (seeks.empty() && withdrawn.size() == 1)
        return withdrawn.front() + "'s seek is withdrawn.";
    // Fewer names rather than a second line.
    for (std::size_t shown = 3; shown > 1; --shown) {
        std::string text = countedText(seeks, withdrawn, shown);
        if (wording::width(text) <= MaxLineWidth)
            return text;
    }
    return countedText(seeks, withdrawn, 1);
}

} // namespace lobby
