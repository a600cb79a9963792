// SPDX-License-Identifier: GPL-3.0-or-later
// Chat: what a player says, as the others read it (printable, within the line limit), and the
// rationing of SAY lines, which reach every observer of a game, and of TELL lines, both those a
// player sends and those a player receives from everyone together. Qt-free.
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
    Chat(std::chrono::milliseconds sayInterval, std::chrono::milliseconds toldInterval,
         int toldCount)
        : m_said(sayInterval), m_told(sayInterval), m_heard(toldInterval, toldCount),
          m_talk(toldInterval, toldCount)
    {}

    // Whether the player may SAY something now (then it counts as said).
    bool maySay(PlayerId player, SteadyTime now) { return m_said.allow(player, now); }
    // Whether the player may TELL something now (then it counts as told).
    bool mayTell(PlayerId player, SteadyTime now) { return m_told.allow(player, now); }
    // Whether the player may be told something now (then it counts as heard).
    bool mayHear(PlayerId player, SteadyTime now) { return m_heard.allow(player, now); }
    // Whether something may be said in the game now, which its players and observers all hear
    // (then it counts as said there): as many lines as one player may be told.
    bool mayTalkIn(int game, SteadyTime now) { return m_talk.allow(game, now); }
    void gameOver(int game) { m_talk.forget(game); }
    void forget(PlayerId player)
    {
        m_said.forget(player);
        m_told.forget(player);
        m_heard.forget(player);
    }

    // The text as it may follow the prefix in one line: control characters shown as "?", cut
    // to the line limit without cutting a character in two.
    static std::string shown(std::string_view prefix, std::string_view text);

private:
    Ration m_said;
    Ration m_told;
    Ration m_heard;
    Ration m_talk; // by game
};

} // namespace lobby
