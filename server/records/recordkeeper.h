// SPDX-License-Identifier: GPL-3.0-or-later
// Where the lobby keeps finished games, as the lobby sees it: store one, list the latest, give
// one back. Qt-free; the server's keeper is a database (GameStore).
#pragma once

#include "server/records/pdn.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RecordSummary
{
    int number = 0;
    std::string white, black, result, date;
    std::string ending; // how the game ended; empty when not known
};

class RecordKeeper
{
public:
    virtual ~RecordKeeper() = default;
    // The record's number once it is stored for good; nothing when it could not be.
    virtual std::optional<int> save(const pdn::Record& record) = 0;
    // The latest records, newest first, after the newest skip of them; only those of the
    // player named, if one is.
    virtual std::vector<RecordSummary> latest(int count, std::string_view player, int skip = 0) = 0;
    virtual std::optional<std::string> pdnText(int number) = 0;
};
