// SPDX-License-Identifier: GPL-3.0-or-later
// Chat: what a player says, as the others read it (printable, within the line limit), and the
// rationing of SAY lines, which reach every observer of a game. Qt-free.
#pragma once

#include "server/lobby/outbox.h"
#include "server/lobby/ration.h"

#include <chrono>
#include <string>
#include <string_view>

namespace lobby {

class Chat
{
public:
    explicit Chat(std::chrono::milliseconds sayInterval) : m_said(sayInterval) {}

    // Whether the player may SAY something now (then it counts as said).
    bool maySay(PlayerId player, SteadyTime now) { return m_said.allow(player, now); }
    void forget(PlayerId player) { m_said.forget(player); }

    // The text as it may follow the prefix in one line: control characters shown as "?", cut
    // to the line limit without cutting a character in two.
    static std::string shown(std::string_view prefix, std::string_view text);

private:
    Ration m_said;
};

} // namespace lobby
