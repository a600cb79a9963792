// SPDX-License-Identifier: GPL-3.0-or-later
// Splits a received byte stream into lines ended by an exact line-end sequence. Qt-free.
#pragma once

#include "defs/wire.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class LineFramer
{
public:
    explicit LineFramer(std::string lineEnd = LineEnd, std::size_t lineLimit = 65536);

    void setLineEnd(std::string lineEnd);
    const std::string& lineEnd() const { return m_lineEnd; }
    void setLineLimit(std::size_t limit) { m_lineLimit = limit; }
    std::size_t lineLimit() const { return m_lineLimit; }

    // Bytes of one network read.
    void append(std::string_view bytes);

    // The next complete line, line end included.
    std::optional<std::string> takeLine();

    // Once every complete line of a read has been taken: an unfinished line holding more than
    // the limit is dropped whole. Returns whether it was.
    bool applyLimit();

    // The unfinished rest, without a line end; the framer is empty afterwards.
    std::string takeRest();

    // Bytes held and not yet taken.
    std::size_t heldBytes() const { return m_buffer.size() - m_head; }

    void clear();

private:
    void compact();

    std::string m_lineEnd;
    std::size_t m_lineLimit;
    std::string m_buffer;
    std::size_t m_head = 0; // start of the first byte not yet taken
    std::size_t m_scan = 0; // no line end starts before this offset
};
