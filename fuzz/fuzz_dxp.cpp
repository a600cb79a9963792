// SPDX-License-Identifier: GPL-3.0-or-later
// DXP from an engine: framing holds no more than its bound; every message it frames is read or
// refused with a reason; one that is read is written back as text that reads as the same
// message; a move read is mapped against the starting position or refused, never wrongly.
#include "server/dxp/framer.h"
#include "server/dxp/message.h"
#include "server/dxp/movemap.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the size of the reads.
    const std::size_t readSize = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    dxp::Framer framer;
    for (std::size_t at = 0; at < input.size(); at += readSize) {
        for (const std::string& text : framer.feed(input.substr(at, readSize))) {
            if (text.size() > dxp::Framer::MaxMessageLength || text.find('\0') != std::string::npos)
                std::abort();
            const auto parsed = dxp::parse(text);
            if (const auto* error = std::get_if<std::string>(&parsed)) {
                if (error->empty())
                    std::abort(); // a refusal says why
                continue;
            }
            const dxp::Message& message = std::get<dxp::Message>(parsed);
            const auto again = dxp::parse(dxp::format(message));
            if (!std::holds_alternative<dxp::Message>(again) ||
                !(std::get<dxp::Message>(again) == message))
                std::abort();
            if (const auto* move = std::get_if<dxp::Move>(&message)) {
                const draughts::Board start = draughts::startingBoard();
                const auto mapped = dxp::fromDxp(start, draughts::Side::White, *move);
                if (const auto* legal = std::get_if<draughts::Move>(&mapped)) {
                    if (legal->from != move->from || legal->to() != move->to)
                        std::abort();
                }
            }
        }
    }
    return 0;
}
