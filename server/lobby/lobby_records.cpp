// SPDX-License-Identifier: GPL-3.0-or-later
// The lobby's records: every finished game kept as PDN, the latest listed, one sent as text or
// played back a move at a time.
#include "server/lobby.h"
#include "server/lobby/commandtext.h"
#include "server/lobby/wording.h"

#include <algorithm>
#include <charconv>

using namespace lobby;

namespace {

constexpr int HistoryLength = 20;

// A record's tag as shown: "?" when it is empty, as PDN writes what is not known.
std::string known(const std::string& value)
{
    return value.empty() ? std::string("?") : printable(value);
}

} // namespace

void Lobby::keepRecord(const Game& game, const char* result, const std::string& ending)
{
    if (m_options.records == nullptr)
        return;
    const std::optional<int> number = m_options.records->save(gameRecord(game, result, ending));
    const std::string gameName = "Game " + std::to_string(game.number());
    for (draughts::Side side : {draughts::Side::White, draughts::Side::Black}) {
        const PlayerId id = game.seat(side).player;
        if (number)
            send(id, gameName + " is kept as record " + std::to_string(*number) + ": PDN " +
                         std::to_string(*number) + " sends it, REPLAY " + std::to_string(*number) +
                         " plays it back.");
        else
            send(id, gameName + " could not be kept: the server's records are not available.");
    }
    event(0, number ? "game " + std::to_string(game.number()) + " kept as record " +
                          std::to_string(*number)
                    : "game " + std::to_string(game.number()) + " could not be kept");
}

void Lobby::history(Player& player, const Command& command)
{
    if (m_options.records == nullptr)
        return send(player.id, "This server keeps no game records.");
    // HISTORY, HISTORY 2, HISTORY alice, HISTORY alice 2: a name and a page, each if wanted.
    std::string_view name = command.word(0);
    std::string_view pageWord = command.word(1);
    if (!name.empty() && pageWord.empty() && isNumber(name))
        std::swap(name, pageWord);
    if (command.words.size() > 2 || (!pageWord.empty() && !isNumber(pageWord)))
        return notUnderstood(player, command.args);
    const int page = pageWord.empty() ? 1 : std::max(1, std::stoi(std::string(pageWord)));
    const std::string whose = name.empty() ? "" : " of " + printable(cutAt(name, 40));
    // One more than a page shows tells whether there are more.
    std::vector<RecordSummary> list =
        m_options.records->latest(HistoryLength + 1, name, (page - 1) * HistoryLength);
    if (list.empty() && page == 1)
        return send(player.id, name.empty() ? "No games are recorded yet."
                                            : "No recorded games" + whose + ".");
    if (list.empty())
        return send(player.id, "No page " + std::to_string(page) + " of recorded games" + whose +
                                   ": HISTORY" +
                                   (name.empty() ? "" : " " + printable(cutAt(name, 40))) +
                                   " shows the first.");
    const bool more = list.size() > std::size_t(HistoryLength);
    list.resize(std::min(list.size(), std::size_t(HistoryLength)));
    send(player.id, "Latest games" + whose + ", newest first" +
                        (page > 1 ? " (page " + std::to_string(page) + ")" : std::string()) + ":");
    for (const RecordSummary& game : list)
        send(player.id, "Record " + std::to_string(game.number) + ": " + known(game.white) +
                            " (white) against " + known(game.black) + " (black), " +
                            known(game.result) +
                            (game.ending.empty() ? "" : " (" + printable(game.ending) + ")") +
                            ", " + known(game.date) + ".");
    if (more)
        send(player.id, "There are more: HISTORY " +
                            (name.empty() ? std::string() : printable(cutAt(name, 40)) + " ") +
                            std::to_string(page + 1) + " shows the next " +
                            std::to_string(HistoryLength) + ".");
}

std::optional<std::pair<int, std::string>>
Lobby::recordText(const Player& player, std::string_view args, const char* command)
{
    if (m_options.records == nullptr) {
        send(player.id, "This server keeps no game records.");
        return std::nullopt;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(args.data(), args.data() + args.size(), number);
    if (args.empty() || error != std::errc() || end != args.data() + args.size()) {
        send(player.id,
             std::string("Write ") + command + " and a record number: HISTORY lists them.");
        return std::nullopt;
    }
    std::optional<std::string> text = m_options.records->pdnText(number);
    if (!text) {
        send(player.id, "There is no record " + std::to_string(number) + ": HISTORY lists them.");
        return std::nullopt;
    }
    return std::pair(number, std::move(*text));
}

void Lobby::sendRecord(Player& player, const Command& command)
{
    const auto record = recordText(player, command.args, "PDN");
    if (!record)
        return;
    const std::string& text = record->second;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        send(player.id,
             printable(cutAt(std::string_view(text).substr(start, end - start), MaxCommandLength)));
        start = end + 1;
    }
}

void Lobby::startReplay(Player& player, const Command& command)
{
    if (player.game != 0)
        return send(player.id, "You are playing game " + std::to_string(player.game) +
                                   ": one board shows one game, so replay once it is over.");
    const auto record = recordText(player, command.args, "REPLAY");
    if (!record)
        return;
    const int number = record->first;
    const pdn::ReadResult read = pdn::read(record->second);
    if (!read.ok)
        return send(player.id, "Record " + std::to_string(number) +
                                   " cannot be read: " + printable(read.error) + ".");
    const auto pace = m_options.replayPace.count();
    send(player.id, "Replay of record " + std::to_string(number) + ": " +
                        printable(read.record.tag("White")) + " (white) against " +
                        printable(read.record.tag("Black")) + " (black), " + read.record.result +
                        "; a move every " + std::to_string(pace / 1000) + "." +
                        std::to_string(pace % 1000 / 100) + " seconds, any command stops it.");
    const Replay& replay =
        m_replays
            .insert_or_assign(player.id, Replay(number, read.record, m_now, m_options.replayPace))
            .first->second;
    send(player.id, wording::positionLine(replay.board()));
}
