// SPDX-License-Identifier: GPL-3.0-or-later
// One client's conversation with the game server: commands in, reply lines out. Qt-free.
#pragma once

#include "server/rules/draughts.h"

#include <string>
#include <string_view>
#include <vector>

// The answer to one command line.
struct Reply
{
    Reply(std::vector<std::string> lines = {}, std::string event = {}, bool close = false)
        : lines(std::move(lines)), event(std::move(event)), close(close)
    {}

    std::vector<std::string> lines; // to send back, without line ends
    std::string event;              // what happened, for the server's own log; empty: nothing
    bool close = false;             // close the connection once the lines are sent
};

class GameSession
{
public:
    explicit GameSession(int searchDepth = 4) : m_searchDepth(searchDepth) {}

    static std::vector<std::string> greeting();
    static std::vector<std::string> help();

    // Where the pieces of a position string stand, as one line of text:
    // "White men: 31-50. White kings: none. Black men: 1-20. Black kings: none."
    static std::string piecesLine(std::string_view position);

    // Handles one command line (without its line end).
    Reply handle(std::string_view line);

    bool isPlaying() const { return m_playing; }
    const draughts::Board& board() const { return m_board; }
    void setBoard(const draughts::Board& board)
    {
        m_board = board;
        m_playing = true;
    }

private:
    // One function per command.
    Reply newGame();
    Reply showBoard() const;
    Reply resign();
    Reply play(std::string_view text);
    static Reply notUnderstood(std::string_view text);
    std::string positionLine() const;

    draughts::Board m_board = draughts::startingBoard();
    bool m_playing = false;
    int m_searchDepth;
};
