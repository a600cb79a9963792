// SPDX-License-Identifier: GPL-3.0-or-later
// The lobby's records: every finished game kept as PDN, the latest listed, one sent as text or
// played back a move at a time.
#include "server/lobby.h"
#include "server/lobby/commandtext.h"
#include "server/lobby/wording.h"

#include <charconv>

using namespace lobby;

namespace {

constexpr int HistoryLength = 20;

} // namespace

void Lobby::keepRecord(const Game& game, const char* result)
{
    if (m_options.records == nullptr)
        return;
    const std::optional<int> number = m_options.records->save(gameRecord(game, result));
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
    const std::string_view args = command.args;
    if (m_options.records == nullptr)
        return send(player.id, "This server keeps no game records.");
    if (!command.after(1).empty())
        return notUnderstood(player, args);
    const std::vector<RecordSummary> list = m_options.records->latest(HistoryLength, args);
    if (list.empty())
        return send(player.id, args.empty()
                                   ? "No games are recorded yet."
                                   : "No recorded games of " + printable(cutAt(args, 40)) + ".");
    send(player.id, "Latest games" +
                        (args.empty() ? std::string() : " of " + printable(cutAt(args, 40))) +
                        ", newest first:");
    for (const RecordSummary& game : list)
        send(player.id, "Record " + std::to_string(game.number) + ": " + printable(game.white) +
                            " (white) against " + printable(game.black) + " (black), " +
                            printable(game.result) + ", " + printable(game.date) + ".");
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
