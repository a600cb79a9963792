// SPDX-License-Identifier: GPL-3.0-or-later
// A kept record played back to one player, a move at a time at a steady pace. Qt-free.
#pragma once

#include "server/lobby/outbox.h"
#include "server/records/pdn.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lobby {

class Game;

class Replay
{
public:
    // The record is shared with everyone else who replays it.
    Replay(int number, std::shared_ptr<const pdn::Record> record, SteadyTime now,
           std::chrono::milliseconds pace);

    int number() const { return m_number; }
    const pdn::Record& record() const { return *m_record; }
    const draughts::Board& board() const { return m_board; }
    SteadyTime due() const { return m_due; }
    // The lines of the moves due by now, and the record's end once it is due.
    std::vector<std::string> advance(SteadyTime now);
    bool done() const { return m_done; }

private:
    int m_number = 0;
    std::shared_ptr<const pdn::Record> m_record;
    draughts::Board m_board{};
    draughts::Side m_toMove = draughts::Side::White;
    std::size_t m_next = 0;
    std::chrono::milliseconds m_pace;
    SteadyTime m_due{};
    bool m_done = false;
};

// The record of a game that ended with this result, for the reason given; the date is today's.
pdn::Record gameRecord(const Game& game, const char* result, const std::string& ending);

} // namespace lobby
