// SPDX-License-Identifier: GPL-3.0-or-later
// Kept records as read for playing back, one reading shared by everyone who replays the same
// record: a record read once serves many viewers, and none gets a copy of its own. Qt-free.
#pragma once

#include "server/records/pdn.h"

#include <deque>
#include <map>
#include <memory>

namespace lobby {

class RecordCache
{
public:
    // The record as read already, if anyone still replays it or it was read lately.
    std::shared_ptr<const pdn::Record> find(int number) const;
    std::shared_ptr<const pdn::Record> add(int number, pdn::Record record);

private:
    // Those in use by a replay are found through these; the latest few are held a while.
    std::map<int, std::weak_ptr<const pdn::Record>> m_inUse;
    std::deque<std::shared_ptr<const pdn::Record>> m_latest;
};

} // namespace lobby
