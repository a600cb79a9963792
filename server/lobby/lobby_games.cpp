// SPDX-License-Identifier: GPL-3.0-or-later
// The lobby's games: starting one against the computer, moves, draws and resignations, the
// computer's searches, the end of a game, and games that wait for a dropped player.
#include "server/lobby.h"
#include "server/lobby/commandtext.h"
#include "server/lobby/movecheck.h"
#include "server/lobby/wording.h"

#include <algorithm>

using namespace lobby;

using draughts::Move;
using draughts::Side;
using wording::sideTitle;

std::optional<draughts::Move> runSearch(const SearchJob& job)
{
    return draughts::think(job.board, job.side, job.limits).move;
}

namespace {

// Why the game ended, as everyone in it is told: "bob resigns; alice wins".
std::string endingText(const Game& game, const Ending& ending, std::chrono::milliseconds grace,
                       const std::string& forfeit)
{
    const auto winner = [&] { return wording::seatName(game, *ending.winner); };
    const auto loser = [&] { return wording::seatName(game, draughts::opponent(*ending.winner)); };
    switch (ending.reason) {
    case Ending::Reason::NoMoveLeft:
        return loser() + " has no move left; " + winner() + " wins";
    case Ending::Reason::NoPiecesLeft:
        return loser() + " has no pieces left; " + winner() + " wins";
    case Ending::Reason::DrawRule:
        return "drawn, " + draughts::drawText(*ending.drawRule);
    case Ending::Reason::Agreement:
        return "drawn by agreement";
    case Ending::Reason::Resignation:
        return loser() + " resigns; " + winner() + " wins";
    case Ending::Reason::TimeOut:
        return loser() + "'s time ran out; " + winner() + " wins";
    case Ending::Reason::NotBack:
        return loser() + " did not come back within " + wording::durationText(grace) + "; " +
               winner() + " wins";
    case Ending::Reason::Forfeit:
        return loser() + " sent " + forfeit + "; " + winner() + " wins";
    }
    return {};
}

// The same, as the person in a game against the computer is told it.
std::string endingForPerson(const Game& game, const Ending& ending)
{
    const std::string again = " Type NEW for another game.";
    const bool computerLost = ending.winner && !game.seat(*ending.winner).computer;
    const Side lost = ending.winner ? draughts::opponent(*ending.winner) : Side::White;
    const std::string winnerSide = ending.winner ? sideName(*ending.winner) : "";
    switch (ending.reason) {
    case Ending::Reason::NoMoveLeft:
        return computerLost ? sideTitle(lost) + " has no move left: you win!" + again
                            : "You have no move left: " + winnerSide + " wins." + again;
    case Ending::Reason::NoPiecesLeft:
        return computerLost ? sideTitle(lost) + " has no pieces left: you win!" + again
                            : "You have no pieces left: " + winnerSide + " wins." + again;
    case Ending::Reason::DrawRule:
        return "The game is drawn: " + draughts::drawText(*ending.drawRule) + "." + again;
    case Ending::Reason::Resignation:
        return "You resign: " + winnerSide + " wins." + again;
    case Ending::Reason::TimeOut:
        return computerLost ? sideTitle(lost) + "'s time ran out: you win!" + again
                            : "Your time ran out: " + winnerSide + " wins." + again;
    case Ending::Reason::Forfeit:
        return "You sent a move that cannot be played: " + winnerSide + " wins." + again;
    case Ending::Reason::Agreement:
    case Ending::Reason::NotBack:
        break;
    }
    return {};
}

} // namespace

void Lobby::newGame(Player& player, const Command& command)
{
    const auto parsed = parseTerms(command.words, 0, true);
    const Terms* terms = std::get_if<Terms>(&parsed);
    if (terms == nullptr) {
        send(player.id, std::get<std::string>(parsed));
        return send(player.id, "Write NEW, and if you like level 1 to 10, white or black, minutes "
                               "and seconds a move: NEW level 6 black 5 3.");
    }
    if (const Game* game = personGameOf(player))
        return send(player.id, "You are playing game " + std::to_string(game->number()) +
                                   " against a person: RESIGN or agree a DRAW first.");
    m_seeks.withdraw(player.id);
    dropChallengesOf(player.id, player.name + " has started another game");
    abandonComputerGame(player, true);
    stopLookingOn(player, "a game of your own starts");
    const Side colour = terms->colour.value_or(Side::White);
    Seat person = Seat::person(player.id, player.name);
    person.engine = player.engine;
    Seat computer = Seat::theComputer();
    const int level = terms->level.value_or(draughts::DefaultLevel);
    Game& game = colour == Side::White ? m_games.start(std::move(person), std::move(computer),
                                                       scaled(terms->clock), level, m_now)
                                       : m_games.start(std::move(computer), std::move(person),
                                                       scaled(terms->clock), level, m_now);
    player.game = game.number();
    send(player.id, "New game at level " + std::to_string(game.level()) + ": you play " +
                        sideName(colour) + ", white moves first" +
                        (terms->clock ? "; " + wording::timeControlText(*terms->clock) : "") + ".");
    send(player.id, wording::positionLine(game.board()));
    event(player.id,
          "new game" + (command.args.empty() ? std::string() : " " + printable(command.args)));
    if (colour == Side::Black)
        requestSearch(game);
}

void Lobby::leaveOtherGames(Player& player)
{
    m_seeks.withdraw(player.id);
    dropChallengesOf(player.id, player.name + " has started another game");
    abandonComputerGame(player, true);
}

void Lobby::stopLookingOn(Player& player, const std::string& why)
{
    if (Game* watched = m_games.find(player.observing)) {
        watched->removeObserver(player.id);
        send(player.id,
             "You no longer observe game " + std::to_string(watched->number()) + ": " + why + ".");
    }
    player.observing = 0;
    if (const auto replay = m_replays.find(player.id); replay != m_replays.end()) {
        send(player.id, "Replay of record " + std::to_string(replay->second.number()) +
                            " stopped: " + why + ".");
        m_replays.erase(replay);
    }
}

void Lobby::abandonComputerGame(Player& player, bool tell)
{
    Game* game = m_games.find(player.game);
    if (game == nullptr || !game->againstComputer())
        return;
    game->stopSearch();
    const std::string number = std::to_string(game->number());
    for (PlayerId id : game->observers()) {
        send(id, "Game " + number + " is over: " + player.name + " left it.");
        if (Player* observer = m_players.find(id))
            observer->observing = 0;
    }
    if (std::string note = takeExchange(*game); !note.empty())
        event(player.id, std::move(note));
    if (tell)
        send(player.id, "Your game " + number + " against " +
                            wording::seatName(*game, draughts::opponent(game->sideOf(player.id))) +
                            " is abandoned and not kept as a record.");
    player.lastBoard = game->board();
    player.game = 0;
    event(player.id, "leaves game " + number + " against the computer");
    m_chat.gameOver(game->number());
    m_games.erase(game->number());
}

void Lobby::resume(Player& player, Game& game, Side side)
{
    leaveOtherGames(player);
    Seat& seat = game.seat(side);
    seat.player = player.id;
    seat.awayUntil.reset();
    const std::string away =
        wording::durationText(std::chrono::ceil<std::chrono::milliseconds>(m_now - seat.awaySince));
    const std::string meanwhile = wording::movesText(game, seat.awayAtPly);
    player.name = seat.name;
    player.game = game.number();
    const std::string number = std::to_string(game.number());
    stopLookingOn(player, "your game " + number + " goes on");
    sendToGame(game, seat.name + " is back: game " + number + " goes on.", player.id);
    send(player.id, "Welcome back, " + seat.name + ": game " + number + " against " +
                        wording::seatName(game, draughts::opponent(side)) + " goes on; " +
                        wording::turnText(game, m_now) + ".");
    send(player.id, "You were away " + away + "; " +
                        (meanwhile.empty() ? "nothing was played meanwhile."
                                           : "played meanwhile: " + meanwhile + "."));
    send(player.id, wording::positionLine(game.board()));
    event(player.id, "comes back to game " + number + " as " + seat.name);
}

void Lobby::moveCommand(Player& player, const Command& command)
{
    move(player, command.args);
}

void Lobby::move(Player& player, std::string_view text)
{
    Game* game = m_games.find(player.game);
    if (game == nullptr) {
        if (player.observing != 0)
            return send(player.id, "You are observing game " + std::to_string(player.observing) +
                                       ": observers cannot move.");
        return send(player.id, "No game in progress: type NEW to start one.");
    }
    const Side side = game->sideOf(player.id);
    if (game->toMove() != side) {
        if (game->againstComputer())
            return send(player.id, "Not your move: the computer is thinking.");
        return send(player.id, "Not your move: " + wording::toMoveText(*game) + ".");
    }
    const std::variant<Move, std::string> checked = checkMove(game->board(), side, text);
    if (const auto* error = std::get_if<std::string>(&checked))
        return send(player.id, *error);
    playMove(*game, std::get<Move>(checked));
}

void Lobby::playMove(Game& game, const Move& move)
{
    const Side mover = game.toMove();
    const Game::Played played = game.play(move, m_now);
    if (!played.played)
        return finish(game); // too late: the flag fell before the move came
    if (played.drawOfferWithdrawn) {
        for (Side side : {Side::White, Side::Black})
            send(game.seat(side).player, "The draw offer is off: a move was played.");
    }
    const Seat& seat = game.seat(mover);
    const std::string clocks = wording::clocksText(game);
    const std::string moveLine = "Game " + std::to_string(game.number()) + ": " +
                                 wording::seatName(game, mover) + " plays " + move.notation() +
                                 "; " + wording::toMoveText(game) + "." + clocks;
    const std::string position = wording::positionLine(game.board());
    if (game.againstComputer()) {
        const PlayerId person = game.person();
        send(person, (seat.computer ? sideTitle(mover) + " plays " : std::string("You play ")) +
                         move.notation() + "." + clocks);
        send(person, position);
        noteExchange(game, std::string(sideName(mover)) + " " + move.notation());
        if (seat.computer)
            event(person, takeExchange(game));
    } else {
        for (Side side : {Side::White, Side::Black}) {
            send(game.seat(side).player, moveLine);
            send(game.seat(side).player, position);
        }
        event(0, "game " + std::to_string(game.number()) + ": " + sideName(mover) + " " +
                     move.notation());
    }
    for (PlayerId id : game.observers()) {
        send(id, moveLine);
        send(id, position);
    }

    if (const std::optional<Ending>& ending = game.ending()) {
        if (game.againstComputer()) {
            std::string note = takeExchange(game);
            if (!note.empty())
                note += ", ";
            if (ending->reason == Ending::Reason::NoMoveLeft)
                note += std::string(sideName(game.toMove())) + " has no move: " + sideName(mover) +
                        " wins";
            else if (ending->reason == Ending::Reason::NoPiecesLeft)
                note += std::string(sideName(game.toMove())) +
                        " has no pieces: " + sideName(mover) + " wins";
            else
                note += "drawn";
            event(game.person(), std::move(note));
        }
        return finish(game);
    }
    if (game.seat(game.toMove()).computer)
        requestSearch(game);
}

void Lobby::requestSearch(Game& game)
{
    SearchJob job;
    job.game = game.number();
    job.ply = game.plies();
    job.board = game.board();
    job.side = game.toMove();
    job.limits = draughts::levelLimits(game.level());
    if (m_options.searchDepth > 0)
        job.limits.maxDepth = std::min(job.limits.maxDepth, m_options.searchDepth);
    if (game.timeControl()) {
        // What is left of the computer's own time, less what has passed since its turn began.
        job.limits.budget = draughts::clockBudget(job.limits.budget, game.timeLeft(m_now),
                                                  game.timeControl()->increment);
    }
    job.stop = game.startSearch();
    job.limits.stop = job.stop.get();
    m_out.searches.push_back(std::move(job));
}

void Lobby::searchDone(const SearchJob& job, const std::optional<Move>& move, SteadyTime now)
{
    m_now = now;
    Game* game = m_games.find(job.game);
    if (game == nullptr || game->plies() != job.ply || !game->seat(game->toMove()).computer ||
        !move)
        return; // stale: the game ended or went on without it
    game->searchAnswered();
    playMove(*game, *move);
    noteDeadlines(job.game);
}

void Lobby::resign(Player& player, const Command&)
{
    Game* game = m_games.find(player.game);
    if (game == nullptr)
        return send(player.id, "No game in progress: type NEW to start one.");
    const Side side = game->sideOf(player.id);
    if (game->againstComputer())
        event(player.id, std::string(sideName(side)) + " resigns");
    game->end({Ending::Reason::Resignation, draughts::opponent(side), std::nullopt});
    finish(*game);
}

void Lobby::draw(Player& player, const Command&)
{
    Game* game = m_games.find(player.game);
    if (game == nullptr)
        return send(player.id, "No game in progress: type NEW to start one.");
    if (game->againstComputer())
        return send(player.id, "The computer declines the draw: play on.");
    const Side side = game->sideOf(player.id);
    const Seat& other = game->seat(draughts::opponent(side));
    switch (game->offerDraw(side)) {
    case Game::Offer::Agreed:
        return finish(*game);
    case Game::Offer::AlreadyMade:
        return send(player.id,
                    "You have offered a draw already: " + other.name + " accepts it with DRAW.");
    case Game::Offer::Made:
        send(player.id, "You offer " + other.name + " a draw.");
        send(other.player,
             player.name + " offers a draw: type DRAW to accept, or move to decline.");
        return;
    }
}

void Lobby::finish(Game& game)
{
    const Ending ending = *game.ending();
    const auto forfeit = m_forfeits.find(game.number());
    const std::string why = endingText(game, ending, m_options.reconnectGrace,
                                       forfeit != m_forfeits.end() ? forfeit->second : "");
    if (forfeit != m_forfeits.end())
        m_forfeits.erase(forfeit);
    const std::string over =
        "Game " + std::to_string(game.number()) + " is over: " + why + ", " + ending.result() + ".";
    const std::string personLine = game.againstComputer() ? endingForPerson(game, ending) : "";
    for (Side side : {Side::White, Side::Black}) {
        const Seat& seat = game.seat(side);
        if (seat.computer)
            continue;
        if (std::string note = takeExchange(game); !note.empty())
            event(seat.player, std::move(note));
        Player* player = m_players.find(seat.player);
        if (player == nullptr)
            continue;
        send(player->id, personLine.empty() ? over : personLine);
        player->game = 0;
        player->lastBoard = game.board();
        if (player->engine) // its link still has to pass on the move that ended it
            player->lastMoves = game.moves();
    }
    for (PlayerId id : game.observers()) {
        send(id, over);
        if (Player* observer = m_players.find(id))
            observer->observing = 0;
    }
    event(0, "game " + std::to_string(game.number()) + " is over: " + why + ", " + ending.result());
    keepRecord(game, ending.result(), why.substr(0, why.find("; "))); // the result says who won
    m_chat.gameOver(game.number());
    m_games.erase(game.number());
}
