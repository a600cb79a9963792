// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/rules/endgameindex.h"

#include <array>
#include <bit>

namespace draughts::bits {

namespace {

constexpr int MaxGroup = 4; // pieces of one kind

struct Binomials
{
    std::array<std::array<std::size_t, MaxGroup + 1>, 51> c{};
    constexpr Binomials()
    {
        for (std::size_t n = 0; n <= 50; ++n) {
            c[n][0] = 1;
            for (std::size_t k = 1; k <= MaxGroup; ++k)
                c[n][k] = n == 0 ? 0 : c[n - 1][k - 1] + c[n - 1][k];
        }
    }
};
constexpr Binomials Choose;

// The four kinds in index order: white kings, white men, black kings, black men. A king may
// stand on any of the 50 squares; a man on the 45 it is not crowned on.
constexpr int Places[4] = {50, 45, 50, 45};
constexpr int FirstSquare[4] = {1, 6, 1, 1};

std::array<int, 4> countsOf(const Material& m)
{
    return {m.whiteKings, m.whiteMen, m.blackKings, m.blackMen};
}

std::array<Bits, 4> groupsOf(const Position& p)
{
    return {p.white & p.kings, p.white & ~p.kings, p.black & p.kings, p.black & ~p.kings};
}

} // namespace

std::size_t Material::size() const
{
    std::size_t size = 1;
    const std::array<int, 4> counts = countsOf(*this);
    for (std::size_t kind = 0; kind < 4; ++kind)
        size *= Choose.c[std::size_t(Places[kind])][std::size_t(counts[kind])];
    return size;
}

Material materialOf(const Position& p)
{
    return {popCount(p.white & p.kings), popCount(p.white & ~p.kings), popCount(p.black & p.kings),
            popCount(p.black & ~p.kings)};
}

Position mirrored(const Position& p)
{
    Position m;
    m.toMove = opponent(p.toMove);
    for (Bits rest = p.white | p.black; rest != 0; rest &= rest - 1) {
        const int at = std::countr_zero(rest);
        const Bits turned = bit(bitOf(51 - squareOf(at)));
        ((p.white & bit(at)) != 0 ? m.black : m.white) |= turned;
        if ((p.kings & bit(at)) != 0)
            m.kings |= turned;
    }
    m.hash = hashOf(m);
    return m;
}

std::size_t rankOf(const Position& p)
{
    const Material material = materialOf(p);
    const std::array<int, 4> counts = countsOf(material);
    const std::array<Bits, 4> groups = groupsOf(p);
    std::size_t index = 0;
    for (std::size_t kind = 0; kind < 4; ++kind) {
        // The combinatorial number system: the i-th lowest place counts C(place, i).
        std::size_t rank = 0;
        std::size_t i = 1;
        for (Bits rest = groups[kind]; rest != 0; rest &= rest - 1, ++i) {
            const int place = squareOf(std::countr_zero(rest)) - FirstSquare[kind];
            rank += Choose.c[std::size_t(place)][i];
        }
        index = index * Choose.c[std::size_t(Places[kind])][std::size_t(counts[kind])] + rank;
    }
    return index;
}

bool unrank(std::size_t index, const Material& material, Position& p)
{
    p = Position{};
    const std::array<int, 4> counts = countsOf(material);
    std::array<std::size_t, 4> ranks{};
    for (std::size_t kind = 4; kind-- > 0;) {
        const std::size_t size = Choose.c[std::size_t(Places[kind])][std::size_t(counts[kind])];
        ranks[kind] = index % size;
        index /= size;
    }
    for (std::size_t kind = 0; kind < 4; ++kind) {
        std::size_t rank = ranks[kind];
        int below = Places[kind];
        for (std::size_t i = std::size_t(counts[kind]); i >= 1; --i) {
            int place = below - 1;
            while (Choose.c[std::size_t(place)][i] > rank)
                --place;
            rank -= Choose.c[std::size_t(place)][i];
            below = place;
            const Bits b = bit(bitOf(place + FirstSquare[kind]));
            if (((p.white | p.black) & b) != 0)
                return false;
            (kind < 2 ? p.white : p.black) |= b;
            if (kind % 2 == 0)
                p.kings |= b;
        }
    }
    p.hash = hashOf(p);
    return true;
}

TableSpot spotOf(const Position& p)
{
    if (p.toMove == Side::White)
        return {materialOf(p), rankOf(p)};
    const Position turned = mirrored(p);
    return {materialOf(turned), rankOf(turned)};
}

} // namespace draughts::bits
