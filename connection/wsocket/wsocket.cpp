// SPDX-License-Identifier: GPL-3.0-or-later
#include "wsocket.h"

#include "hostport.h"
#include "socketerror.h"

#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype MaxWriteSize = 1460;       // at most one segment's worth per write
constexpr std::size_t NetworkReadSize = 65536; // large reads: a flood of lines costs few calls

} // namespace

TWSocket::TWSocket(QObject* parent)
    : QObject(parent), m_readNotifier(new QSocketNotifier(QSocketNotifier::Read, this)),
      m_writeNotifier(new QSocketNotifier(QSocketNotifier::Write, this))
{
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TWSocket::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TWSocket::onWritable);
}

TWSocket::~TWSocket()
{
    // Linger on with a zero time-out: closing resets the peer's connection.
    releaseDescriptor();
}

void TWSocket::setProto(const QString& proto)
{
    if (proto == m_proto)
        return;
    if (m_state != wsClosed)
        throw ESocketException(u"Cannot change Proto if not closed"_s);
    m_proto = proto;
}

// A change is a change of the text as assigned: blanks added or dropped around the same port or
// host count too, though the socket keeps the text without them.
void TWSocket::setPort(const QString& port)
{
    if (port == m_portText)
        return;
    if (m_state != wsClosed)
        throw ESocketException(u"Cannot change Port if not closed"_s);
    m_portText = port;
    m_port = trimmedSocketText(port);
}

void TWSocket::setAddr(const QString& addr)
{
    if (addr == m_addrText)
        return;
    if (m_state != wsClosed)
        throw ESocketException(u"Cannot change Addr if not closed"_s);
    m_addrText = addr;
    m_addr = trimmedSocketText(addr);
}

void TWSocket::setLineMode(bool on)
{
    m_lineMode = on;
}

void TWSocket::setLineEnd(const QByteArray& lineEnd)
{
    m_lineEnd = lineEnd;
    m_framer.setLineEnd(lineEnd.toStdString());
}

void TWSocket::setLineLimit(qsizetype limit)
{
    m_framer.setLineLimit(std::size_t(std::max<qsizetype>(limit, 0)));
}

void TWSocket::changeState(TSocketState newState)
{
    const TSocketState oldState = m_state;
    if (oldState == newState)
        return;
    m_state = newState;
    Q_EMIT OnChangeState(this, oldState, newState);
}

void TWSocket::Connect()
{
    if (m_state != wsClosed)
        throw ESocketException(u"Connect: Socket already in use"_s);
    if (m_port.isEmpty())
        throw ESocketException(u"Connect: No Port Specified"_s);
    if (m_addr.isEmpty())
        throw ESocketException(u"Connect: No IP Address Specified"_s);

    quint16 port = 0;
    quint32 address = 0;
    try {
        port = WSocketResolvePort(m_port);
        address = WSocketResolveHost(m_addr, m_hostLookup);
    } catch (const ESocketException& e) {
        throw ESocketException(u"connect: "_s + e.message());
    }

    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        failCall(u"Connect (socket)"_s, errno);
    changeState(wsOpened);

    const int on = 1;
    setOption(SOL_SOCKET, SO_REUSEADDR, &on, sizeof on, u"setsockopt(SO_REUSEADDR)"_s);
    const linger resetOnClose{1, 0};
    setOption(SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose,
              u"setsockopt(SO_LINGER)"_s);
    setOption(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on, u"setsockopt(SO_KEEPALIVE)"_s);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 &&
        errno != EINPROGRESS && errno != EINTR)
        failCall(u"Connect"_s, errno);

    ++m_session;
    m_framer.clear();
    m_sendQueue.clear();
    m_sendHead = 0;
    m_readNotifier->setSocket(m_fd);
    m_writeNotifier->setSocket(m_fd);
    m_writeNotifier->setEnabled(true); // writable once the connection is made or refused
    changeState(wsConnecting);
}

void TWSocket::setOption(int level, int option, const void* value, unsigned length,
                         const QString& call)
{
    if (::setsockopt(m_fd, level, option, value, socklen_t(length)) != 0)
        failCall(call, errno);
}

void TWSocket::failCall(const QString& call, int errnoValue)
{
    // An attempt the system rejects at once leaves the socket closed, so the next Connect can
    // start afresh.
    const int error = winSockErrorFromErrno(errnoValue);
    releaseDescriptor();
    changeState(wsClosed);
    throw ESocketException(socketCallErrorMessage(error, call));
}

void TWSocket::onWritable()
{
    if (m_state == wsConnecting)
        finishConnect();
    else if (m_state == wsConnected)
        tryToSend(false);
    else
        m_writeNotifier->setEnabled(false);
}

void TWSocket::finishConnect()
{
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
        soError = errno;
    m_writeNotifier->setEnabled(false);

    const QPointer<TWSocket> self(this);
    const quint64 session = m_session;
    if (soError == 0) {
        changeState(wsConnected);
        m_readNotifier->setEnabled(true);
        Q_EMIT OnSessionConnected(this, 0);
        if (!self || session != m_session)
            return;
        // A greeting the server has already sent is handed on now, before control returns to
        // whoever waits for the connection.
        if (readFromNetwork() && self && session == m_session && BufferedSendBytes() > 0)
            tryToSend(false);
        return;
    }

    Q_EMIT OnSessionConnected(this, quint16(winSockErrorFromErrno(soError)));
    if (!self || session != m_session)
        return;
    ++m_session;
    releaseDescriptor();
    changeState(wsClosed);
    Q_EMIT OnSessionClosed(this, 0);
}

void TWSocket::onReadable()
{
    if (m_state == wsConnected)
        readFromNetwork();
    else
        m_readNotifier->setEnabled(false);
}

bool TWSocket::readFromNetwork()
{
    std::array<char, NetworkReadSize> buffer; // NOLINT: filled by recv
    const ssize_t count = ::recv(m_fd, buffer.data(), buffer.size(), 0);
    if (count == 0) {
        closeWithError(0);
        return false;
    }
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return true;
        closeWithError(quint16(winSockErrorFromErrno(errno)));
        return false;
    }

    const QPointer<TWSocket> self(this);
    const quint64 session = m_session;
    Q_EMIT readStarted(this);
    if (!self)
        return false;
    if (!m_lineMode) {
        deliverLine(std::string(buffer.data(), std::size_t(count)));
    } else {
        m_framer.append(std::string_view(buffer.data(), std::size_t(count)));
        deliverHeldLines();
        // Only once the lines of this read are delivered; a nested read leaves it to the
        // delivery further up the stack.
        if (self && session == m_session && m_deliveringSession != m_session)
            m_framer.applyLimit();
    }
    if (self)
        Q_EMIT readFinished(this);
    return self && session == m_session;
}

void TWSocket::deliverHeldLines()
{
    if (m_deliveringSession == m_session)
        return; // the delivery further up the stack takes these lines too
    const QPointer<TWSocket> self(this);
    const quint64 session = m_session;
    const quint64 outer = std::exchange(m_deliveringSession, session);
    while (session == m_session) {
        std::optional<std::string> line = m_framer.takeLine();
        if (!line)
            break;
        deliverLine(std::move(*line));
        if (!self)
            return;
    }
    m_deliveringSession = outer;
}

void TWSocket::deliverRest()
{
    const QPointer<TWSocket> self(this);
    while (std::optional<std::string> line = m_framer.takeLine()) {
        deliverLine(std::move(*line));
        if (!self)
            return;
    }
    std::string rest = m_framer.takeRest();
    if (!rest.empty())
        deliverLine(std::move(rest));
}

void TWSocket::deliverLine(std::string line)
{
    // A handler may close the socket, which hands on a last line from inside this one.
    std::string outerLine = std::exchange(m_line, std::move(line));
    const std::size_t outerPos = std::exchange(m_linePos, 0);
    const QPointer<TWSocket> self(this);
    const quint64 session = m_session;
    while (m_linePos < m_line.size()) {
        const std::size_t before = m_linePos;
        Q_EMIT OnDataAvailable(this, 0);
        if (!self)
            return;
        // A handler that reads nothing gives the rest of the line up; one that closed the
        // connection has ended it.
        if (m_linePos == before || session != m_session)
            break;
    }
    m_line = std::move(outerLine);
    m_linePos = outerPos;
}

qsizetype TWSocket::Receive(char* buffer, qsizetype maxSize)
{
    if (maxSize <= 0 || m_linePos >= m_line.size())
        return 0;
    const std::size_t count = std::min(std::size_t(maxSize), m_line.size() - m_linePos);
    std::memcpy(buffer, m_line.data() + m_linePos, count);
    m_linePos += count;
    return qsizetype(count);
}

qsizetype TWSocket::Send(const QByteArray& data)
{
    if (m_state != wsConnected)
        return -1;
    if (m_sendHead > 0 && m_sendHead >= m_sendQueue.size() / 2) {
        m_sendQueue.remove(0, m_sendHead);
        m_sendHead = 0;
    }
    m_sendQueue.append(data);
    tryToSend(true);
    return data.size();
}

void TWSocket::tryToSend(bool raise)
{
    while (m_sendHead < m_sendQueue.size()) {
        const qsizetype chunk = std::min(MaxWriteSize, m_sendQueue.size() - m_sendHead);
        const ssize_t written =
            ::send(m_fd, m_sendQueue.constData() + m_sendHead, std::size_t(chunk), MSG_NOSIGNAL);
        if (written >= 0) {
            m_sendHead += written;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        const int error = winSockErrorFromErrno(errno);
        if (isLostConnectionError(error)) {
            closeWithError(quint16(error));
            return;
        }
        if (raise)
            throw ESocketException(socketCallErrorMessage(error, u"TryToSend failed"_s));
        // Failing while writing the queued rest on its own: drop the connection quietly.
        closeWithError(0);
        return;
    }
    m_sendQueue.clear();
    m_sendHead = 0;
    m_writeNotifier->setEnabled(false);
}

void TWSocket::Close()
{
    if (m_state == wsClosed)
        return;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
    closeWithError(0);
}

void TWSocket::closeWithError(quint16 error)
{
    ++m_session;
    releaseDescriptor();
    m_sendQueue.clear();
    m_sendHead = 0;
    changeState(wsClosed);
    const QPointer<TWSocket> self(this);
    if (m_lineMode)
        deliverRest();
    if (self)
        Q_EMIT OnSessionClosed(this, error);
}

void TWSocket::releaseDescriptor()
{
    if (m_fd < 0)
        return;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
}
