// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted TCP peer on 127.0.0.1 for the tests: accepts, sends exact bytes, records what
// arrives, closes or resets. Blocking calls with time-outs, on the test's own thread.
#pragma once

#include <QByteArray>
#include <QList>

class LoopbackPeer
{
public:
    // Listens on an ephemeral port of 127.0.0.1.
    explicit LoopbackPeer(int backlog = 16);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    quint16 port() const { return m_port; }

    // Accepts the next connection, dropping the one accepted before.
    bool accept(int timeoutMs = 5000);
    bool isConnected() const { return m_connection >= 0; }
    int acceptedCount() const { return m_accepted; }

    // Writes all of the bytes to the accepted connection.
    bool send(const QByteArray& bytes);
    // Everything received on the accepted connection so far (reads what has arrived).
    QByteArray received();
    // Whether the client has closed or reset the accepted connection.
    bool clientHasClosed();
    // Waits (reading what arrives) until the client closes; false when time runs out first.
    bool waitClientClosed(int timeoutMs = 10000);

    void close(); // orderly close of the accepted connection
    void reset(); // abortive close: the client sees a reset

    // Fills the listen queue, so that a further connection attempt waits without an answer.
    void fillBacklog();

    // A port of 127.0.0.1 on which nothing listens.
    static quint16 unusedPort();

    int connectionDescriptor() const { return m_connection; }

private:
    void drain();

    int m_listener = -1;
    int m_connection = -1;
    quint16 m_port = 0;
    int m_accepted = 0;
    bool m_clientClosed = false;
    QByteArray m_received;
    QList<int> m_fillers;
};
