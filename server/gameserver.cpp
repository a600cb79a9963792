// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/gameserver.h"
#include "defs/wire.h"

#include <QFile>
#include <QTcpSocket>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char TooLongReply[] =
    "Line too long: at most 512 characters; the whole line was ignored.";
constexpr qint64 ReadBufferSize = 64 * 1024; // what is held of one client's unread input

int listenBacklog()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool ok = false;
    const int value = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt(&ok) : 0;
    return ok && value > 0 ? value : SOMAXCONN;
}

} // namespace

GameServer::GameServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &GameServer::acceptClients);
}

GameServer::~GameServer()
{
    // Closing a socket reports its disconnection, which must not reach a half-destroyed server.
    for (const auto& [socket, client] : m_clients) {
        socket->disconnect(this);
        delete socket;
    }
}

bool GameServer::listen(const QHostAddress& address, quint16 port)
{
    // A burst of clients connecting at once must not overflow the queue of connections not
    // yet accepted: use the largest the system allows.
    m_server.setListenBacklogSize(listenBacklog());
    return m_server.listen(address, port);
}

void GameServer::acceptClients()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto client = std::make_unique<Client>();
        client->id = m_nextId++;
        client->socket = socket;
        client->window.start();
        socket->setReadBufferSize(ReadBufferSize);
        Client& added = *client;
        m_clients.emplace(socket, std::move(client));
        Q_EMIT journal(
            u"client %1: connected from %2"_s.arg(added.id).arg(socket->peerAddress().toString()));

        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (auto it = m_clients.find(socket); it != m_clients.end())
                readFrom(*it->second);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            auto it = m_clients.find(socket);
            if (it == m_clients.end())
                return;
            Q_EMIT journal(u"client %1: disconnected"_s.arg(it->second->id));
            m_clients.erase(it);
            socket->deleteLater();
        });
        sendLines(added, GameSession::greeting());
    }
}

void GameServer::readFrom(Client& client)
{
    QTcpSocket* socket = client.socket;
    for (;;) {
        if (!socket->canReadLine()) {
            // No line end in what is held: a line that is already too long is dropped as it
            // comes, so that what is held stays small.
            if (client.discarding || socket->bytesAvailable() > MaxLineLength + 2) {
                if (!std::exchange(client.discarding, true))
                    sendLines(client, {TooLongReply});
                socket->skip(socket->bytesAvailable());
            }
            break;
        }
        QByteArray line = socket->readLine();
        if (std::exchange(client.discarding, false))
            continue; // the end of a line that was too long
        // The command is the line without its line end: CR LF, or LF alone.
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > MaxLineLength) {
            sendLines(client, {TooLongReply});
            continue;
        }
        if (!handleLine(client, std::move(line)))
            return; // the client is gone
    }
    // Replies go to the network now: a client that has already shut its sending side down
    // still gets them, though Qt closes the connection once it reads the end of the stream.
    socket->flush();
}

bool GameServer::handleLine(Client& client, QByteArray line)
{
    if (client.window.elapsed() > 1000) {
        client.window.restart();
        client.linesInWindow = 0;
    }
    if (++client.linesInWindow > m_maxLinesPerSecond) {
        drop(client, u"more than %1 lines a second"_s.arg(m_maxLinesPerSecond));
        return false;
    }

    const Reply reply = client.session.handle(line.toStdString());
    sendLines(client, reply.lines);
    if (!reply.event.empty())
        Q_EMIT journal(u"client %1: %2"_s.arg(client.id).arg(QString::fromStdString(reply.event)));
    if (client.socket->bytesToWrite() > m_maxUnsentBytes) {
        drop(client, u"not reading what it is sent"_s);
        return false;
    }
    if (reply.close) {
        client.socket->flush();
        client.socket->disconnectFromHost(); // once the goodbye is written
        return false;
    }
    return true;
}

void GameServer::sendLines(Client& client, const std::vector<std::string>& lines)
{
    QByteArray bytes;
    for (const std::string& line : lines) {
        bytes += QByteArray::fromStdString(line);
        bytes += LineEnd;
    }
    client.socket->write(bytes);
}

void GameServer::drop(Client& client, const QString& why)
{
    Q_EMIT journal(u"client %1: dropped, %2"_s.arg(client.id).arg(why));
    // abort() emits disconnected, which forgets the client.
    client.socket->abort();
}
