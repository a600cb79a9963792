// SPDX-License-Identifier: GPL-3.0-or-later
// The server's command session: any line gives at least one reply line, none holds a line
// break, and every POSITION line is 58 characters of valid codes.
#include "defs/wire.h"
#include "server/gamesession.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GameSession session(2); // a shallow search keeps each input quick
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Start most inputs with a game, so that moves are looked at too.
    if (!input.empty() && input.front() % 4 != 0)
        session.handle("NEW");
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size());
        const Reply reply = session.handle(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
        if (reply.lines.empty())
            std::abort();
        for (const std::string& line : reply.lines) {
            if (line.find_first_of("\r\n") != std::string::npos)
                std::abort();
            if (line.starts_with(PositionKeyword)) {
                if (line.size() != std::size_t(PositionMessageLength))
                    std::abort();
                for (char code : line.substr(8)) {
                    if (std::string_view(".wzWZ").find(code) == std::string_view::npos)
                        std::abort();
                }
            }
        }
    }
    return 0;
}
