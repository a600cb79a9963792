// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/lobby/chat.h"
#include "server/lobby/commandtext.h"

namespace lobby {

std::string Chat::shown(std::string_view prefix, std::string_view text)
{
    return printable(cutAt(text, MaxCommandLength - prefix.size()));
}

} // namespace lobby
