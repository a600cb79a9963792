// SPDX-License-Identifier: GPL-3.0-or-later
// One client's conversation with the game server: commands in, reply lines out. Qt-free.
#pragma once

#include "server/rules/draughts.h"

#include <string>
#include <string_view>
#include <vector>

class GameSession
{
public:
    explicit GameSession(int searchDepth = 4) : m_searchDepth(searchDepth) {}

    static std::vector<std::string> greeting();
    static std::vector<std::string> help();

    // Where the pieces of a position string stand, as one line of text:
    // "White men: 31-50. White kings: none. Black men: 1-20. Black kings: none."
    static std::string piecesLine(std::string_view position);

    // Handles one command line (without its line end) and returns the lines to send back.
    std::vector<std::string> handle(std::string_view line);

    // After QUIT: the connection is to be closed once the replies are sent.
    bool isClosing() const { return m_closing; }
    bool isPlaying() const { return m_playing; }
    const draughts::Board& board() const { return m_board; }
    void setBoard(const draughts::Board& board)
    {
        m_board = board;
        m_playing = true;
    }

    // What the last command did, for the server's own log; empty when it changed nothing.
    const std::string& lastEvent() const { return m_lastEvent; }

private:
    std::vector<std::string> play(std::string_view text);
    std::string positionLine() const;

    draughts::Board m_board = draughts::startingBoard();
    bool m_playing = false;
    bool m_closing = false;
    int m_searchDepth;
    std::string m_lastEvent;
};
