// SPDX-License-Identifier: GPL-3.0-or-later
// Where the lobby keeps finished games, as the lobby sees it: store one, list the latest, give
// one back. Qt-free; the server's keeper is a database (GameStore).
#pragma once

#include "server/records/pdn.h"

#include <functional>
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

// What became of a record handed over to be kept.
struct KeepOutcome
{
    enum class State { Kept, Waiting, Failed };
    State state = State::Failed;
    int number = 0;  // its record number, once kept
    std::string why; // why it waits or failed; for a kept one, what befell the file, if anything
};

class RecordKeeper
{
public:
    virtual ~RecordKeeper() = default;
    // The record's number once it is stored for good; nothing when it could not be.
    virtual std::optional<int> save(const pdn::Record& record) = 0;
    // Why the last save failed.
    virtual std::string failure() const { return {}; }
    // Stores the record and tells done what became of it: here at once; a keeper that writes on
    // another thread tells it later, on the caller's thread, first with Waiting when the record
    // has to wait, then with Kept or Failed.
    virtual void keep(pdn::Record record, std::function<void(const KeepOutcome&)> done)
    {
        const std::optional<int> number = save(record);
        done(number ? KeepOutcome{KeepOutcome::State::Kept, *number, {}}
                    : KeepOutcome{KeepOutcome::State::Failed, 0, failure()});
    }
    // The latest records, newest first, after the newest skip of them; only those of the
    // player named, if one is.
    virtual std::vector<RecordSummary> latest(int count, std::string_view player, int skip = 0) = 0;
    virtual std::optional<std::string> pdnText(int number) = 0;
};
