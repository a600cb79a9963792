// SPDX-License-Identifier: GPL-3.0-or-later
// The line framing: what it delivers, plus what it drops, is the input in order; no complete
// line is longer than the held limit plus one read; what it holds after a read stays within
// the limit.
#include "connection/wsocket/lineframer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the limit and the size of the reads.
    const std::size_t limit = 1 + data[0] % 64;
    const std::size_t readSize = 1 + data[1] % 32;
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

    LineFramer framer("\r\n", limit);
    std::string seen;
    for (std::size_t at = 0; at < input.size(); at += readSize) {
        framer.append(input.substr(at, readSize));
        while (std::optional<std::string> line = framer.takeLine()) {
            if (line->size() < 2 || line->compare(line->size() - 2, 2, "\r\n") != 0)
                std::abort(); // a line ends with its line end
            if (line->find("\r\n") != line->size() - 2)
                std::abort(); // and holds no other
            if (line->size() > limit + readSize + 1)
                std::abort();
            seen += *line;
        }
        const std::size_t held = framer.heldBytes();
        if (framer.applyLimit()) {
            // Dropped bytes are the held ones; they are part of the input all the same.
            if (held <= limit)
                std::abort();
            seen.append(input.substr(seen.size(), held));
        }
        if (framer.heldBytes() > limit)
            std::abort();
    }
    seen += framer.takeRest();
    if (seen != input || framer.heldBytes() != 0)
        std::abort();
    return 0;
}
