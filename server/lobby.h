// SPDX-License-Identifier: GPL-3.0-or-later
// Where the server's players meet. The lobby reads each line once into a command, routes it to
// the part it concerns (the players' registry, seeks and challenges, the games, chat, the
// records) and collects what each player is told. Qt-free and without a network: commands go
// in, lines for each player come out; the time is the caller's.
#pragma once

#include "server/lobby/chat.h"
#include "server/lobby/command.h"
#include "server/lobby/deadlines.h"
#include "server/lobby/games.h"
#include "server/lobby/keytries.h"
#include "server/lobby/outbox.h"
#include "server/lobby/players.h"
#include "server/lobby/recordcache.h"
#include "server/lobby/replay.h"
#include "server/lobby/seeknotices.h"
#include "server/lobby/seeks.h"
#include "server/records/recordkeeper.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Lobby
{
public:
    struct Options
    {
        std::chrono::milliseconds reconnectGrace{60'000};
        std::chrono::milliseconds announceInterval{5'000}; // between one player's seek notices
        std::chrono::milliseconds sayInterval{500};        // between one player's SAY or TELL lines
        std::chrono::milliseconds toldInterval{1'000};     // in which one player is told at most
        int toldCount = 5;                                 // this many TELL lines
        int searchDepth = 0; // the deepest the computer looks at any level; 0: the level's own
        std::function<std::string()> makeKey;       // the key to come back to a game; empty: random
        RecordKeeper* records = nullptr;            // where finished games are kept; none: not kept
        std::chrono::milliseconds replayPace{1500}; // between the moves of a REPLAY
        std::chrono::milliseconds clockMinute{
            60'000}; // what a clock's minute lasts; tests shorten it
        // Every move goes to each observer of its game: a game with thousands of them would
        // hold everyone else's answers up.
        int maxObservers = 500; // of one game
    };

    explicit Lobby(Options options);
    Lobby() : Lobby(Options{}) {}
    ~Lobby();
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    static std::vector<std::string> greeting();
    static std::vector<std::string> help();
    // Where the pieces of a position string stand, as one line of text:
    // "White men: 31-50. White kings: none. Black men: 1-20. Black kings: none."
    static std::string piecesLine(std::string_view position);

    // A new connection, greeted; a line it sent (without its line end); its end.
    PlayerId connect(SteadyTime now, std::string address = {});
    void handle(PlayerId player, std::string_view line, SteadyTime now);
    void disconnect(PlayerId player, SteadyTime now);

    // An engine seated as a player under the name; 0 when the name is no name, is taken or is
    // held for a game. It gets no greeting; what it is told goes to its link.
    PlayerId connectEngine(SteadyTime now, const std::string& name, std::string address = {});
    // The engine's game ends as its loss: what it sent cannot be played. The text says what.
    void forfeit(PlayerId engine, const std::string& what, SteadyTime now);
    // The challenges waiting for the player's answer, oldest first.
    std::vector<lobby::Challenge> challengesTo(PlayerId player) const;
    const lobby::Game* game(int number) const;
    // The moves of the last game the engine finished.
    std::vector<draughts::Move> lastMovesOf(PlayerId engine) const;

    // A computer move found (nothing: the search was stopped or found none).
    void searchDone(const SearchJob& job, const std::optional<draughts::Move>& move,
                    SteadyTime now);

    // Ends the games whose absent player did not come back in time, or whose clock ran out.
    void expire(SteadyTime now);
    std::optional<SteadyTime> nextDeadline() const;

    Outbox takeOutbox() { return std::exchange(m_out, {}); }
    // Tells every search still running that its answer is not wanted.
    void stopSearches();
    // Ends every game in progress, unfinished and kept as a record, says goodbye to everyone
    // and asks for every connection to be closed: the server is going down.
    void shutdown(SteadyTime now);
    // The same in two steps, so that the records kept can be confirmed before the goodbyes.
    void endGames(SteadyTime now);
    void sayGoodbye();

    std::string nameOf(PlayerId player) const;
    int gameOf(PlayerId player) const; // 0: none
    int playerCount() const { return m_players.count(); }
    int gameCount() const { return m_games.count(); }
    // The position the player's game has, or had when it ended.
    std::optional<draughts::Board> boardOf(PlayerId player) const;

    // Seams for tests: a game against the computer from the position, white to move; a game's
    // position and side to move.
    void setComputerGame(PlayerId player, const draughts::Board& board);
    bool setGameBoard(int game, const draughts::Board& board, draughts::Side toMove);

private:
    using Command = lobby::Command;
    using Game = lobby::Game;
    using Player = lobby::Player;

    // One command's handler; the routes say which command goes to which (lobby.cpp).
    using Handler = void (Lobby::*)(Player&, const Command&);
    struct Route
    {
        std::string_view name;
        Handler handler;
        bool takesWords;
    };
    static const Route Routes[];
    void route(Player& player, const Command& command);

    // The ordered deadlines follow what changed: a game's flag and absent players, a replay's
    // next move. Whatever a command or an answer touched is looked at again.
    void noteDeadlines(int game);
    void noteReplay(PlayerId player);
    // The game's deadline that passed first by now, if one did: its side, and whether it is
    // the flag (or else the absent player's grace).
    struct Passed
    {
        draughts::Side side = draughts::Side::White;
        bool flag = false;
    };
    static std::optional<Passed> passedDeadline(const Game& game, SteadyTime now);

    // Players and chat (lobby_players.cpp).
    void setName(Player& player, const Command& command);
    void who(Player& player, const Command& command);
    void say(Player& player, const Command& command);
    void tell(Player& player, const Command& command);
    void showHelp(Player& player, const Command& command);
    void quit(Player& player, const Command& command);
    void notUnderstood(const Player& player, std::string_view text);

    // Seeks and challenges (lobby_seeks.cpp).
    void seek(Player& player, const Command& command);
    void unseek(Player& player, const Command& command);
    void seekNotices(Player& player, const Command& command);
    // Tells the idle players of the seeks made and withdrawn since the last notice.
    void tellOfSeeks();
    void play(Player& player, const Command& command);
    void accept(Player& player, const Command& command);
    void decline(Player& player, const Command& command);
    void answerChallenge(Player& player, const Command& command, bool accept);
    void dropChallengesOf(PlayerId player, const std::string& why);
    void startPersonGame(Player& white, Player& black, const std::optional<TimeControl>& clock);

    // Playing (lobby_games.cpp).
    void newGame(Player& player, const Command& command);
    void moveCommand(Player& player, const Command& command);
    void move(Player& player, std::string_view text);
    void resign(Player& player, const Command& command);
    void draw(Player& player, const Command& command);
    void playMove(Game& game, const draughts::Move& move);
    std::optional<TimeControl> scaled(const std::optional<TimeControl>& clock) const;
    void finish(Game& game);
    void requestSearch(Game& game);
    void leaveOtherGames(Player& player);
    void abandonComputerGame(Player& player, bool tell);
    // One board shows one game: a player who starts to play stops observing and replaying.
    void stopLookingOn(Player& player, const std::string& why);
    void resume(Player& player, Game& game, draughts::Side side);
    // Looking on (lobby_watch.cpp).
    void listGames(Player& player, const Command& command);
    void observe(Player& player, const Command& command);
    void unobserve(Player& player, const Command& command);
    void showBoard(Player& player, const Command& command);
    void showMoves(Player& player, const Command& command);

    // Records (lobby_records.cpp).
    void history(Player& player, const Command& command);
    void sendRecord(Player& player, const Command& command);
    void startReplay(Player& player, const Command& command);
    void keepRecord(const Game& game, const char* result, const std::string& ending);
    void recordOutcome(int game, const std::vector<PlayerId>& players, const KeepOutcome& outcome);
    // The number of the record that a command names; nothing (and a line saying why) when it
    // names none.
    std::optional<int> recordNumber(const Player& player, std::string_view args,
                                    const char* command);
    // The record's PDN text; nothing (and a line saying why) when there is none or it is too
    // long to send.
    std::optional<std::string> recordText(const Player& player, int number);

    // The game between people that the player plays; nothing for none or the computer's.
    const Game* personGameOf(const Player& player) const;

    // A long list a page at a time, so that no answer grows with the number of players or
    // games (lobby_pages.cpp). The page the command asks for (1 when none), or nothing when
    // it asks for something else.
    static std::optional<int> pageAsked(const Command& command);
    // The heading ("Games in progress: 3" gets " (page 2)" and "." added), the page's lines and,
    // when there are more, how to ask for the next page.
    void sendPage(const Player& player, const std::string& heading,
                  const std::vector<std::string>& lines, int page, const std::string& command);

    // Lines.
    void send(PlayerId to, std::string text);
    void sendToGame(const Game& game, const std::string& text, PlayerId except = 0);
    void event(PlayerId player, std::string text);
    // A person's move and the computer's answer make one line in the server's log.
    void noteExchange(const Game& game, const std::string& text);
    std::string takeExchange(const Game& game);

    Options m_options;
    lobby::Players m_players;
    lobby::Games m_games;
    lobby::Seeks m_seeks;
    lobby::SeekNotices m_seekNotices;
    lobby::Chat m_chat;
    lobby::KeyTries m_keyTries;
    std::map<PlayerId, lobby::Replay> m_replays;
    lobby::RecordCache m_readRecords;
    lobby::Deadlines<int> m_gameDeadlines; // by game
    lobby::Deadlines<PlayerId> m_replayDeadlines;
    std::map<int, std::string> m_exchanges; // by game: what waits for the computer's answer
    std::map<int, std::string> m_forfeits;  // by game: what its engine sent that ended it
    PlayerId m_nextPlayer = 1;
    SteadyTime m_now{};
    Outbox m_out;
};
