// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback server for the benchmarks: sends its bytes to the first client as fast as the
// network takes them, then waits for the client to close (closing first, with the client's
// command unread, would reset the connection and drop what the client has not read yet).
#pragma once

#include "loopbackpeer.h"

#include <QByteArray>

#include <thread>

class FloodServer
{
public:
    explicit FloodServer(QByteArray bytes) : m_bytes(std::move(bytes))
    {
        m_thread = std::thread([this] {
            if (!m_peer.accept(10000))
                return;
            m_peer.send(m_bytes);
            m_peer.waitClientClosed(120000);
        });
    }
    ~FloodServer() { m_thread.join(); }
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;

    quint16 port() const { return m_peer.port(); }

private:
    QByteArray m_bytes;
    LoopbackPeer m_peer;
    std::thread m_thread;
};
