// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/gameserver.h"

#include <QTcpSocket>

using namespace Qt::StringLiterals;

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
    return m_server.listen(address, port);
}

void GameServer::acceptClients()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto client = std::make_unique<Client>();
        client->id = m_nextId++;
        client->socket = socket;
        client->window.start();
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
    const QByteArray data = socket->readAll();
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        const qsizetype end = newline < 0 ? data.size() : newline;
        const QByteArray piece = data.mid(start, end - start);
        start = end + 1;

        if (!client.discarding)
            client.pending += piece;
        if (client.pending.size() > MaxLineLength) {
            client.pending.clear();
            if (!client.discarding)
                sendLines(client, {"Line too long: at most 512 characters; the rest of it is "
                                   "cut off."});
            client.discarding = true;
        }
        if (newline < 0)
            break;
        const bool wasDiscarding = client.discarding;
        client.discarding = false;
        QByteArray line = std::exchange(client.pending, {});
        if (wasDiscarding)
            continue;
        if (!handleLine(client, std::move(line)))
            return; // the client is gone
    }
}

bool GameServer::handleLine(Client& client, QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);

    if (client.window.elapsed() > 1000) {
        client.window.restart();
        client.linesInWindow = 0;
    }
    if (++client.linesInWindow > m_maxLinesPerSecond) {
        drop(client, u"more than %1 lines a second"_s.arg(m_maxLinesPerSecond));
        return false;
    }

    sendLines(client, client.session.handle(line.toStdString()));
    if (!client.session.lastEvent().empty())
        Q_EMIT journal(u"client %1: %2"_s.arg(client.id).arg(
            QString::fromStdString(client.session.lastEvent())));
    if (client.socket->bytesToWrite() > m_maxUnsentBytes) {
        drop(client, u"not reading what it is sent"_s);
        return false;
    }
    if (client.session.isClosing()) {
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
        bytes += "\r\n";
    }
    client.socket->write(bytes);
}

void GameServer::drop(Client& client, const QString& why)
{
    Q_EMIT journal(u"client %1: dropped, %2"_s.arg(client.id).arg(why));
    // abort() emits disconnected, which forgets the client.
    client.socket->abort();
}
