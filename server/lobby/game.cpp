// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/game.h"

#include <algorithm>

namespace lobby {

using draughts::Side;

const char* Ending::result() const
{
    if (!winner)
        return "1-1";
    return *winner == Side::White ? "2-0" : "0-2";
}

Game::Game(int number, Seat white, Seat black, const std::optional<TimeControl>& clock, int level,
           SteadyTime now)
    : m_number(number), m_level(level), m_seats{std::move(white), std::move(black)}, m_clock(clock),
      m_turnStarted(now)
{
    if (clock)
        m_remaining = {clock->initial, clock->initial};
}

Game::~Game()
{
    stopSearch();
}

Side Game::sideOf(PlayerId player) const
{
    return m_seats[0].player == player ? Side::White : Side::Black;
}

Game::Played Game::play(const draughts::Move& move, SteadyTime now)
{
    Played played;
    if (m_ending)
        return played;
    if (!chargeClock(now)) {
        flagFell();
        return played;
    }
    played.played = true;
    played.drawOfferWithdrawn = m_drawOfferedBy.has_value();
    m_drawOfferedBy.reset();
    const draughts::Board before = m_board;
    const Side mover = m_toMove;
    m_moves.push_back(move);
    m_board = draughts::applyMove(m_board, move);
    m_toMove = draughts::opponent(mover);
    const std::optional<draughts::DrawReason> drawn =
        m_draws.afterMove(before, move, m_board, m_toMove);
    if (draughts::legalMoves(m_board, m_toMove).empty()) {
        const bool hasPieces = std::any_of(m_board.begin() + 1, m_board.end(), [&](char square) {
            return draughts::isPieceOf(square, m_toMove);
        });
        m_ending = Ending{hasPieces ? Ending::Reason::NoMoveLeft : Ending::Reason::NoPiecesLeft,
                          mover, std::nullopt};
    } else if (drawn)
        m_ending = Ending{Ending::Reason::DrawRule, std::nullopt, drawn};
    if (m_ending)
        stopSearch();
    return played;
}

void Game::end(const Ending& ending)
{
    if (m_ending)
        return;
    m_ending = ending;
    stopSearch();
}

Game::Offer Game::offerDraw(Side side)
{
    if (m_drawOfferedBy == draughts::opponent(side)) {
        end({Ending::Reason::Agreement, std::nullopt, std::nullopt});
        return Offer::Agreed;
    }
    if (m_drawOfferedBy == side)
        return Offer::AlreadyMade;
    m_drawOfferedBy = side;
    return Offer::Made;
}

bool Game::chargeClock(SteadyTime now)
{
    if (!m_clock)
        return true;
    auto& left = m_remaining[index(m_toMove)];
    left -= std::chrono::duration_cast<std::chrono::milliseconds>(now - m_turnStarted);
    if (left <= std::chrono::milliseconds(0))
        return false;
    left += m_clock->increment;
    m_turnStarted = now;
    return true;
}

std::chrono::milliseconds Game::timeLeft(SteadyTime now) const
{
    return m_remaining[index(m_toMove)] -
           std::chrono::duration_cast<std::chrono::milliseconds>(now - m_turnStarted);
}

std::optional<SteadyTime> Game::flagTime() const
{
    if (!m_clock || m_ending)
        return std::nullopt;
    return m_turnStarted + m_remaining[index(m_toMove)];
}

void Game::flagFell()
{
    m_remaining[index(m_toMove)] = std::chrono::milliseconds(0);
    end({Ending::Reason::TimeOut, draughts::opponent(m_toMove), std::nullopt});
}

void Game::addObserver(PlayerId player)
{
    m_observers.push_back(player);
}

void Game::removeObserver(PlayerId player)
{
    std::erase(m_observers, player);
}

std::shared_ptr<std::atomic<bool>> Game::startSearch()
{
    m_searchStop = std::make_shared<std::atomic<bool>>(false);
    return m_searchStop;
}

void Game::stopSearch()
{
    if (m_searchStop)
        *m_searchStop = true;
}

void Game::setPosition(const draughts::Board& board, Side toMove)
{
    m_board = board;
    m_toMove = toMove;
    m_start = board;
    m_firstToMove = toMove;
    m_moves.clear();
    m_draws.restart(board, toMove);
}

} // namespace lobby
