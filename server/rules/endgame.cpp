// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/rules/endgame.h"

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

namespace draughts::bits {

namespace {

// The tables are split by material (white kings, white men, black kings, black men). Within
// one, a position's index lists its pieces' squares in that order, each kind's squares rising,
// then the side to move; indices that list a square twice, or out of order, or a man on the
// row where it would have been crowned, stand for no position and read as a draw.
struct Material
{
    int whiteKings = 0, whiteMen = 0, blackKings = 0, blackMen = 0;

    int total() const { return whiteKings + whiteMen + blackKings + blackMen; }
    int key() const { return ((whiteKings * 4 + whiteMen) * 4 + blackKings) * 4 + blackMen; }
    std::size_t size() const
    {
        std::size_t size = 2;
        for (int i = 0; i < total(); ++i)
            size *= 50;
        return size;
    }
};

constexpr int Keys = 256;
constexpr char Header[] = "DRAVELIN ENDGAME TABLES 3\n";

Material materialOf(const Position& p)
{
    return {popCount(p.white & p.kings), popCount(p.white & ~p.kings), popCount(p.black & p.kings),
            popCount(p.black & ~p.kings)};
}

std::size_t indexOf(const Position& p)
{
    std::size_t index = 0;
    for (Bits group :
         {p.white & p.kings, p.white & ~p.kings, p.black & p.kings, p.black & ~p.kings}) {
        for (Bits rest = group; rest != 0; rest &= rest - 1)
            index = index * 50 + std::size_t(squareOf(std::countr_zero(rest)) - 1);
    }
    return index * 2 + (p.toMove == Side::Black ? 1 : 0);
}

bool decode(std::size_t index, const Material& m, Position& p)
{
    p = Position{};
    p.toMove = index % 2 == 1 ? Side::Black : Side::White;
    index /= 2;
    std::array<int, 4> squares{};
    for (int i = m.total() - 1; i >= 0; --i) {
        squares[std::size_t(i)] = int(index % 50) + 1;
        index /= 50;
    }
    const int counts[4] = {m.whiteKings, m.whiteMen, m.blackKings, m.blackMen};
    int at = 0;
    for (int kind = 0; kind < 4; ++kind) {
        for (int i = 0; i < counts[kind]; ++i, ++at) {
            const int square = squares[std::size_t(at)];
            if (i > 0 && square <= squares[std::size_t(at - 1)])
                return false;
            const Bits b = bit(bitOf(square));
            if (((p.white | p.black) & b) != 0)
                return false;
            if ((kind == 1 && square <= 5) || (kind == 3 && square >= 46))
                return false;
            (kind < 2 ? p.white : p.black) |= b;
            if (kind % 2 == 0)
                p.kings |= b;
        }
    }
    return true;
}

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

// Every material of up to MaxPieces pieces with something on each side, in an order where
// whatever a move can lead to (fewer pieces, or a man crowned) comes first.
std::vector<Material> materials()
{
    std::vector<Material> list;
    for (int total = 2; total <= EndgameTables::MaxPieces; ++total) {
        for (int men = 0; men <= total; ++men) {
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

// Works one material out, given all that its moves can lead to elsewhere.
class Solver
{
public:
    Solver(const Material& material, const std::vector<std::vector<std::uint8_t>>& solved)
        : m_material(material), m_solved(solved), m_size(material.size()), m_value(m_size, 0),
          m_known(m_size, 0), m_open(m_size, 0), m_longest(m_size, 0), m_escape(m_size, 0)
    {}

    std::vector<std::uint8_t> run()
    {
        for (std::size_t index = 0; index < m_size; ++index)
            start(index);
        for (std::size_t head = 0; head < m_queue.size(); ++head)
            spread(m_queue[head]);
        return std::move(m_value); // what is still open is a draw: encoded as 0 already
    }

private:
    void settle(std::size_t index, EndgameValue value)
    {
        m_value[index] = encode(value);
        m_known[index] = 1;
        if (value.result != EndgameValue::Result::Draw)
            m_queue.push_back(index);
    }

    // Judges a position by what its moves lead to outside this material; what stays inside is
    // counted, to be learnt later.
    void start(std::size_t index)
    {
        Position p;
        if (!decode(index, m_material, p)) {
            m_known[index] = 1;
            return;
        }
        MoveList list;
        generate(p, list);
        if (list.count == 0)
            return settle(index, {EndgameValue::Result::Loss, 0});
        int fastestWin = 1 << 20;
        int longest = 0;
        bool escape = false;
        int open = 0;
        for (int i = 0; i < list.count; ++i) {
            const Position child = apply(p, list.moves[std::size_t(i)]);
            if (materialOf(child).key() == m_material.key()) {
                ++open;
                continue;
            }
            const EndgameValue value = valueElsewhere(child);
            if (value.result == EndgameValue::Result::Loss)
                fastestWin = std::min(fastestWin, value.plies + 1);
            else if (value.result == EndgameValue::Result::Win)
                longest = std::max(longest, value.plies + 1);
            else
                escape = true;
        }
        if (fastestWin < (1 << 20))
            return settle(index, {EndgameValue::Result::Win, fastestWin});
        if (open == 0)
            return settle(index, escape ? EndgameValue{}
                                        : EndgameValue{EndgameValue::Result::Loss, longest});
        m_open[index] = std::uint8_t(std::min(open, 255));
        m_longest[index] = std::uint8_t(std::min(longest, 127));
        m_escape[index] = escape ? 1 : 0;
    }

    EndgameValue valueElsewhere(const Position& child) const
    {
        const Material m = materialOf(child);
        if ((child.toMove == Side::White ? child.white : child.black) == 0)
            return {EndgameValue::Result::Loss, 0};
        return decodeValue(m_solved[std::size_t(m.key())][indexOf(child)]);
    }

    // A settled position tells the positions that lead to it in one move of this material.
    void spread(std::size_t index)
    {
        Position p;
        decode(index, m_material, p);
        const EndgameValue value = decodeValue(m_value[index]);
        const Side mover = opponent(p.toMove);
        const Bits own = mover == Side::White ? p.white : p.black;
        const Bits empty = p.empty();
        for (Bits rest = own; rest != 0; rest &= rest - 1) {
            const int at = std::countr_zero(rest);
            const bool king = (p.kings & bit(at)) != 0;
            for (int d = 0; d < 4; ++d) {
                // A man came from behind it, one step; a king from anywhere along a line.
                const bool backwards = mover == Side::White ? d >= 2 : d < 2;
                if (!king && !backwards)
                    continue;
                for (Bits from = shifted(bit(at), Step[d]); (from & empty) != 0;
                     from = shifted(from, Step[d])) {
                    Position before = p;
                    Bits& mine = mover == Side::White ? before.white : before.black;
                    mine = (mine & ~bit(at)) | from;
                    if (king)
                        before.kings = (before.kings & ~bit(at)) | from;
                    before.toMove = mover;
                    learn(indexOf(before), value);
                    if (!king)
                        break;
                }
            }
        }
    }

    void learn(std::size_t index, EndgameValue child)
    {
        if (m_known[index] != 0)
            return;
        if (child.result == EndgameValue::Result::Loss)
            return settle(index, {EndgameValue::Result::Win, child.plies + 1});
        m_longest[index] =
            std::uint8_t(std::min(127, std::max<int>(m_longest[index], child.plies + 1)));
        if (--m_open[index] == 0)
            settle(index, m_escape[index] != 0
                              ? EndgameValue{}
                              : EndgameValue{EndgameValue::Result::Loss, m_longest[index]});
    }

    Material m_material;
    const std::vector<std::vector<std::uint8_t>>& m_solved;
    std::size_t m_size;
    std::vector<std::uint8_t> m_value;
    std::vector<std::uint8_t> m_known;
    std::vector<std::uint8_t> m_open;    // moves inside this material not yet judged
    std::vector<std::uint8_t> m_longest; // the longest loss seen so far, plus one
    std::vector<std::uint8_t> m_escape;  // a move to a draw
    std::vector<std::size_t> m_queue;
};

} // namespace

EndgameTables EndgameTables::generate()
{
    EndgameTables tables;
    tables.m_slices.resize(Keys);
    for (const Material& m : materials())
        tables.m_slices[std::size_t(m.key())] = Solver(m, tables.m_slices).run();
    return tables;
}

std::optional<EndgameValue> EndgameTables::probe(const Position& position) const
{
    const Material m = materialOf(position);
    if (m.total() > MaxPieces || m.whiteKings + m.whiteMen == 0 || m.blackKings + m.blackMen == 0 ||
        m_slices.size() != Keys)
        return std::nullopt;
    const std::vector<std::uint8_t>& slice = m_slices[std::size_t(m.key())];
    const std::size_t index = indexOf(position);
    if (index >= slice.size())
        return std::nullopt;
    return decodeValue(slice[index]);
}

bool EndgameTables::save(const std::string& path) const
{
    std::string data(Header);
    for (const Material& m : materials()) {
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
    std::size_t expected = sizeof Header - 1 + 8;
    for (const Material& m : materials())
        expected += m.size();
    if (data.size() != expected || data.compare(0, sizeof Header - 1, Header) != 0)
        return std::nullopt;
    std::uint64_t stored = 0;
    for (int i = 0; i < 8; ++i)
        stored |= std::uint64_t(std::uint8_t(data[data.size() - 8 + std::size_t(i)])) << (8 * i);
    if (stored != checksum(data.data(), data.size() - 8))
        return std::nullopt;
    EndgameTables tables;
    tables.m_slices.resize(Keys);
    std::size_t at = sizeof Header - 1;
    for (const Material& m : materials()) {
        tables.m_slices[std::size_t(m.key())].assign(data.begin() + std::ptrdiff_t(at),
                                                     data.begin() + std::ptrdiff_t(at + m.size()));
        at += m.size();
    }
    return tables;
}

std::string endgameCachePath()
{
    std::string folder;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
        folder = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        folder = std::string(home) + "/.local/share";
    else
        return {};
    return folder + "/dravelin-server/endgame-" + std::to_string(EndgameTables::MaxPieces) + ".bin";
}

namespace {

// Never freed: the thread that builds the tables may outlive everything static.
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

const EndgameTables* loadOrBuild()
{
    const std::string path = endgameCachePath();
    if (!path.empty()) {
        if (std::optional<EndgameTables> cached = EndgameTables::load(path))
            return new EndgameTables(std::move(*cached));
    }
    auto* tables = new EndgameTables(EndgameTables::generate());
    if (!path.empty()) {
        // The folders on the way may be missing; a cache that cannot be written is no loss.
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        tables->save(path);
    }
    return tables;
}

} // namespace

const EndgameTables* readyEndgameTables()
{
    Shared& s = shared();
    std::call_once(s.started, [&s] {
        std::thread([&s] {
            const EndgameTables* tables = loadOrBuild();
            {
                const std::lock_guard guard(s.lock);
                s.tables.store(tables, std::memory_order_release);
            }
            s.built.notify_all();
        }).detach();
    });
    return s.tables.load(std::memory_order_acquire);
}

const EndgameTables& endgameTables()
{
    if (const EndgameTables* tables = readyEndgameTables())
        return *tables;
    Shared& s = shared();
    std::unique_lock guard(s.lock);
    s.built.wait(guard, [&s] { return s.tables.load(std::memory_order_acquire) != nullptr; });
    return *s.tables.load(std::memory_order_acquire);
}

} // namespace draughts::bits
