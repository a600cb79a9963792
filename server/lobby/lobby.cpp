// SPDX-License-Identifier: GPL-3.0-or-later
// The lobby's door: connections come and go, each line is read once and routed, and what the
// parts have to say is collected.
#include "server/lobby.h"
#include "server/lobby/commandtext.h"
#include "server/lobby/keys.h"
#include "server/lobby/wording.h"

#include <algorithm>

using namespace lobby;

// Commands that take no words after them are not understood with some.
const Lobby::Route Lobby::Routes[] = {
    {"MOVE", &Lobby::moveCommand, true},
    {"NAME", &Lobby::setName, true},
    {"PLAY", &Lobby::play, true},
    {"ACCEPT", &Lobby::accept, true},
    {"DECLINE", &Lobby::decline, true},
    {"SEEK", &Lobby::seek, true},
    {"OBSERVE", &Lobby::observe, true},
    {"SAY", &Lobby::say, true},
    {"TELL", &Lobby::tell, true},
    {"NEW", &Lobby::newGame, true},
    {"HISTORY", &Lobby::history, true},
    {"PDN", &Lobby::sendRecord, true},
    {"REPLAY", &Lobby::startReplay, true},
    {"MOVES", &Lobby::showMoves, true},
    {"HELP", &Lobby::showHelp, false},
    {"BOARD", &Lobby::showBoard, false},
    {"RESIGN", &Lobby::resign, false},
    {"DRAW", &Lobby::draw, false},
    {"WHO", &Lobby::who, true},
    {"UNSEEK", &Lobby::unseek, false},
    {"GAMES", &Lobby::listGames, true},
    {"UNOBSERVE", &Lobby::unobserve, false},
    {"SEEKS", &Lobby::seekNotices, true},
    {"QUIT", &Lobby::quit, false},
};

Lobby::Lobby(Options options)
    : m_options(std::move(options)), m_seeks(m_options.announceInterval),
      m_seekNotices(m_options.announceInterval),
      m_chat(m_options.sayInterval, m_options.toldInterval, m_options.toldCount)
{
    if (!m_options.makeKey)
        m_options.makeKey = lobby::randomKey;
}

Lobby::~Lobby()
{
    stopSearches();
}

void Lobby::stopSearches()
{
    for (auto& [number, game] : m_games)
        game.stopSearch();
}

std::vector<std::string> Lobby::greeting()
{
    return wording::greeting();
}

std::vector<std::string> Lobby::help()
{
    return wording::help();
}

std::string Lobby::piecesLine(std::string_view position)
{
    return wording::piecesLine(position);
}

PlayerId Lobby::connect(SteadyTime now, std::string address)
{
    m_now = now;
    const PlayerId id = m_nextPlayer++;
    m_players.add(id);
    m_players.find(id)->address = std::move(address);
    for (std::string& line : greeting())
        send(id, std::move(line));
    return id;
}

void Lobby::disconnect(PlayerId id, SteadyTime now)
{
    m_now = now;
    Player* player = m_players.find(id);
    if (player == nullptr)
        return;
    const int playing = player->game;
    dropChallengesOf(id, player->name + " has left");
    abandonComputerGame(*player, false);
    if (Game* game = m_games.find(player->game)) {
        // A game between people waits for the one who dropped.
        Seat& seat = game->seat(game->sideOf(id));
        seat.player = 0;
        seat.awayUntil = now + m_options.reconnectGrace;
        seat.awaySince = now;
        seat.awayAtPly = game->plies();
        sendToGame(*game, seat.name + " has lost the connection: game " +
                              std::to_string(game->number()) + " waits " +
                              wording::durationText(m_options.reconnectGrace) + " for " +
                              seat.name + " to come back.");
        event(0, "game " + std::to_string(game->number()) + ": " + seat.name + " dropped");
    }
    if (Game* watched = m_games.find(player->observing))
        watched->removeObserver(id);
    m_seeks.forget(id);
    m_seekNotices.dropped(id);
    m_chat.forget(id);
    m_replays.erase(id);
    m_replayDeadlines.clear(id);
    m_players.remove(id);
    noteDeadlines(playing);
}

void Lobby::handle(PlayerId id, std::string_view line, SteadyTime now)
{
    m_now = now;
    Player* player = m_players.find(id);
    if (player == nullptr)
        return;
    const Command command = parseCommand(line);
    if (const auto replay = m_replays.find(id); replay != m_replays.end()) {
        send(id, "Replay of record " + std::to_string(replay->second.number()) + " stopped.");
        m_replays.erase(replay);
    }
    if (command.name != "QUIT")
        player->quitAsked = 0;
    const int playing = player->game;
    route(*player, command);
    noteDeadlines(playing);
    if (const Player* after = m_players.find(id)) {
        if (after->game != playing)
            noteDeadlines(after->game);
    }
    noteReplay(id);
}

void Lobby::route(Player& player, const Command& command)
{
    if (command.isMove)
        return move(player, command.text);
    for (const Route& route : Routes) {
        if (route.name != command.name)
            continue;
        if (!route.takesWords && !command.args.empty())
            break;
        return (this->*route.handler)(player, command);
    }
    notUnderstood(player, command.text);
}

void Lobby::expire(SteadyTime now)
{
    m_now = now;
    while (const std::optional<PlayerId> id = m_replayDeadlines.due(now)) {
        if (const auto it = m_replays.find(*id); it != m_replays.end()) {
            for (std::string& line : it->second.advance(now))
                send(it->first, std::move(line));
            if (it->second.done())
                m_replays.erase(it);
        }
        noteReplay(*id);
        if (m_replayDeadlines.due(now) == id)
            m_replayDeadlines.clear(*id); // it cannot go on: no replay may stall the others
    }
    if (m_seekNotices.isDue(now))
        tellOfSeeks();
    // The deadlines that passed, the first first: an absent player's grace, or a flag.
    while (const std::optional<int> number = m_gameDeadlines.due(now)) {
        if (Game* game = m_games.find(*number)) {
            if (const std::optional<Passed> passed = passedDeadline(*game, now)) {
                if (passed->flag)
                    game->flagFell();
                else
                    game->end(
                        {Ending::Reason::NotBack, draughts::opponent(passed->side), std::nullopt});
                finish(*game);
            }
        }
        noteDeadlines(*number);
        if (m_gameDeadlines.due(now) == number)
            m_gameDeadlines.clear(*number);
    }
}

std::optional<Lobby::Passed> Lobby::passedDeadline(const Game& game, SteadyTime now)
{
    std::optional<Passed> passed;
    SteadyTime when{};
    const auto consider = [&](draughts::Side side, const std::optional<SteadyTime>& at, bool flag) {
        if (at && *at <= now && (!passed || *at < when)) {
            passed = Passed{side, flag};
            when = *at;
        }
    };
    for (draughts::Side side : {draughts::Side::White, draughts::Side::Black})
        consider(side, game.seat(side).awayUntil, false);
    consider(game.toMove(), game.flagTime(), true);
    return passed;
}

void Lobby::noteDeadlines(int number)
{
    if (number == 0)
        return;
    const Game* game = m_games.find(number);
    if (game == nullptr || game->ending())
        return m_gameDeadlines.clear(number);
    std::optional<SteadyTime> next = game->flagTime();
    for (draughts::Side side : {draughts::Side::White, draughts::Side::Black}) {
        const std::optional<SteadyTime>& until = game->seat(side).awayUntil;
        if (until && (!next || *until < *next))
            next = until;
    }
    m_gameDeadlines.set(number, next);
}

void Lobby::noteReplay(PlayerId id)
{
    const auto it = m_replays.find(id);
    if (it == m_replays.end() || it->second.done())
        return m_replayDeadlines.clear(id);
    m_replayDeadlines.set(id, it->second.due());
}

std::optional<SteadyTime> Lobby::nextDeadline() const
{
    const std::optional<SteadyTime> game = m_gameDeadlines.earliest();
    std::optional<SteadyTime> next = m_replayDeadlines.earliest();
    for (const std::optional<SteadyTime>& other : {game, m_seekNotices.due()}) {
        if (other && (!next || *other < *next))
            next = other;
    }
    return next;
}

void Lobby::send(PlayerId to, std::string text)
{
    if (to == 0)
        return; // a seat whose player is away, or the computer's
    if (wording::width(text) <= MaxLineWidth)
        return m_out.lines.push_back({to, std::move(text)});
    for (std::string& line : wording::wrap(text))
        m_out.lines.push_back({to, std::move(line)});
}

void Lobby::sendToGame(const Game& game, const std::string& text, PlayerId except)
{
    for (draughts::Side side : {draughts::Side::White, draughts::Side::Black}) {
        const PlayerId id = game.seat(side).player;
        if (id != 0 && id != except)
            send(id, text);
    }
    for (PlayerId id : game.observers()) {
        if (id != except)
            send(id, text);
    }
}

void Lobby::event(PlayerId player, std::string text)
{
    m_out.events.push_back({player, std::move(text)});
}

void Lobby::noteExchange(const Game& game, const std::string& text)
{
    std::string& note = m_exchanges[game.number()];
    if (!note.empty())
        note += ", ";
    note += text;
}

std::string Lobby::takeExchange(const Game& game)
{
    const auto it = m_exchanges.find(game.number());
    if (it == m_exchanges.end())
        return {};
    std::string note = std::move(it->second);
    m_exchanges.erase(it);
    return note;
}

const Game* Lobby::personGameOf(const Player& player) const
{
    const Game* game = m_games.find(player.game);
    return game != nullptr && !game->againstComputer() ? game : nullptr;
}

std::string Lobby::nameOf(PlayerId id) const
{
    const Player* player = m_players.find(id);
    return player != nullptr ? player->name : std::string();
}

int Lobby::gameOf(PlayerId id) const
{
    const Player* player = m_players.find(id);
    return player != nullptr ? player->game : 0;
}

std::optional<draughts::Board> Lobby::boardOf(PlayerId id) const
{
    const Player* player = m_players.find(id);
    if (player == nullptr)
        return std::nullopt;
    if (const Game* game = m_games.find(player->game))
        return game->board();
    return player->lastBoard;
}

void Lobby::setComputerGame(PlayerId id, const draughts::Board& board)
{
    Player* player = m_players.find(id);
    if (player == nullptr)
        return;
    abandonComputerGame(*player, false);
    Game& game = m_games.start(Seat::person(player->id, player->name), Seat::theComputer(),
                               std::nullopt, draughts::DefaultLevel, m_now);
    game.setPosition(board, draughts::Side::White);
    player->game = game.number();
    noteDeadlines(game.number());
}

bool Lobby::setGameBoard(int number, const draughts::Board& board, draughts::Side toMove)
{
    Game* game = m_games.find(number);
    if (game == nullptr)
        return false;
    game->setPosition(board, toMove);
    noteDeadlines(number);
    return true;
}
