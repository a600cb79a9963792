// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/recordcache.h"

#include <iterator>

namespace lobby {

namespace {

constexpr std::size_t LatestHeld = 8;

} // namespace

std::shared_ptr<const pdn::Record> RecordCache::find(int number) const
{
    const auto it = m_inUse.find(number);
    return it == m_inUse.end() ? nullptr : it->second.lock();
}

std::shared_ptr<const pdn::Record> RecordCache::add(int number, pdn::Record record)
{
    auto shared = std::make_shared<const pdn::Record>(std::move(record));
    // Forgotten readings are swept out as new ones come, so the map stays as small as the
    // records in use.
    for (auto it = m_inUse.begin(); it != m_inUse.end();)
        it = it->second.expired() ? m_inUse.erase(it) : std::next(it);
    m_inUse[number] = shared;
    m_latest.push_back(shared);
    if (m_latest.size() > LatestHeld)
        m_latest.pop_front();
    return shared;
}

} // namespace lobby
