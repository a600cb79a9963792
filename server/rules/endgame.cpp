// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/rules/endgame.h"
#include "server/rules/endgameindex.h"

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <sys/resource.h>

namespace draughts::bits {

namespace {

constexpr char Header[] = "DRAVELIN ENDGAME TABLES 4\n";

// One byte a position: 0 a draw, 1 to 127 a win in that many plies, 128 + n a loss in n.
std::uint8_t encode(EndgameValue value)
{
    const int plies = std::min(value.plies, 127);
    switch (value.result) {
    case EndgameValue::Result::Win:
        return std::uint8_t(std::max(1, plies));
    case EndgameValue::Result::Loss:
        return std::uint8_t(128 + plies);
    case EndgameValue::Result::Draw:
        break;
    }
    return 0;
}

EndgameValue decodeValue(std::uint8_t byte)
{
    if (byte == 0)
        return {};
    if (byte < 128)
        return {EndgameValue::Result::Win, byte};
    return {EndgameValue::Result::Loss, byte - 128};
}

std::uint64_t checksum(const char* data, std::size_t size)
{
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= std::uint8_t(data[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Every material of up to the pieces and men given, with something on each side, in an order
// where whatever a move can lead to (fewer pieces, or a man crowned) comes first.
std::vector<Material> materials(int maxPieces, int maxMen)
{
    std::vector<Material> list;
    for (int total = 2; total <= maxPieces; ++total) {
        for (int men = 0; men <= std::min(total, maxMen); ++men) {
            for (int wk = 0; wk <= total; ++wk)
                for (int wm = 0; wm <= total; ++wm)
                    for (int bk = 0; bk <= total; ++bk) {
                        const int bm = total - wk - wm - bk;
                        if (bm < 0 || wm + bm != men || wk + wm == 0 || bk + bm == 0)
                            continue;
                        list.push_back({wk, wm, bk, bm});
                    }
        }
    }
    return list;
}

// Works a material out, together with its mirror image (where the other side is to move),
// given all that their moves can lead to elsewhere. Every position is kept with white to move;
// the positions a move leads to, black to move, are looked up turned round.
class Solver
{
public:
    Solver(const Material& material, const std::vector<std::vector<std::uint8_t>>& solved)
        : m_solved(solved)
    {
        m_slots.push_back(material);
        if (material.mirrored().key() != material.key())
            m_slots.push_back(material.mirrored());
        for (const Material& m : m_slots) {
            m_offset.push_back(m_size);
            m_size += m.size();
        }
        for (auto* column : {&m_value, &m_known, &m_open, &m_longest, &m_escape})
            column->assign(m_size, 0);
    }

    // The solved slices, one for each material worked out.
    std::vector<std::pair<Material, std::vector<std::uint8_t>>> run()
    {
        for (std::size_t id = 0; id < m_size; ++id)
            start(id);
        for (std::size_t head = 0; head < m_queue.size(); ++head)
            spread(m_queue[head]);
        // What is still open is a draw: encoded as 0 already.
        std::vector<std::pair<Material, std::vector<std::uint8_t>>> slices;
        for (std::size_t slot = 0; slot < m_slots.size(); ++slot) {
            const auto first = m_value.begin() + std::ptrdiff_t(m_offset[slot]);
            slices.emplace_back(
                m_slots[slot],
                std::vector<std::uint8_t>(first, first + std::ptrdiff_t(m_slots[slot].size())));
        }
        return slices;
    }

private:
    bool decode(std::size_t id, Position& p) const
    {
        const std::size_t slot = id >= m_offset.back() ? m_offset.size() - 1 : 0;
        return unrank(id - m_offset[slot], m_slots[slot], p);
    }

    // The position's place in this solver, or nothing when it lies elsewhere.
    std::optional<std::size_t> idOf(const TableSpot& spot) const
    {
        for (std::size_t slot = 0; slot < m_slots.size(); ++slot)
            if (m_slots[slot].key() == spot.material.key())
                return m_offset[slot] + spot.index;
        return std::nullopt;
    }

    void settle(std::size_t id, EndgameValue value)
    {
        m_value[id] = encode(value);
        m_known[id] = 1;
        if (value.result != EndgameValue::Result::Draw)
            m_queue.push_back(id);
    }

    // Judges a position by what its moves lead to elsewhere; what stays here is counted, to be
    // learnt later.
    void start(std::size_t id)
    {
        Position p;
        if (!decode(id, p)) {
            m_known[id] = 1;
            return;
        }
        MoveList list;
        generate(p, list);
        if (list.count == 0)
            return settle(id, {EndgameValue::Result::Loss, 0});
        int fastestWin = 1 << 20;
        int longest = 0;
        bool escape = false;
        int open = 0;
        for (int i = 0; i < list.count; ++i) {
            const Position child = apply(p, list.moves[std::size_t(i)]);
            EndgameValue value{EndgameValue::Result::Loss, 0};
            if (child.black != 0) {
                const TableSpot spot = spotOf(child);
                if (idOf(spot)) {
                    ++open;
                    continue;
                }
                value = decodeValue(m_solved[std::size_t(spot.material.key())][spot.index]);
            }
            if (value.result == EndgameValue::Result::Loss)
                fastestWin = std::min(fastestWin, value.plies + 1);
            else if (value.result == EndgameValue::Result::Win)
                longest = std::max(longest, value.plies + 1);
            else
                escape = true;
        }
        if (fastestWin < (1 << 20))
            return settle(id, {EndgameValue::Result::Win, fastestWin});
        if (open == 0)
            return settle(id, escape ? EndgameValue{}
                                     : EndgameValue{EndgameValue::Result::Loss, longest});
        m_open[id] = std::uint8_t(std::min(open, 255));
        m_longest[id] = std::uint8_t(std::min(longest, 127));
        m_escape[id] = escape ? 1 : 0;
    }

    // A settled position (white to move) tells the positions that lead to it in one quiet move
    // of black's.
    void spread(std::size_t id)
    {
        Position p;
        decode(id, p);
        const EndgameValue value = decodeValue(m_value[id]);
        const Bits empty = p.empty();
        for (Bits rest = p.black; rest != 0; rest &= rest - 1) {
            const int at = std::countr_zero(rest);
            const bool king = (p.kings & bit(at)) != 0;
            // A man came from behind it (above it, for black), one step; a king from anywhere
            // along a line.
            for (int d = 0; d < (king ? 4 : 2); ++d) {
                for (Bits from = shifted(bit(at), Step[d]); (from & empty) != 0;
                     from = shifted(from, Step[d])) {
                    Position before = p;
                    before.black = (before.black & ~bit(at)) | from;
                    if (king)
                        before.kings = (before.kings & ~bit(at)) | from;
                    before.toMove = Side::Black;
                    learn(*idOf(spotOf(before)), value);
                    if (!king)
                        break;
                }
            }
        }
    }

    void learn(std::size_t id, EndgameValue child)
    {
        if (m_known[id] != 0)
            return;
        if (child.result == EndgameValue::Result::Loss)
            return settle(id, {EndgameValue::Result::Win, child.plies + 1});
        m_longest[id] = std::uint8_t(std::min(127, std::max<int>(m_longest[id], child.plies + 1)));
        if (--m_open[id] == 0)
            settle(id, m_escape[id] != 0 ? EndgameValue{}
                                         : EndgameValue{EndgameValue::Result::Loss, m_longest[id]});
    }

    const std::vector<std::vector<std::uint8_t>>& m_solved;
    std::vector<Material> m_slots; // the material, and its mirror image if it differs
    std::vector<std::size_t> m_offset;
    std::size_t m_size = 0;
    std::vector<std::uint8_t> m_value;
    std::vector<std::uint8_t> m_known;
    std::vector<std::uint8_t> m_open;    // moves staying here not yet judged
    std::vector<std::uint8_t> m_longest; // the longest loss seen so far, plus one
    std::vector<std::uint8_t> m_escape;  // a move to a draw elsewhere
    std::vector<std::size_t> m_queue;
};

} // namespace

EndgameTables EndgameTables::generate(int maxPieces, int maxMen, const EndgameTables* from)
{
    EndgameTables tables;
    if (from != nullptr)
        tables = *from;
    tables.m_slices.resize(MaterialKeys);
    tables.m_pieces = maxPieces;
    tables.m_men = std::min(maxMen, maxPieces);
    for (const Material& m : materials(maxPieces, maxMen)) {
        if (!tables.m_slices[std::size_t(m.key())].empty())
            continue; // known already, or worked out with its mirror image
        for (auto& [material, slice] : Solver(m, tables.m_slices).run())
            tables.m_slices[std::size_t(material.key())] = std::move(slice);
    }
    return tables;
}

std::optional<EndgameValue> EndgameTables::probe(const Position& position) const
{
    if (position.white == 0 || position.black == 0 ||
        popCount(position.white | position.black) > m_pieces)
        return std::nullopt;
    const TableSpot spot = spotOf(position);
    const std::vector<std::uint8_t>& slice = m_slices[std::size_t(spot.material.key())];
    if (spot.index >= slice.size())
        return std::nullopt; // more men than these tables hold
    return decodeValue(slice[spot.index]);
}

bool EndgameTables::save(const std::string& path) const
{
    std::string data(Header);
    data += char('0' + m_pieces);
    data += char('0' + m_men);
    for (const Material& m : materials(m_pieces, m_men)) {
        const auto& slice = m_slices[std::size_t(m.key())];
        data.append(reinterpret_cast<const char*>(slice.data()), slice.size());
    }
    const std::uint64_t sum = checksum(data.data(), data.size());
    for (int i = 0; i < 8; ++i)
        data += char((sum >> (8 * i)) & 0xff);
    // Written aside and renamed, so that a reader never sees half a file.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::optional<EndgameTables> EndgameTables::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t headed = sizeof Header - 1 + 2;
    if (data.size() < headed + 8 || data.compare(0, sizeof Header - 1, Header) != 0)
        return std::nullopt;
    const int pieces = data[headed - 2] - '0';
    const int men = data[headed - 1] - '0';
    if (pieces < 2 || pieces > MaxPieces || men < 0 || men > pieces)
        return std::nullopt;
    std::size_t expected = headed + 8;
    for (const Material& m : materials(pieces, men))
        expected += m.size();
    if (data.size() != expected)
        return std::nullopt;
    std::uint64_t stored = 0;
    for (int i = 0; i < 8; ++i)
        stored |= std::uint64_t(std::uint8_t(data[data.size() - 8 + std::size_t(i)])) << (8 * i);
    if (stored != checksum(data.data(), data.size() - 8))
        return std::nullopt;
    EndgameTables tables;
    tables.m_slices.resize(MaterialKeys);
    tables.m_pieces = pieces;
    tables.m_men = men;
    std::size_t at = headed;
    for (const Material& m : materials(pieces, men)) {
        tables.m_slices[std::size_t(m.key())].assign(data.begin() + std::ptrdiff_t(at),
                                                     data.begin() + std::ptrdiff_t(at + m.size()));
        at += m.size();
    }
    return tables;
}

std::string endgameCachePath(int pieces)
{
    std::string folder;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
        folder = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        folder = std::string(home) + "/.local/share";
    else
        return {};
    return folder + "/dravelin-server/endgame-" + std::to_string(pieces) + ".bin";
}

namespace {

// Never freed: the thread that builds the tables may outlive everything static, and a search
// may still read the smaller tables when the larger ones arrive.
struct Shared
{
    std::mutex lock;
    std::condition_variable built;
    std::atomic<const EndgameTables*> tables{nullptr};
    std::once_flag started;
};

Shared& shared()
{
    static Shared* const instance = new Shared;
    return *instance;
}

void publish(const EndgameTables* tables)
{
    Shared& s = shared();
    {
        const std::lock_guard guard(s.lock);
        s.tables.store(tables, std::memory_order_release);
    }
    s.built.notify_all();
}

const EndgameTables* loadOrBuild(int pieces, const EndgameTables* from)
{
    const std::string path = endgameCachePath(pieces);
    if (!path.empty()) {
        if (std::optional<EndgameTables> cached = EndgameTables::load(path);
            cached && cached->pieces() == pieces && cached->men() == pieces)
            return new EndgameTables(std::move(*cached));
    }
    auto* tables = new EndgameTables(EndgameTables::generate(pieces, pieces, from));
    if (!path.empty()) {
        // The folders on the way may be missing; a cache that cannot be written is no loss.
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        tables->save(path);
    }
    return tables;
}

// Three pieces take a moment and come first; four take a minute or two of a core, so the
// thread that works them out gives way to everything else the machine does.
void buildInTurn()
{
    setpriority(PRIO_PROCESS, 0, 10); // this thread only, on Linux
    if (std::optional<EndgameTables> cached =
            EndgameTables::load(endgameCachePath(EndgameTables::MaxPieces));
        cached && cached->pieces() == EndgameTables::MaxPieces &&
        cached->men() == EndgameTables::MaxPieces)
        return publish(new EndgameTables(std::move(*cached)));
    const EndgameTables* smaller = loadOrBuild(EndgameTables::MaxPieces - 1, nullptr);
    publish(smaller);
    publish(loadOrBuild(EndgameTables::MaxPieces, smaller));
}

} // namespace

const EndgameTables* readyEndgameTables()
{
    Shared& s = shared();
    std::call_once(s.started, [] { std::thread(buildInTurn).detach(); });
    return s.tables.load(std::memory_order_acquire);
}

const EndgameTables& endgameTables(int pieces)
{
    Shared& s = shared();
    readyEndgameTables();
    std::unique_lock guard(s.lock);
    s.built.wait(guard, [&s, pieces] {
        const EndgameTables* tables = s.tables.load(std::memory_order_acquire);
        return tables != nullptr && tables->pieces() >= pieces;
    });
    return *s.tables.load(std::memory_order_acquire);
}

} // namespace draughts::bits
