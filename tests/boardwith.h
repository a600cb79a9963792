// SPDX-License-Identifier: GPL-3.0-or-later
// Draughts positions for the server's tests, written as the pieces on them.
#pragma once

#include "server/rules/draughts.h"

#include <initializer_list>
#include <utility>

// An otherwise empty board with the given codes on the given squares.
inline draughts::Board boardWith(std::initializer_list<std::pair<int, char>> pieces)
{
    draughts::Board board{};
    board.fill('.');
    board[0] = ' ';
    for (const auto& [square, code] : pieces)
        board[std::size_t(square)] = code;
    return board;
}
