// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopbackpeer.h"

#include <QElapsedTimer>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

LoopbackPeer::LoopbackPeer(int backlog)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(0);
    ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(m_listener, backlog);
    m_port = boundPort(m_listener);
}

LoopbackPeer::~LoopbackPeer()
{
    for (int fd : std::as_const(m_fillers))
        ::close(fd);
    if (m_connection >= 0)
        ::close(m_connection);
    ::close(m_listener);
}

bool LoopbackPeer::accept(int timeoutMs)
{
    pollfd waiting{m_listener, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMs) != 1)
        return false;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = fd;
    m_received.clear();
    m_clientClosed = false;
    ++m_accepted;
    return true;
}

bool LoopbackPeer::send(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::send(m_connection, bytes.constData() + done,
                                       std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

void LoopbackPeer::drain()
{
    if (m_connection < 0 || m_clientClosed)
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::recv(m_connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            m_received.append(buffer, count);
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            m_clientClosed = true;
        return;
    }
}

QByteArray LoopbackPeer::received()
{
    drain();
    return m_received;
}

bool LoopbackPeer::clientHasClosed()
{
    drain();
    return m_clientClosed;
}

bool LoopbackPeer::waitClientClosed(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!clientHasClosed() && m_connection >= 0) {
        const qint64 left = timeoutMs - timer.elapsed();
        pollfd waiting{m_connection, POLLIN, 0};
        if (left <= 0 || ::poll(&waiting, 1, int(left)) < 0)
            return false;
    }
    return m_clientClosed;
}

void LoopbackPeer::close()
{
    if (m_connection < 0)
        return;
    ::close(m_connection);
    m_connection = -1;
}

void LoopbackPeer::reset()
{
    if (m_connection < 0)
        return;
    const linger abortive{1, 0};
    ::setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(m_connection);
    m_connection = -1;
}

void LoopbackPeer::fillBacklog()
{
    ::listen(m_listener, 0);
    const sockaddr_in address = loopback(m_port);
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        m_fillers.append(fd);
    }
    // The queue is full once a filler's handshake has completed (on loopback that is at once).
    QList<pollfd> fillers;
    for (int fd : std::as_const(m_fillers))
        fillers.append({fd, POLLOUT, 0});
    ::poll(fillers.data(), nfds_t(fillers.size()), 5000);
}

quint16 LoopbackPeer::unusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const quint16 port = boundPort(fd);
    ::close(fd);
    return port;
}
