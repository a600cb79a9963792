// SPDX-License-Identifier: GPL-3.0-or-later
#include "lineframer.h"

#include <algorithm>
#include <utility>

LineFramer::LineFramer(std::string lineEnd, std::size_t lineLimit)
    : m_lineEnd(std::move(lineEnd)), m_lineLimit(lineLimit)
{}

void LineFramer::setLineEnd(std::string lineEnd)
{
    m_lineEnd = std::move(lineEnd);
    m_scan = m_head;
}

void LineFramer::append(std::string_view bytes)
{
    compact();
    m_buffer.append(bytes);
}

std::optional<std::string> LineFramer::takeLine()
{
    if (m_lineEnd.empty())
        return std::nullopt;
    const std::size_t found = std::string_view(m_buffer).find(m_lineEnd, m_scan);
    if (found == std::string_view::npos) {
        // A line end may still begin in the last bytes and end in the next read.
        const std::size_t keep = m_lineEnd.size() - 1;
        m_scan = std::max(m_head, m_buffer.size() > keep ? m_buffer.size() - keep : 0);
        return std::nullopt;
    }
    const std::size_t end = found + m_lineEnd.size();
    std::string line = m_buffer.substr(m_head, end - m_head);
    m_head = end;
    m_scan = end;
    return line;
}

bool LineFramer::applyLimit()
{
    if (heldBytes() <= m_lineLimit)
        return false;
    clear();
    return true;
}

std::string LineFramer::takeRest()
{
    std::string rest = m_buffer.substr(m_head);
    clear();
    return rest;
}

void LineFramer::clear()
{
    m_buffer.clear();
    m_head = 0;
    m_scan = 0;
}

void LineFramer::compact()
{
    // Taken lines are dropped from the front only now and then, so that a read full of short
    // lines costs linear time.
    if (m_head == 0 || m_head < m_buffer.size() / 2)
        return;
    m_buffer.erase(0, m_head);
    m_scan -= m_head;
    m_head = 0;
}
