// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's transposition table: what searches have learnt about positions, kept from one
// move of a game to the next. One table of fixed size per searching thread, so that memory
// stays bounded however many games the server runs, and a search never waits for another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace draughts::bits {

enum class Bound : std::uint8_t { None, Exact, Lower, Upper };

struct TableEntry
{
    std::uint64_t key = 0;
    std::int32_t score = 0;
    std::int8_t depth = -1;
    Bound bound = Bound::None;
    std::uint8_t move = 0; // index into the position's generated moves
    std::uint8_t age = 0;  // the search that wrote it
};

class TranspositionTable
{
public:
    static constexpr std::size_t Entries = std::size_t(1) << 20; // 16 MiB

    // This thread's table.
    static TranspositionTable& local();

    void clear() { std::fill(m_entries.get(), m_entries.get() + Entries, TableEntry{}); }

    // A new search: older entries give way first.
    void nextSearch() { ++m_age; }

    const TableEntry* probe(std::uint64_t key) const
    {
        const TableEntry& entry = m_entries.get()[key & (Entries - 1)];
        return entry.key == key && entry.bound != Bound::None ? &entry : nullptr;
    }

    void store(std::uint64_t key, int score, int depth, Bound bound, int move)
    {
        TableEntry& entry = m_entries.get()[key & (Entries - 1)];
        // Deeper knowledge of this search stays; anything else gives way.
        if (entry.key != key && entry.age == m_age && entry.depth > depth + 2)
            return;
        entry = TableEntry{key, score, std::int8_t(depth), bound, std::uint8_t(move), m_age};
    }

private:
    struct Free
    {
        void operator()(TableEntry* entries) const { std::free(entries); }
    };

    // Zeroed memory, an empty table: the system hands its pages over as they are first
    // touched, so that a thread's first search does not wait for all of it.
    TranspositionTable()
        : m_entries(static_cast<TableEntry*>(std::calloc(Entries, sizeof(TableEntry))))
    {
        if (!m_entries)
            throw std::bad_alloc();
    }
    std::unique_ptr<TableEntry, Free> m_entries;
    std::uint8_t m_age = 0;
};

} // namespace draughts::bits
