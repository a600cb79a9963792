// SPDX-License-Identifier: GPL-3.0-or-later
// The game server's network side: many clients at once on one thread, each with its own game.
#pragma once

#include "server/gamesession.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <map>
#include <memory>

class QTcpSocket;

class GameServer final : public QObject
{
    Q_OBJECT

public:
    // The most characters of one command, its line end not counted.
    static constexpr qsizetype MaxLineLength = 512;

    explicit GameServer(QObject* parent = nullptr);
    ~GameServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return m_server.errorString(); }
    quint16 port() const { return m_server.serverPort(); }
    int clientCount() const { return int(m_clients.size()); }

    // A client is dropped when more than this many bytes wait to be sent to it (it does not
    // read), or when it sends more than this many lines within a second (it floods).
    void setLimits(qint64 maxUnsentBytes, int maxLinesPerSecond)
    {
        m_maxUnsentBytes = maxUnsentBytes;
        m_maxLinesPerSecond = maxLinesPerSecond;
    }

Q_SIGNALS:
    // One line for the server's own log per thing that happened.
    void journal(const QString& line);

private:
    struct Client
    {
        int id = 0;
        QTcpSocket* socket = nullptr;
        GameSession session;
        bool discarding = false; // inside a line that was too long
        QElapsedTimer window;
        int linesInWindow = 0;
    };

    void acceptClients();
    void readFrom(Client& client);
    bool handleLine(Client& client, QByteArray line);
    void sendLines(Client& client, const std::vector<std::string>& lines);
    void drop(Client& client, const QString& why);

    QTcpServer m_server;
    std::map<QTcpSocket*, std::unique_ptr<Client>> m_clients;
    int m_nextId = 1;
    qint64 m_maxUnsentBytes = 256 * 1024;
    int m_maxLinesPerSecond = 200;
};
