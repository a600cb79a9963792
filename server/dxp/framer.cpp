// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/dxp/framer.h"

#include <utility>

namespace dxp {

std::vector<std::string> Framer::feed(std::string_view bytes)
{
    std::vector<std::string> messages;
    while (!m_overflowed && !bytes.empty()) {
        const std::size_t end = bytes.find('\0');
        const std::string_view piece = bytes.substr(0, end);
        if (m_partial.size() + piece.size() > MaxMessageLength) {
            m_overflowed = true;
            m_partial.clear();
            break;
        }
        m_partial.append(piece);
        if (end == std::string_view::npos)
            break;
        messages.push_back(std::exchange(m_partial, {}));
        bytes.remove_prefix(end + 1);
    }
    return messages;
}

} // namespace dxp
