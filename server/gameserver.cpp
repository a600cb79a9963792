// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/gameserver.h"
#include "defs/wire.h"
#include "server/lobby/wiretext.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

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

// A search may take the CPU only when the network thread does not want it: Linux's idle
// scheduling class gives way at once to any ordinary thread that wakes, and still uses every
// cycle that nothing else wants. Where that class is refused, a high nice value.
void lowerThisThreadsPriority()
{
    thread_local const bool lowered = [] {
        sched_param none{};
        return ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none) == 0 ||
               ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19) == 0;
    }();
    Q_UNUSED(lowered);
}

} // namespace

namespace {

Lobby::Options withRecords(Lobby::Options options, RecordKeeper* records)
{
    options.records = records;
    return options;
}

} // namespace

GameServer::GameServer(Lobby::Options options, std::unique_ptr<RecordKeeper> records,
                       QObject* parent)
    : QObject(parent), m_records(std::move(records)),
      m_lobby(withRecords(std::move(options), m_records.get()))
{
    connect(&m_server, &QTcpServer::newConnection, this, &GameServer::acceptClients);
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        m_lobby.expire(now());
        dispatch();
    });
}

GameServer::~GameServer()
{
    m_lobby.stopSearches();
    m_searches.waitForDone();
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
        client->id = m_lobby.connect(now());
        client->socket = socket;
        client->window.start();
        socket->setReadBufferSize(ReadBufferSize);
        // Replies are written whole, one write per client per command; waiting to gather more
        // (Nagle) would hold the computer's answer back until the client acknowledged ours.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Client& added = *client;
        m_byPlayer.emplace(added.id, &added);
        m_clients.emplace(socket, std::move(client));
        Q_EMIT journal(
            u"client %1: connected from %2"_s.arg(added.id).arg(socket->peerAddress().toString()));

        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (auto it = m_clients.find(socket); it != m_clients.end())
                readFrom(*it->second);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
        dispatch(); // the greeting
    }
}

void GameServer::forget(QTcpSocket* socket)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    const PlayerId id = it->second->id;
    Q_EMIT journal(u"client %1: disconnected"_s.arg(id));
    m_byPlayer.erase(id);
    m_clients.erase(it);
    socket->deleteLater();
    m_lobby.disconnect(id, now());
    dispatch();
}

void GameServer::readFrom(Client& client)
{
    QPointer<QTcpSocket> socket = client.socket;
    const auto gone = [&] { return socket.isNull() || !m_clients.contains(socket.data()); };
    for (;;) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return; // closing: nothing more is read
        if (!socket->canReadLine()) {
            // No line end in what is held: a line that is already too long is dropped as it
            // comes, so that what is held stays small.
            if (client.discarding || socket->bytesAvailable() > MaxLineLength + 2) {
                if (!std::exchange(client.discarding, true))
                    socket->write(QByteArray(TooLongReply) + LineEnd);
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
            socket->write(QByteArray(TooLongReply) + LineEnd);
            continue;
        }
        handleLine(client, line);
        if (gone())
            return;
    }
    // Replies go to the network now: a client that has already shut its sending side down
    // still gets them, though Qt closes the connection once it reads the end of the stream.
    socket->flush();
}

void GameServer::handleLine(Client& client, const QByteArray& line)
{
    if (client.window.elapsed() > 1000) {
        client.window.restart();
        client.linesInWindow = 0;
    }
    if (++client.linesInWindow > m_maxLinesPerSecond)
        return drop(client, u"more than %1 lines a second"_s.arg(m_maxLinesPerSecond));
    // The wire is Latin-1; the lobby's text is UTF-8.
    m_lobby.handle(client.id,
                   wire::fromLatin1(std::string_view(line.constData(), std::size_t(line.size()))),
                   now());
    dispatch();
}

void GameServer::dispatch()
{
    Outbox out = m_lobby.takeOutbox();
    std::set<Client*> written;
    for (const Outbox::Line& line : out.lines) {
        const auto it = m_byPlayer.find(line.to);
        if (it == m_byPlayer.end())
            continue;
        QByteArray bytes = QByteArray::fromStdString(wire::toLatin1(line.text));
        bytes += LineEnd;
        it->second->socket->write(bytes);
        written.insert(it->second);
    }
    for (const Outbox::Event& event : out.events) {
        const QString text = QString::fromStdString(event.text);
        Q_EMIT journal(event.player != 0 ? u"client %1: %2"_s.arg(event.player).arg(text) : text);
    }
    for (SearchJob& job : out.searches)
        startSearch(std::move(job));
    if (const std::optional<SteadyTime> deadline = m_lobby.nextDeadline()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now());
        m_expiry.start(std::max<qint64>(0, wait.count()));
    } else {
        m_expiry.stop();
    }

    // Closing or dropping a client reports its disconnection, which calls back here: first
    // collect who, then act.
    std::vector<QPointer<QTcpSocket>> closing, overfull;
    for (Client* client : written) {
        if (client->socket->bytesToWrite() > m_maxUnsentBytes)
            overfull.emplace_back(client->socket);
        else
            client->socket->flush();
    }
    for (PlayerId id : out.closes) {
        if (const auto it = m_byPlayer.find(id); it != m_byPlayer.end())
            closing.emplace_back(it->second->socket);
    }
    for (const QPointer<QTcpSocket>& socket : overfull) {
        if (const auto it = m_clients.find(socket.data());
            !socket.isNull() && it != m_clients.end())
            drop(*it->second, u"not reading what it is sent"_s);
    }
    for (const QPointer<QTcpSocket>& socket : closing) {
        if (!socket.isNull() && m_clients.contains(socket.data())) {
            socket->flush();
            socket->disconnectFromHost(); // once the goodbye is written
        }
    }
}

void GameServer::startSearch(SearchJob job)
{
    m_searches.start([this, job = std::move(job)] {
        lowerThisThreadsPriority();
        const std::optional<draughts::Move> move = runSearch(job);
        if (job.stop->load())
            return; // nobody wants it any more, and the server may be on its way out
        QMetaObject::invokeMethod(
            this,
            [this, job, move] {
                m_lobby.searchDone(job, move, now());
                dispatch();
            },
            Qt::QueuedConnection);
    });
}

void GameServer::drop(Client& client, const QString& why)
{
    Q_EMIT journal(u"client %1: dropped, %2"_s.arg(client.id).arg(why));
    // abort() emits disconnected, which forgets the client.
    client.socket->abort();
}
