// SPDX-License-Identifier: GPL-3.0-or-later
// The lobby's games: seeks and challenges, moves, draws and resignations, observers, the
// computer's searches, and games that wait for a dropped player.
#include "defs/wire.h"
#include "server/commandtext.h"
#include "server/lobby.h"
#include "server/movecheck.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

using draughts::Move;
using draughts::Side;

namespace {

std::optional<Side> sideFromWord(std::string_view word)
{
    const std::string lowered = lower(word);
    if (lowered == "white")
        return Side::White;
    if (lowered == "black")
        return Side::Black;
    return std::nullopt;
}

std::string seatName(const auto& seat)
{
    return seat.computer ? std::string("the computer") : seat.name;
}

// "White", "Black": the computer's side as it begins a sentence.
std::string sideTitle(Side side)
{
    return side == Side::White ? "White" : "Black";
}

// 4:58, or 1:02:03 from an hour on; a clock that has run out shows 0:00.
std::string clockText(std::chrono::milliseconds left)
{
    const long long seconds = std::max<long long>(0, left.count() / 1000);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

bool isNumber(std::string_view word)
{
    return !word.empty() && word.size() <= 4 &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<draughts::Move> runSearch(const SearchJob& job)
{
    return draughts::think(job.board, job.side, job.limits).move;
}

std::optional<Lobby::Terms> Lobby::parseTerms(std::string_view words, bool levelAllowed)
{
    std::vector<std::string_view> list;
    for (std::string_view rest = trimmed(words); !rest.empty(); rest = afterFirstWord(rest))
        list.push_back(firstWord(rest));
    Terms terms;
    std::size_t i = 0;
    if (levelAllowed && i + 1 < list.size() && lower(list[i]) == "level" && isNumber(list[i + 1])) {
        const int level = std::stoi(std::string(list[i + 1]));
        if (level < draughts::LowestLevel || level > draughts::HighestLevel)
            return std::nullopt;
        terms.level = level;
        i += 2;
    }
    if (i < list.size() && sideFromWord(list[i])) {
        terms.colour = sideFromWord(list[i]);
        ++i;
    }
    if (i + 1 < list.size() && isNumber(list[i]) && isNumber(list[i + 1])) {
        const int minutes = std::stoi(std::string(list[i]));
        const int increment = std::stoi(std::string(list[i + 1]));
        if (minutes < 1 || minutes > 180 || increment > 60)
            return std::nullopt;
        terms.clock = TimeControl{std::chrono::minutes(minutes), std::chrono::seconds(increment)};
        i += 2;
    }
    if (i != list.size())
        return std::nullopt;
    return terms;
}

std::string Lobby::timeControlText(const TimeControl& clock)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(clock.initial).count();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.increment).count();
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + " each and " +
           std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") + " a move";
}

// --- Seeks and challenges -----------------------------------------------------------------

void Lobby::seek(Player& player, std::string_view args)
{
    const std::optional<Terms> terms = parseTerms(args, false);
    if (!terms)
        return send(player.id, "Write SEEK, SEEK white or SEEK black, and minutes and seconds a "
                               "move for clocks if you like: SEEK black 5 3.");
    if (const Game* game = findGame(player.game); game != nullptr && !game->againstComputer())
        return send(player.id,
                    "You are playing game " + std::to_string(game->number) + ": finish it first.");
    player.seeking = terms->colour.value_or(Side::White);
    player.seekClock = terms->clock;
    const std::string playing = std::string("playing ") + sideName(*player.seeking) +
                                (terms->clock ? ", " + timeControlText(*terms->clock) : "");
    send(player.id, "You seek a game, " + playing + ": anyone may type PLAY " + player.name +
                        " to accept. UNSEEK withdraws it.");
    // Seeking again and again must not become a way to flood everyone else.
    if (player.lastAnnounced && m_now - *player.lastAnnounced < m_options.announceInterval)
        return;
    player.lastAnnounced = m_now;
    for (const auto& [id, other] : m_players) {
        if (id != player.id && other.game == 0)
            send(id, player.name + " seeks a game, " + playing + ": type PLAY " + player.name +
                         " to accept.");
    }
    event(player.id, "seeks a game, " + playing);
}

void Lobby::unseek(Player& player)
{
    if (!player.seeking)
        return send(player.id, "You have no seek to withdraw.");
    player.seeking.reset();
    send(player.id, "Your seek is withdrawn.");
}

void Lobby::playAgainst(Player& player, std::string_view args)
{
    const std::string_view name = firstWord(args);
    const std::optional<Terms> terms = parseTerms(afterFirstWord(args), false);
    if (name.empty() || !terms)
        return send(player.id, "Write PLAY and a name, then white or black, and minutes and "
                               "seconds a move for clocks, if you like: PLAY alice black 5 3.");
    if (const Game* game = findGame(player.game); game != nullptr && !game->againstComputer())
        return send(player.id,
                    "You are playing game " + std::to_string(game->number) + ": finish it first.");
    Player* opponent = findByName(name);
    if (opponent == nullptr)
        return send(player.id, "No player named " + printable(cutAt(name, 40)) +
                                   " is connected: WHO lists who is.");
    if (opponent->id == player.id)
        return send(player.id, "You cannot play yourself: SEEK asks for an opponent.");
    if (const Game* game = findGame(opponent->game); game != nullptr && !game->againstComputer())
        return send(player.id, opponent->name + " is playing game " + std::to_string(game->number) +
                                   ": OBSERVE " + std::to_string(game->number) + " watches it.");

    // A seek is accepted on its own terms.
    if (opponent->seeking) {
        const std::optional<TimeControl> clock = opponent->seekClock;
        if (*opponent->seeking == Side::White)
            return startPersonGame(*opponent, player, clock);
        return startPersonGame(player, *opponent, clock);
    }
    // Two players who challenge each other agree, on the first challenge's terms.
    const auto theirs =
        std::find_if(m_challenges.begin(), m_challenges.end(), [&](const Challenge& challenge) {
            return challenge.from == opponent->id && challenge.to == player.id;
        });
    if (theirs != m_challenges.end()) {
        const Challenge agreed = *theirs;
        if (agreed.fromPlays == Side::White)
            return startPersonGame(*opponent, player, agreed.clock);
        return startPersonGame(player, *opponent, agreed.clock);
    }

    const Side colour = terms->colour.value_or(Side::White);
    std::erase_if(m_challenges, [&](const Challenge& challenge) {
        return challenge.from == player.id && challenge.to == opponent->id;
    });
    m_challenges.push_back({player.id, opponent->id, colour, terms->clock});
    send(opponent->id, player.name + " challenges you to a game, playing " + sideName(colour) +
                           (terms->clock ? ", " + timeControlText(*terms->clock) : "") +
                           ": type ACCEPT to play or DECLINE.");
    send(player.id, "You challenge " + opponent->name + ": waiting for " + opponent->name +
                        " to ACCEPT or DECLINE.");
}

void Lobby::answerChallenge(Player& player, std::string_view args, bool accept)
{
    const std::string_view name = firstWord(args);
    if (!afterFirstWord(args).empty())
        return notUnderstood(player, args);
    // The latest challenge, or the one from the player named.
    auto found = m_challenges.end();
    for (auto it = m_challenges.begin(); it != m_challenges.end(); ++it) {
        if (it->to != player.id)
            continue;
        const Player* from = findPlayer(it->from);
        if (name.empty() || (from != nullptr && lower(from->name) == lower(name)))
            found = it;
    }
    if (found == m_challenges.end()) {
        if (!name.empty())
            return send(player.id, "No challenge from " + printable(cutAt(name, 40)) +
                                       (accept ? " to accept." : " to decline."));
        return send(player.id, accept ? "No challenge to accept." : "No challenge to decline.");
    }
    Player* challenger = findPlayer(found->from);
    if (challenger == nullptr) // cannot happen: a leaving player's challenges go with them
        return;
    if (!accept) {
        m_challenges.erase(found);
        send(challenger->id, player.name + " declines your challenge.");
        return send(player.id, "You decline " + challenger->name + "'s challenge.");
    }
    if (const Game* game = findGame(player.game); game != nullptr && !game->againstComputer())
        return send(player.id,
                    "You are playing game " + std::to_string(game->number) + ": finish it first.");
    const Challenge accepted = *found;
    if (accepted.fromPlays == Side::White)
        return startPersonGame(*challenger, player, accepted.clock);
    startPersonGame(player, *challenger, accepted.clock);
}

void Lobby::dropChallengesOf(PlayerId id, const std::string& why)
{
    std::vector<Challenge> kept;
    for (const Challenge& challenge : m_challenges) {
        if (challenge.from != id && challenge.to != id) {
            kept.push_back(challenge);
            continue;
        }
        const Player* from = findPlayer(challenge.from);
        const Player* to = findPlayer(challenge.to);
        if (from == nullptr || to == nullptr)
            continue;
        if (challenge.from == id)
            send(to->id, from->name + "'s challenge is off: " + why + ".");
        else
            send(from->id, "Your challenge to " + to->name + " is off: " + why + ".");
    }
    m_challenges = std::move(kept);
}

// --- Starting and leaving games -------------------------------------------------------------

Lobby::Game& Lobby::startGame(Seat white, Seat black, const std::optional<TimeControl>& clock)
{
    const int number = m_nextGame++;
    Game& game = m_games[number];
    game.number = number;
    game.white = std::move(white);
    game.black = std::move(black);
    game.timeControl = clock;
    if (clock)
        game.remaining = {clock->initial, clock->initial};
    game.turnStarted = m_now;
    return game;
}

void Lobby::leaveOtherGames(Player& player)
{
    player.seeking.reset();
    dropChallengesOf(player.id, player.name + " has started another game");
    abandonComputerGame(player, true);
}

void Lobby::abandonComputerGame(Player& player, bool tell)
{
    Game* game = findGame(player.game);
    if (game == nullptr || !game->againstComputer())
        return;
    if (game->searchStop)
        *game->searchStop = true;
    for (PlayerId id : game->observers) {
        send(id, "Game " + std::to_string(game->number) + " is over: " + player.name + " left it.");
        if (Player* observer = findPlayer(id))
            observer->observing = 0;
    }
    if (!game->pendingEvent.empty())
        event(player.id, game->pendingEvent);
    if (tell)
        send(player.id, "Your game against the computer is abandoned.");
    player.lastBoard = game->board;
    player.game = 0;
    event(player.id, "leaves game " + std::to_string(game->number) + " against the computer");
    m_games.erase(game->number);
}

void Lobby::startPersonGame(Player& white, Player& black, const std::optional<TimeControl>& clock)
{
    std::erase_if(m_challenges, [&](const Challenge& challenge) {
        return (challenge.from == white.id && challenge.to == black.id) ||
               (challenge.from == black.id && challenge.to == white.id);
    });
    leaveOtherGames(white);
    leaveOtherGames(black);
    std::string whiteKey = m_options.makeKey(); // white's first, whatever the compiler's order
    std::string blackKey = m_options.makeKey();
    Game& game = startGame(Seat{white.id, white.name, false, {}, std::move(whiteKey)},
                           Seat{black.id, black.name, false, {}, std::move(blackKey)}, clock);
    white.game = game.number;
    black.game = game.number;
    const std::string start = "Game " + std::to_string(game.number) + " starts: " + title(game) +
                              (clock ? ", " + timeControlText(*clock) : "") + "; " +
                              toMoveText(game) + ".";
    for (const Seat* seat : {&game.white, &game.black}) {
        send(seat->player, start);
        send(seat->player, positionLine(game));
        send(seat->player, "If your connection drops, connect again within " + graceText() +
                               " and type NAME " + seat->name + " " + seat->key +
                               " to go on with the game.");
    }
    event(0, "game " + std::to_string(game.number) + ": " + title(game));
}

void Lobby::newComputerGame(Player& player, std::string_view args)
{
    const std::optional<Terms> terms = parseTerms(args, true);
    if (!terms)
        return send(player.id, "Write NEW, then if you like level 1 to 10, white or black, and "
                               "minutes and seconds a move for clocks: NEW level 6 black 5 3.");
    if (const Game* game = findGame(player.game); game != nullptr && !game->againstComputer())
        return send(player.id, "You are playing game " + std::to_string(game->number) +
                                   " against a person: RESIGN or agree a DRAW first.");
    player.seeking.reset();
    dropChallengesOf(player.id, player.name + " has started another game");
    abandonComputerGame(player, false);
    const Side colour = terms->colour.value_or(Side::White);
    Seat person{player.id, player.name, false, {}, {}};
    Seat computer{0, "the computer", true, {}, {}};
    Game& game = colour == Side::White
                     ? startGame(std::move(person), std::move(computer), terms->clock)
                     : startGame(std::move(computer), std::move(person), terms->clock);
    game.level = terms->level.value_or(draughts::DefaultLevel);
    player.game = game.number;
    if (!terms->level && !terms->colour && !terms->clock) {
        send(player.id, "New game: you play white, white moves first.");
    } else {
        send(player.id, "New game at level " + std::to_string(game.level) + ": you play " +
                            sideName(colour) + ", white moves first" +
                            (terms->clock ? "; " + timeControlText(*terms->clock) : "") + ".");
    }
    send(player.id, positionLine(game));
    event(player.id, "new game" + (args.empty() ? std::string() : " " + printable(args)));
    if (colour == Side::Black)
        requestSearch(game);
}

void Lobby::resume(Player& player, Game& game, Side side)
{
    leaveOtherGames(player);
    Seat& seat = game.seat(side);
    seat.player = player.id;
    seat.awayUntil.reset();
    player.name = seat.name;
    player.game = game.number;
    if (Game* watched = findGame(player.observing)) {
        std::erase(watched->observers, player.id);
        player.observing = 0;
    }
    sendToGame(game, seat.name + " is back: game " + std::to_string(game.number) + " goes on.",
               player.id);
    send(player.id, "Welcome back, " + seat.name + ": game " + std::to_string(game.number) +
                        " against " + seatName(game.seat(draughts::opponent(side))) + " goes on; " +
                        toMoveText(game) + ".");
    send(player.id, positionLine(game));
    event(player.id, "comes back to game " + std::to_string(game.number) + " as " + seat.name);
}

// --- Playing ----------------------------------------------------------------------------------

void Lobby::move(Player& player, std::string_view text)
{
    Game* game = findGame(player.game);
    if (game == nullptr) {
        if (player.observing != 0)
            return send(player.id, "You are observing game " + std::to_string(player.observing) +
                                       ": observers cannot move.");
        return send(player.id, "No game in progress: type NEW to start one.");
    }
    const Side side = game->white.player == player.id ? Side::White : Side::Black;
    if (game->toMove != side) {
        if (game->againstComputer())
            return send(player.id, "Not your move: the computer is thinking.");
        return send(player.id, "Not your move: " + toMoveText(*game) + ".");
    }
    const std::variant<Move, std::string> checked = checkMove(game->board, side, text);
    if (const auto* error = std::get_if<std::string>(&checked))
        return send(player.id, *error);
    movePlayed(*game, std::get<Move>(checked));
}

bool Lobby::chargeClock(Game& game)
{
    if (!game.timeControl)
        return true;
    auto& left = game.remaining[game.toMove == Side::White ? 0 : 1];
    left -= std::chrono::duration_cast<std::chrono::milliseconds>(m_now - game.turnStarted);
    if (left <= std::chrono::milliseconds(0)) {
        flagFell(game);
        return false;
    }
    left += game.timeControl->increment;
    game.turnStarted = m_now;
    return true;
}

void Lobby::movePlayed(Game& game, const Move& move)
{
    if (!chargeClock(game))
        return; // too late: the flag fell before the move came
    const Side mover = game.toMove;
    const Seat& seat = game.seat(mover);
    if (game.drawOfferedBy) {
        game.drawOfferedBy.reset();
        for (PlayerId id : {game.white.player, game.black.player}) {
            if (id != 0)
                send(id, "The draw offer is off: a move was played.");
        }
    }
    const draughts::Board before = game.board;
    game.moves.push_back(move);
    game.board = draughts::applyMove(game.board, move);
    game.toMove = draughts::opponent(mover);
    ++game.plies;
    const std::optional<draughts::DrawReason> drawn =
        game.draws.afterMove(before, move, game.board, game.toMove);

    const std::string clocks = clocksText(game);
    const std::string moveLine = "Game " + std::to_string(game.number) + ": " + seatName(seat) +
                                 " plays " + move.notation() + "; " + toMoveText(game) + "." +
                                 clocks;
    if (game.againstComputer()) {
        const PlayerId person = game.white.computer ? game.black.player : game.white.player;
        send(person, (seat.computer ? sideTitle(mover) + " plays " : std::string("You play ")) +
                         move.notation() + "." + clocks);
        send(person, positionLine(game));
        // One line in the server's log per exchange: the person's move and the answer.
        if (!game.pendingEvent.empty())
            game.pendingEvent += ", ";
        game.pendingEvent += std::string(sideName(mover)) + " " + move.notation();
        if (seat.computer)
            event(person, std::exchange(game.pendingEvent, {}));
    } else {
        send(game.white.player, moveLine);
        send(game.white.player, positionLine(game));
        send(game.black.player, moveLine);
        send(game.black.player, positionLine(game));
        event(0, "game " + std::to_string(game.number) + ": " + sideName(mover) + " " +
                     move.notation());
    }
    for (PlayerId id : game.observers) {
        send(id, moveLine);
        send(id, positionLine(game));
    }

    if (draughts::legalMoves(game.board, game.toMove).empty()) {
        const Seat& stuck = game.seat(game.toMove);
        const char* result = mover == Side::White ? "2-0" : "0-2";
        std::string computerLine;
        if (game.againstComputer()) {
            const PlayerId person = game.white.computer ? game.black.player : game.white.player;
            if (!game.pendingEvent.empty())
                game.pendingEvent += ", ";
            event(person, std::exchange(game.pendingEvent, {}) + sideName(game.toMove) +
                              " has no move: " + sideName(mover) + " wins");
            computerLine = stuck.computer
                               ? sideTitle(game.toMove) +
                                     " has no move left: you win! Type NEW for another "
                                     "game."
                               : "You have no move left: " + std::string(sideName(mover)) +
                                     " wins. Type NEW for another game.";
        }
        return finish(game, seatName(stuck) + " has no move left; " + seatName(seat) + " wins",
                      result, computerLine);
    }
    if (drawn) {
        std::string computerLine;
        if (game.againstComputer()) {
            const PlayerId person = game.white.computer ? game.black.player : game.white.player;
            if (!game.pendingEvent.empty())
                game.pendingEvent += ", ";
            event(person, std::exchange(game.pendingEvent, {}) + "drawn");
            computerLine =
                "The game is drawn: " + draughts::drawText(*drawn) + ". Type NEW for another game.";
        }
        return finish(game, "drawn, " + draughts::drawText(*drawn), "1-1", computerLine);
    }
    if (game.seat(game.toMove).computer)
        requestSearch(game);
}

void Lobby::requestSearch(Game& game)
{
    game.searchStop = std::make_shared<std::atomic<bool>>(false);
    SearchJob job;
    job.game = game.number;
    job.ply = game.plies;
    job.board = game.board;
    job.side = game.toMove;
    job.limits = draughts::levelLimits(game.level);
    if (m_options.searchDepth > 0)
        job.limits.maxDepth = std::min(job.limits.maxDepth, m_options.searchDepth);
    if (game.timeControl) {
        // What is left of the computer's own time, less what has passed since its turn began.
        const auto left =
            game.remaining[game.toMove == Side::White ? 0 : 1] -
            std::chrono::duration_cast<std::chrono::milliseconds>(m_now - game.turnStarted);
        job.limits.budget =
            draughts::clockBudget(job.limits.budget, left, game.timeControl->increment);
    }
    job.stop = game.searchStop;
    job.limits.stop = job.stop.get();
    m_out.searches.push_back(std::move(job));
}

void Lobby::searchDone(const SearchJob& job, const std::optional<Move>& move, SteadyTime now)
{
    m_now = now;
    Game* game = findGame(job.game);
    if (game == nullptr || game->plies != job.ply || !game->seat(game->toMove).computer || !move)
        return; // stale: the game ended or went on without it
    game->searchStop.reset();
    movePlayed(*game, *move);
}

void Lobby::resign(Player& player)
{
    Game* game = findGame(player.game);
    if (game == nullptr)
        return send(player.id, "No game in progress: type NEW to start one.");
    const Side side = game->white.player == player.id ? Side::White : Side::Black;
    const Seat& other = game->seat(draughts::opponent(side));
    std::string computerLine;
    if (game->againstComputer()) {
        computerLine = "You resign: " + std::string(sideName(draughts::opponent(side))) +
                       " wins. Type NEW for another game.";
        event(player.id, std::string(sideName(side)) + " resigns");
    }
    finish(*game, player.name + " resigns; " + seatName(other) + " wins",
           side == Side::White ? "0-2" : "2-0", computerLine);
}

void Lobby::offerDraw(Player& player)
{
    Game* game = findGame(player.game);
    if (game == nullptr)
        return send(player.id, "No game in progress: type NEW to start one.");
    if (game->againstComputer())
        return send(player.id, "The computer declines the draw: play on.");
    const Side side = game->white.player == player.id ? Side::White : Side::Black;
    const Seat& other = game->seat(draughts::opponent(side));
    if (game->drawOfferedBy == draughts::opponent(side))
        return finish(*game, "drawn by agreement", "1-1");
    if (game->drawOfferedBy == side)
        return send(player.id,
                    "You have offered a draw already: " + other.name + " accepts it with DRAW.");
    game->drawOfferedBy = side;
    send(player.id, "You offer " + other.name + " a draw.");
    if (other.player != 0)
        send(other.player,
             player.name + " offers a draw: type DRAW to accept, or move to decline.");
}

void Lobby::finish(Game& game, const std::string& why, const char* result,
                   const std::string& computerGameLine)
{
    const std::string over =
        "Game " + std::to_string(game.number) + " is over: " + why + ", " + result + ".";
    if (game.searchStop)
        *game.searchStop = true;
    for (const Seat* seat : {&game.white, &game.black}) {
        if (!game.pendingEvent.empty() && !seat->computer)
            event(seat->player, std::exchange(game.pendingEvent, {}));
        Player* player = findPlayer(seat->player);
        if (player == nullptr)
            continue;
        send(player->id, computerGameLine.empty() ? over : computerGameLine);
        player->game = 0;
        player->lastBoard = game.board;
    }
    for (PlayerId id : game.observers) {
        send(id, over);
        if (Player* observer = findPlayer(id))
            observer->observing = 0;
    }
    event(0, "game " + std::to_string(game.number) + " is over: " + why + ", " + result);
    keepRecord(game, result);
    m_games.erase(game.number);
}

void Lobby::expire(SteadyTime now)
{
    m_now = now;
    for (auto& [id, player] : m_players) {
        if (player.replay)
            advanceReplay(player, now);
    }
    for (;;) {
        // The deadline that passed first: an absent player's grace, or a flag.
        Game* due = nullptr;
        Side side = Side::White;
        bool flag = false;
        SteadyTime when{};
        const auto consider = [&](Game& game, Side candidate, SteadyTime at, bool isFlag) {
            if (at <= now && (due == nullptr || at < when)) {
                due = &game;
                side = candidate;
                flag = isFlag;
                when = at;
            }
        };
        for (auto& [number, game] : m_games) {
            for (Side candidate : {Side::White, Side::Black}) {
                if (const auto& until = game.seat(candidate).awayUntil)
                    consider(game, candidate, *until, false);
            }
            if (const auto fall = flagTime(game))
                consider(game, game.toMove, *fall, true);
        }
        if (due == nullptr)
            return;
        if (flag) {
            flagFell(*due);
            continue;
        }
        const Seat& gone = due->seat(side);
        const Seat& other = due->seat(draughts::opponent(side));
        finish(*due,
               gone.name + " did not come back within " + graceText() + "; " + other.name + " wins",
               side == Side::White ? "0-2" : "2-0");
    }
}

std::optional<SteadyTime> Lobby::flagTime(const Game& game) const
{
    if (!game.timeControl)
        return std::nullopt;
    return game.turnStarted + game.remaining[game.toMove == Side::White ? 0 : 1];
}

void Lobby::flagFell(Game& game)
{
    const Side late = game.toMove;
    const Seat& seat = game.seat(late);
    const Seat& other = game.seat(draughts::opponent(late));
    game.remaining[late == Side::White ? 0 : 1] = std::chrono::milliseconds(0);
    std::string computerLine;
    if (game.againstComputer())
        computerLine =
            seat.computer
                ? sideTitle(late) + "'s time ran out: you win! Type NEW for "
                                    "another game."
                : "Your time ran out: " + std::string(sideName(draughts::opponent(late))) +
                      " wins. Type NEW for another game.";
    finish(game, seatName(seat) + "'s time ran out; " + seatName(other) + " wins",
           late == Side::White ? "0-2" : "2-0", computerLine);
}

std::string Lobby::clocksText(const Game& game) const
{
    if (!game.timeControl)
        return {};
    return " Clocks: white " + clockText(game.remaining[0]) + ", black " +
           clockText(game.remaining[1]) + ".";
}

std::optional<SteadyTime> Lobby::nextDeadline() const
{
    std::optional<SteadyTime> next;
    for (const auto& [id, player] : m_players) {
        if (player.replay && (!next || player.replay->due < *next))
            next = player.replay->due;
    }
    for (const auto& [number, game] : m_games) {
        if (const auto flag = flagTime(game); flag && (!next || *flag < *next))
            next = flag;
    }
    for (const auto& [number, game] : m_games) {
        for (const Seat* seat : {&game.white, &game.black}) {
            if (seat->awayUntil && (!next || *seat->awayUntil < *next))
                next = seat->awayUntil;
        }
    }
    return next;
}

// --- Looking on ---------------------------------------------------------------------------

void Lobby::listGames(const Player& player)
{
    if (m_games.empty())
        return send(player.id, "No games in progress.");
    send(player.id, "Games in progress: " + std::to_string(m_games.size()) + ".");
    for (const auto& [number, game] : m_games) {
        send(player.id, "Game " + std::to_string(number) + ": " + title(game) + ", " +
                            std::to_string(game.plies) +
                            (game.plies == 1 ? " move played, " : " moves played, ") +
                            sideName(game.toMove) + " to move.");
    }
}

void Lobby::observe(Player& player, std::string_view args)
{
    int number = 0;
    const auto [end, error] = std::from_chars(args.data(), args.data() + args.size(), number);
    if (args.empty() || error != std::errc() || end != args.data() + args.size())
        return send(player.id, "Write OBSERVE and a game number: GAMES lists them.");
    Game* game = findGame(number);
    if (game == nullptr)
        return send(player.id, "There is no game " + std::to_string(number) +
                                   " in progress: GAMES lists them.");
    if (player.game == number)
        return send(player.id, "You are playing game " + std::to_string(number) + " yourself.");
    if (Game* watched = findGame(player.observing))
        std::erase(watched->observers, player.id);
    player.observing = number;
    game->observers.push_back(player.id);
    send(player.id, "You observe game " + std::to_string(number) + ": " + title(*game) + "; " +
                        toMoveText(*game) + ".");
    send(player.id, positionLine(*game));
}

void Lobby::unobserve(Player& player)
{
    Game* game = findGame(player.observing);
    if (game == nullptr)
        return send(player.id, "You observe no game.");
    std::erase(game->observers, player.id);
    player.observing = 0;
    send(player.id, "You no longer observe game " + std::to_string(game->number) + ".");
}

void Lobby::showBoard(const Player& player)
{
    std::optional<draughts::Board> board = player.lastBoard;
    if (const Game* game = findGame(player.game != 0 ? player.game : player.observing))
        board = game->board;
    if (!board)
        return send(player.id, "No game yet: type NEW to start one.");
    const std::string position = draughts::positionString(*board);
    send(player.id, positionMessage(position));
    send(player.id, piecesLine(position));
}

// --- Texts and seams ------------------------------------------------------------------------

std::string Lobby::positionLine(const Game& game) const
{
    return positionMessage(draughts::positionString(game.board));
}

std::string Lobby::toMoveText(const Game& game) const
{
    return std::string(sideName(game.toMove)) + " (" + seatName(game.seat(game.toMove)) +
           ") to move";
}

std::string Lobby::title(const Game& game) const
{
    return seatName(game.white) + " (white) against " + seatName(game.black) + " (black)";
}

std::optional<draughts::Board> Lobby::boardOf(PlayerId id) const
{
    const Player* player = findPlayer(id);
    if (player == nullptr)
        return std::nullopt;
    if (const Game* game = findGame(player->game))
        return game->board;
    return player->lastBoard;
}

void Lobby::setComputerGame(PlayerId id, const draughts::Board& board)
{
    Player* player = findPlayer(id);
    if (player == nullptr)
        return;
    abandonComputerGame(*player, false);
    Game& game = startGame(Seat{player->id, player->name, false, {}, {}},
                           Seat{0, "the computer", true, {}, {}}, std::nullopt);
    game.board = board;
    game.start = board;
    game.draws.restart(board, Side::White);
    player->game = game.number;
}

bool Lobby::setGameBoard(int number, const draughts::Board& board, Side toMove)
{
    Game* game = findGame(number);
    if (game == nullptr)
        return false;
    game->board = board;
    game->toMove = toMove;
    game->start = board;
    game->firstToMove = toMove;
    game->moves.clear();
    game->draws.restart(board, toMove);
    return true;
}
