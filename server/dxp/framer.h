// SPDX-License-Identifier: GPL-3.0-or-later
// DXP's framing: messages end with a NUL. Bytes in, whole messages out, with a bound on what
// one message may hold so that a peer that never ends one cannot grow our memory. Qt-free.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dxp {

class Framer
{
public:
    // Far above the longest message (a game request with a position: 94 characters).
    static constexpr std::size_t MaxMessageLength = 1024;

    // The messages that the bytes complete. After an over-long message, overflowed() holds
    // and nothing more is framed: the peer is not speaking DXP.
    std::vector<std::string> feed(std::string_view bytes);
    bool overflowed() const { return m_overflowed; }

private:
    std::string m_partial;
    bool m_overflowed = false;
};

} // namespace dxp
