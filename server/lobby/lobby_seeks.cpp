// SPDX-License-Identifier: GPL-3.0-or-later
// The lobby's seeks and challenges, and the games between people they start.
#include "server/lobby.h"
#include "server/lobby/commandtext.h"
#include "server/lobby/movecheck.h"
#include "server/lobby/wording.h"

using namespace lobby;

using draughts::Side;

namespace {

std::string termsText(Side colour, const std::optional<TimeControl>& clock)
{
    return std::string("playing ") + sideName(colour) +
           (clock ? ", " + wording::timeControlText(*clock) : "");
}

} // namespace

void Lobby::seek(Player& player, const Command& command)
{
    const auto parsed = parseTerms(command.words, 0, false);
    const Terms* terms = std::get_if<Terms>(&parsed);
    if (terms == nullptr) {
        send(player.id, std::get<std::string>(parsed));
        return send(player.id, "Write SEEK, SEEK white or SEEK black, and minutes and seconds a "
                               "move for clocks if you like: SEEK black 5 3.");
    }
    if (const Game* game = personGameOf(player))
        return send(player.id, "You are playing game " + std::to_string(game->number()) +
                                   ": finish it first.");
    const Seek* old = m_seeks.seekOf(player.id);
    Seek wanted{terms->colour.value_or(Side::White), terms->clock,
                old != nullptr && old->announced};
    const std::string playing = termsText(wanted.colour, wanted.clock);
    send(player.id, "You seek a game, " + playing + ": anyone may type PLAY " + player.name +
                        " to accept. UNSEEK withdraws it.");
    m_seeks.seek(player.id, wanted);
    event(player.id, "seeks a game, " + playing);
    if (!m_seeks.mayAnnounce(player.id, m_now))
        return;
    m_seekNotices.sought(player.id);
    if (m_seekNotices.isDue(m_now))
        tellOfSeeks();
}

void Lobby::unseek(Player& player, const Command&)
{
    const std::optional<Seek> withdrawn = m_seeks.withdraw(player.id);
    if (!withdrawn)
        return send(player.id, "You have no seek to withdraw.");
    send(player.id, "Your seek is withdrawn.");
    m_seekNotices.dropped(player.id);
    // Those who were told of it are told it is gone.
    if (!withdrawn->announced)
        return;
    m_seekNotices.withdrawn(player.id, player.name);
    if (m_seekNotices.isDue(m_now))
        tellOfSeeks();
}

void Lobby::seekNotices(Player& player, const Command& command)
{
    const std::string word = lower(command.args);
    if (word == "on" || word == "off") {
        player.hearsSeeks = word == "on";
        return send(player.id, player.hearsSeeks ? "You will be told of others' seeks."
                                                 : "You will not be told of others' seeks.");
    }
    send(player.id, std::string("Others' seeks are ") +
                        (player.hearsSeeks ? "told to you" : "not told to you") +
                        ": SEEKS off stops them, SEEKS on tells them again.");
}

void Lobby::tellOfSeeks()
{
    const SeekNotices::Notice notice = m_seekNotices.take(m_now);
    std::vector<std::pair<std::string, std::string>> seeks;
    std::vector<PlayerId> seekers;
    for (PlayerId id : notice.sought) {
        Seek* seek = m_seeks.seekOf(id);
        const Player* seeker = m_players.find(id);
        if (seek == nullptr || seeker == nullptr)
            continue; // it went, or became a game, before it was told of
        seek->announced = true;
        seeks.emplace_back(seeker->name, termsText(seek->colour, seek->clock));
        seekers.push_back(id);
    }
    std::vector<std::string> withdrawn;
    for (const auto& [id, name] : notice.withdrawn)
        withdrawn.push_back(name);
    if (seeks.empty() && withdrawn.empty())
        return;
    const std::string line = seekNoticeText(seeks, withdrawn);
    // A lone seeker is not told of their own seek, nor of its withdrawal; among many, each
    // sees the counts.
    PlayerId lone = 0;
    if (seekers.size() == 1 && withdrawn.empty())
        lone = seekers.front();
    else if (seekers.empty() && withdrawn.size() == 1)
        lone = notice.withdrawn.front().first;
    for (const auto& [id, other] : m_players) {
        if (id != lone && other.game == 0 && other.hearsSeeks)
            send(id, line);
    }
}

void Lobby::play(Player& player, const Command& command)
{
    const std::string_view name = command.word(0);
    const auto parsed = parseTerms(command.words, 1, false);
    const Terms* terms = std::get_if<Terms>(&parsed);
    if (name.empty() || terms == nullptr) {
        if (!name.empty())
            send(player.id, std::get<std::string>(parsed));
        return send(player.id, "Write PLAY and a name, then if you like white or black, and "
                               "minutes and seconds a move: PLAY alice black 5 3.");
    }
    if (const Game* game = personGameOf(player))
        return send(player.id, "You are playing game " + std::to_string(game->number()) +
                                   ": finish it first.");
    Player* opponent = m_players.findByName(name);
    if (opponent == nullptr)
        return send(player.id, "No player named " + printable(cutAt(name, 40)) +
                                   " is connected: WHO lists who is.");
    if (opponent->id == player.id)
        return send(player.id, "You cannot play yourself: SEEK asks for an opponent.");
    if (const Game* game = personGameOf(*opponent))
        return send(player.id, opponent->name + " is playing game " +
                                   std::to_string(game->number()) + ": OBSERVE " +
                                   std::to_string(game->number()) + " watches it.");

    // An engine plays one game at a time, and answers one challenge at a time.
    if (opponent->engine && (opponent->game != 0 || !challengesTo(opponent->id).empty()))
        return send(player.id, opponent->name + " is busy with another game or challenge: try "
                                                "again in a moment.");

    // A seek is accepted on its own terms.
    if (const Seek* seek = m_seeks.seekOf(opponent->id)) {
        const std::optional<TimeControl> clock = seek->clock;
        if (seek->colour == Side::White)
            return startPersonGame(*opponent, player, clock);
        return startPersonGame(player, *opponent, clock);
    }
    // Two players who challenge each other agree, on the first challenge's terms.
    if (const std::optional<Challenge> theirs = m_seeks.challengeBetween(opponent->id, player.id)) {
        if (theirs->fromPlays == Side::White)
            return startPersonGame(*opponent, player, theirs->clock);
        return startPersonGame(player, *opponent, theirs->clock);
    }

    const Side colour = terms->colour.value_or(Side::White);
    m_seeks.challenge({player.id, opponent->id, colour, terms->clock});
    send(opponent->id, player.name + " challenges you to a game, " +
                           termsText(colour, terms->clock) + ": type ACCEPT to play or DECLINE.");
    send(player.id, "You challenge " + opponent->name + ": waiting for " + opponent->name +
                        " to ACCEPT or DECLINE.");
}

void Lobby::accept(Player& player, const Command& command)
{
    answerChallenge(player, command, true);
}

void Lobby::decline(Player& player, const Command& command)
{
    answerChallenge(player, command, false);
}

void Lobby::answerChallenge(Player& player, const Command& command, bool accept)
{
    const std::string_view name = command.word(0);
    if (!command.after(1).empty())
        return notUnderstood(player, command.args);
    // The latest challenge, or the one from the player named.
    std::optional<Challenge> found;
    for (const Challenge& challenge : m_seeks.challenges()) {
        if (challenge.to != player.id)
            continue;
        const Player* from = m_players.find(challenge.from);
        if (name.empty() || (from != nullptr && Players::sameName(from->name, name)))
            found = challenge;
    }
    if (!found) {
        if (!name.empty())
            return send(player.id, "No challenge from " + printable(cutAt(name, 40)) +
                                       (accept ? " to accept." : " to decline."));
        return send(player.id, accept ? "No challenge to accept." : "No challenge to decline.");
    }
    Player* challenger = m_players.find(found->from);
    if (challenger == nullptr) // cannot happen: a leaving player's challenges go with them
        return;
    if (!accept) {
        m_seeks.dropChallenge(found->from, found->to);
        send(challenger->id, player.name + " declines your challenge.");
        return send(player.id, "You decline " + challenger->name + "'s challenge.");
    }
    if (const Game* game = personGameOf(player))
        return send(player.id, "You are playing game " + std::to_string(game->number()) +
                                   ": finish it first.");
    if (found->fromPlays == Side::White)
        return startPersonGame(*challenger, player, found->clock);
    startPersonGame(player, *challenger, found->clock);
}

void Lobby::dropChallengesOf(PlayerId id, const std::string& why)
{
    for (const Challenge& challenge : m_seeks.takeAllOf(id)) {
        const Player* from = m_players.find(challenge.from);
        const Player* to = m_players.find(challenge.to);
        if (from == nullptr || to == nullptr)
            continue;
        if (challenge.from == id)
            send(to->id, from->name + "'s challenge is off: " + why + ".");
        else
            send(from->id, "Your challenge to " + to->name + " is off: " + why + ".");
    }
}

void Lobby::startPersonGame(Player& white, Player& black, const std::optional<TimeControl>& clock)
{
    m_seeks.dropBetween(white.id, black.id);
    for (Player* player : {&white, &black}) {
        leaveOtherGames(*player);
        stopLookingOn(*player, "a game of your own starts");
    }
    std::string whiteKey = m_options.makeKey(); // white's first, whatever the compiler's order
    std::string blackKey = m_options.makeKey();
    Seat whiteSeat = Seat::person(white.id, white.name, std::move(whiteKey));
    Seat blackSeat = Seat::person(black.id, black.name, std::move(blackKey));
    whiteSeat.engine = white.engine;
    blackSeat.engine = black.engine;
    Game& game = m_games.start(std::move(whiteSeat), std::move(blackSeat), scaled(clock),
                               draughts::DefaultLevel, m_now);
    white.game = game.number();
    black.game = game.number();
    const std::string start = "Game " + std::to_string(game.number()) +
                              " starts: " + wording::title(game) +
                              (clock ? ", " + wording::timeControlText(*clock) : "") + "; " +
                              wording::toMoveText(game) + ".";
    for (Side side : {Side::White, Side::Black}) {
        const Seat& seat = game.seat(side);
        send(seat.player, start);
        send(seat.player, wording::positionLine(game.board()));
        send(seat.player, "If your connection drops, connect again within " +
                              wording::durationText(m_options.reconnectGrace) + " and type NAME " +
                              seat.name + " " + seat.key + " to go on with the game.");
    }
    event(0, "game " + std::to_string(game.number()) + ": " + wording::title(game));
}
