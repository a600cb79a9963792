// SPDX-License-Identifier: GPL-3.0-or-later
// The lobby's players: connections, commands, names, who is on, and chat.
#include "server/lobby.h"
#include "defs/wire.h"
#include "server/commandtext.h"
#include "server/movecheck.h"

#include <algorithm>
#include <random>

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return lower(a) == lower(b);
}

bool isValidName(std::string_view name)
{
    if (name.size() < 2 || name.size() > 16)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// "guest" and a number is what a connection is called before it takes a name. Lines about a
// player begin with the name, and a client reads a line that begins with POSITION as a board.
bool isReservedName(std::string_view name)
{
    const std::string lowered = lower(name);
    if (lowered == "computer" || lowered.starts_with("position"))
        return true;
    if (!lowered.starts_with("guest") || lowered.size() == 5)
        return false;
    return std::all_of(lowered.begin() + 5, lowered.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string randomKey()
{
    // Letters and digits that cannot be mistaken for one another.
    static constexpr std::string_view alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string key;
    for (int i = 0; i < 8; ++i)
        key += alphabet[pick(generator)];
    return key;
}

} // namespace

Lobby::Lobby(Options options) : m_options(std::move(options))
{
    if (!m_options.makeKey)
        m_options.makeKey = randomKey;
}

Lobby::~Lobby()
{
    stopSearches();
}

void Lobby::stopSearches()
{
    for (auto& [number, game] : m_games) {
        if (game.searchStop)
            *game.searchStop = true;
    }
}

std::vector<std::string> Lobby::greeting()
{
    return {"Welcome to the Dravelin draughts server.",
            "Type NEW to start a game, HELP for the commands."};
}

std::vector<std::string> Lobby::help()
{
    // Plain sentences rather than columns: clients may show them in a proportional font.
    return {"Commands, one per line, in any case:",
            "NEW starts a new game against the computer: you play white, and white moves first.",
            "NEW level 6 black 5 3: at level 1 to 10, as black, 5 minutes each and 3 seconds a "
            "move.",
            "MOVE 32-28, or just 32-28, moves from square 32 to square 28.",
            "A capture names every square landed on, as in 28x19x10.",
            "BOARD sends the position again, with a line naming where the pieces stand.",
            "RESIGN gives the game up.",
            "DRAW offers a draw, or accepts the one offered; a move declines it.",
            "NAME alice takes a name of 2 to 16 letters, digits or _ (with a key: comes back).",
            "WHO lists who is connected and what each one is doing.",
            "SEEK, SEEK white or SEEK black asks for a game against a person (SEEK 5 3: with "
            "clocks).",
            "UNSEEK withdraws your seek.",
            "PLAY alice accepts alice's seek, or challenges alice to a game.",
            "ACCEPT takes up the latest challenge (ACCEPT alice: alice's).",
            "DECLINE turns a challenge down (DECLINE alice: alice's).",
            "GAMES lists the games in progress.",
            "OBSERVE 3 watches game 3: its position, then every move.",
            "UNOBSERVE stops watching.",
            "SAY text talks to your opponent and your game's observers.",
            "TELL alice text talks to alice alone.",
            "HISTORY, or HISTORY alice, lists the latest finished games.",
            "PDN 7 sends record 7 as PDN text, to copy from the log.",
            "REPLAY 7 plays record 7 back, a move at a time; any command stops it.",
            "QUIT says goodbye and closes the connection.",
            "Squares are numbered 1 to 50 along the dark squares, five to a row, left to right "
            "and top to bottom.",
            "The top row holds 1 to 5 (square 1 is its second square), the next row 6 to 10 "
            "(square 6 is its first), and so on down to 46 to 50 at the bottom.",
            "Black starts on 1 to 20 at the top, white on 31 to 50 at the bottom."};
}

std::string Lobby::piecesLine(std::string_view position)
{
    // Runs of neighbouring squares are written as ranges: "1-20, 25".
    const auto squaresWith = [position](char code) {
        std::string list;
        std::size_t square = 0;
        while (square < position.size()) {
            if (position[square] != code) {
                ++square;
                continue;
            }
            std::size_t last = square;
            while (last + 1 < position.size() && position[last + 1] == code)
                ++last;
            if (!list.empty())
                list += ", ";
            list += std::to_string(square + 1);
            if (last > square)
                list += "-" + std::to_string(last + 1);
            square = last + 1;
        }
        return list.empty() ? std::string("none") : list;
    };
    return "White men: " + squaresWith('w') + ". White kings: " + squaresWith('W') +
           ". Black men: " + squaresWith('z') + ". Black kings: " + squaresWith('Z') + ".";
}

PlayerId Lobby::connect(SteadyTime now)
{
    m_now = now;
    const PlayerId id = m_nextPlayer++;
    Player player;
    player.id = id;
    player.name = "guest" + std::to_string(id);
    m_players.emplace(id, std::move(player));
    for (std::string& line : greeting())
        send(id, std::move(line));
    return id;
}

void Lobby::disconnect(PlayerId id, SteadyTime now)
{
    m_now = now;
    Player* player = findPlayer(id);
    if (player == nullptr)
        return;
    dropChallengesOf(id, player->name + " has left");
    abandonComputerGame(*player, false);
    if (Game* game = findGame(player->game)) {
        // A game between people waits for the one who dropped.
        Seat& seat = game->white.player == id ? game->white : game->black;
        seat.player = 0;
        seat.awayUntil = now + m_options.reconnectGrace;
        sendToGame(*game, seat.name + " has lost the connection: game " +
                              std::to_string(game->number) + " waits " + graceText() + " for " +
                              seat.name + " to come back.");
        event(0, "game " + std::to_string(game->number) + ": " + seat.name + " dropped");
    }
    if (Game* watched = findGame(player->observing))
        std::erase(watched->observers, id);
    m_players.erase(id);
}

void Lobby::handle(PlayerId id, std::string_view line, SteadyTime now)
{
    m_now = now;
    Player* found = findPlayer(id);
    if (found == nullptr)
        return;
    Player& player = *found;
    const std::string_view text = trimmed(line);
    const std::string command = upper(firstWord(text));
    const std::string_view args = afterFirstWord(text);

    if (player.replay) {
        send(id, "Replay of record " + std::to_string(player.replay->number) + " stopped.");
        player.replay.reset();
    }
    if (looksLikeMove(text))
        return move(player, text);
    if (command == "MOVE")
        return move(player, args);
    if (command == "NAME")
        return setName(player, args);
    if (command == "PLAY")
        return playAgainst(player, args);
    if (command == "ACCEPT" || command == "DECLINE")
        return answerChallenge(player, args, command == "ACCEPT");
    if (command == "SEEK")
        return seek(player, args);
    if (command == "OBSERVE")
        return observe(player, args);
    if (command == "SAY")
        return sayToGame(player, args);
    if (command == "TELL")
        return tell(player, args);
    if (command == "NEW")
        return newComputerGame(player, args);
    if (command == "HISTORY")
        return history(player, args);
    if (command == "PDN")
        return sendRecord(player, args);
    if (command == "REPLAY")
        return startReplay(player, args);
    if (!args.empty())
        return notUnderstood(player, text);
    if (command == "HELP") {
        for (std::string& helpLine : help())
            send(id, std::move(helpLine));
        return;
    }
    if (command == "BOARD")
        return showBoard(player);
    if (command == "RESIGN")
        return resign(player);
    if (command == "DRAW")
        return offerDraw(player);
    if (command == "WHO")
        return who(player);
    if (command == "UNSEEK")
        return unseek(player);
    if (command == "GAMES")
        return listGames(player);
    if (command == "UNOBSERVE")
        return unobserve(player);
    if (command == "QUIT") {
        send(id, "Goodbye.");
        m_out.closes.push_back(id);
        return;
    }
    notUnderstood(player, text);
}

void Lobby::notUnderstood(const Player& player, std::string_view text)
{
    if (text.empty())
        return send(player.id, "Not understood: an empty line. Type HELP for the commands.");
    send(player.id,
         "Not understood: " + printable(text.substr(0, 60)) + ". Type HELP for the commands.");
}

void Lobby::setName(Player& player, std::string_view args)
{
    const std::string_view name = firstWord(args);
    const std::string_view key = afterFirstWord(args);
    if (name.empty() || key.find(' ') != std::string_view::npos)
        return send(player.id, "Write NAME and a name of 2 to 16 letters, digits or _.");
    if (Game* own = findGame(player.game); own != nullptr && !own->againstComputer())
        return send(player.id,
                    "You cannot change your name during game " + std::to_string(own->number) + ".");

    draughts::Side side{};
    if (Game* held = heldGameOf(name, side)) {
        const Seat& seat = held->seat(side);
        if (key.empty() || key != seat.key)
            return send(player.id, "The name " + seat.name + " is held for game " +
                                       std::to_string(held->number) + ", which waits for " +
                                       seat.name + " to come back with NAME " + seat.name +
                                       " and the key given at the start of the game.");
        return resume(player, *held, side);
    }
    if (!isValidName(name))
        return send(player.id, "A name is 2 to 16 letters, digits or _ (alice_2, for example): " +
                                   printable(cutAt(name, 40)) + " is not one.");
    if (!key.empty())
        return send(player.id,
                    "No game waits for " + std::string(name) + ": write NAME and the name alone.");
    if (isReservedName(name))
        return send(player.id, "The name " + std::string(name) +
                                   " is kept for the server's own use: choose another.");
    if (const Player* other = findByName(name); other != nullptr && other->id != player.id)
        return send(player.id, "The name " + other->name + " is taken: choose another.");
    player.name = name;
    send(player.id, "You are now " + player.name + ".");
    event(player.id, "takes the name " + player.name);
}

void Lobby::who(const Player& asking)
{
    send(asking.id, "Players connected: " + std::to_string(m_players.size()) + ".");
    for (const auto& [id, player] : m_players) {
        std::string state = "idle";
        if (const Game* game = findGame(player.game)) {
            const Seat& other = game->white.player == id ? game->black : game->white;
            state = "playing game " + std::to_string(game->number) + " against " +
                    (other.computer ? std::string("the computer") : other.name);
        } else if (player.seeking) {
            state = std::string("seeking a game, playing ") + sideName(*player.seeking) +
                    (player.seekClock ? ", " + timeControlText(*player.seekClock) : "");
        }
        send(asking.id, player.name + (id == asking.id ? " (you)" : "") + ": " + state + ".");
    }
}

void Lobby::sayToGame(Player& player, std::string_view text)
{
    const Game* game = findGame(player.game != 0 ? player.game : player.observing);
    if (game == nullptr)
        return send(player.id, "You are in no game to talk to: TELL alice text talks to one "
                               "player.");
    if (text.empty())
        return send(player.id, "Say what? Write SAY and the text.");
    if (player.lastSaid && m_now - *player.lastSaid < m_options.sayInterval)
        return send(player.id, "Not said: one SAY at a time, please; wait a moment.");
    player.lastSaid = m_now;
    const std::string prefix = player.name + " says: ";
    const std::string said = printable(cutAt(text, MaxCommandLength - prefix.size()));
    sendToGame(*game, prefix + said, player.id);
    send(player.id, "You say: " + said);
}

void Lobby::tell(const Player& player, std::string_view args)
{
    const std::string_view name = firstWord(args);
    const std::string_view text = afterFirstWord(args);
    if (name.empty())
        return send(player.id, "Write TELL, a name and the text.");
    const Player* to = findByName(name);
    if (to == nullptr)
        return send(player.id, "No player named " + printable(cutAt(name, 40)) +
                                   " is connected: WHO lists who is.");
    if (text.empty())
        return send(player.id,
                    "Tell " + to->name + " what? Write TELL " + to->name + " and the text.");
    const std::string prefix = player.name + " tells you: ";
    const std::string told = printable(cutAt(text, MaxCommandLength - prefix.size()));
    send(to->id, prefix + told);
    send(player.id, "You tell " + to->name + ": " + told);
}

void Lobby::send(PlayerId to, std::string text)
{
    if (to == 0)
        return; // a seat whose player is away, or the computer's
    m_out.lines.push_back({to, std::move(text)});
}

void Lobby::sendToGame(const Game& game, const std::string& text, PlayerId except)
{
    for (PlayerId id : {game.white.player, game.black.player}) {
        if (id != 0 && id != except)
            send(id, text);
    }
    for (PlayerId id : game.observers) {
        if (id != except)
            send(id, text);
    }
}

void Lobby::event(PlayerId player, std::string text)
{
    m_out.events.push_back({player, std::move(text)});
}

std::string Lobby::graceText() const
{
    const auto seconds = (m_options.reconnectGrace.count() + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string Lobby::nameOf(PlayerId id) const
{
    const Player* player = findPlayer(id);
    return player != nullptr ? player->name : std::string();
}

int Lobby::gameOf(PlayerId id) const
{
    const Player* player = findPlayer(id);
    return player != nullptr ? player->game : 0;
}

Lobby::Player* Lobby::findPlayer(PlayerId id)
{
    const auto it = m_players.find(id);
    return it != m_players.end() ? &it->second : nullptr;
}

const Lobby::Player* Lobby::findPlayer(PlayerId id) const
{
    const auto it = m_players.find(id);
    return it != m_players.end() ? &it->second : nullptr;
}

Lobby::Player* Lobby::findByName(std::string_view name)
{
    for (auto& [id, player] : m_players) {
        if (sameName(player.name, name))
            return &player;
    }
    return nullptr;
}

Lobby::Game* Lobby::findGame(int number)
{
    const auto it = m_games.find(number);
    return it != m_games.end() ? &it->second : nullptr;
}

const Lobby::Game* Lobby::findGame(int number) const
{
    const auto it = m_games.find(number);
    return it != m_games.end() ? &it->second : nullptr;
}

Lobby::Game* Lobby::heldGameOf(std::string_view name, draughts::Side& side)
{
    for (auto& [number, game] : m_games) {
        for (draughts::Side candidate : {draughts::Side::White, draughts::Side::Black}) {
            const Seat& seat = game.seat(candidate);
            if (seat.awayUntil && sameName(seat.name, name)) {
                side = candidate;
                return &game;
            }
        }
    }
    return nullptr;
}
