// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/keys.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace lobby {

namespace {

void fillRandom(unsigned char* bytes, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Without the random source no key would be safe to hand out.
            std::perror("getrandom");
            std::abort();
        }
        filled += std::size_t(got);
    }
}

} // namespace

std::string randomKey()
{
    // A byte below the largest multiple of the alphabet's size picks a letter evenly; the rest
    // are drawn again.
    constexpr unsigned limit = 256 / KeyAlphabet.size() * KeyAlphabet.size();
    std::string key;
    std::array<unsigned char, 32> bytes{};
    while (key.size() < KeyLength) {
        fillRandom(bytes.data(), bytes.size());
        for (unsigned char byte : bytes) {
            if (byte < limit && key.size() < KeyLength)
                key += KeyAlphabet[byte % KeyAlphabet.size()];
        }
    }
    return key;
}

} // namespace lobby
