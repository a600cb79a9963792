// SPDX-License-Identifier: GPL-3.0-or-later
// A client TCP socket with line mode, driven by Qt's event loop: every event runs on the thread
// that owns it, from whatever event loop is running there.
#pragma once

#include "defs/wire.h"
#include "hostport.h"
#include "lineframer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

enum TSocketState {
    wsInvalidState = 0,
    wsOpened = 1,
    wsBound = 2,
    wsConnecting = 3,
    wsConnected = 4,
    wsAccepting = 5,
    wsListening = 6,
    wsClosed = 7,
};

class TWSocket final : public QObject
{
    Q_OBJECT

public:
    explicit TWSocket(QObject* parent = nullptr);
    // An open connection is reset; no event is raised any more.
    ~TWSocket() override;

    TSocketState State() const { return m_state; }

    // Settings. Port and Addr are kept without leading and trailing characters of code 0 to 32;
    // assigning either a text other than the one last assigned while the socket is not closed
    // raises ESocketException.
    QString Proto() const { return m_proto; }
    void setProto(const QString& proto);
    QString Port() const { return m_port; }
    void setPort(const QString& port);
    QString Addr() const { return m_addr; }
    void setAddr(const QString& addr);
    bool LineMode() const { return m_lineMode; }
    void setLineMode(bool on);
    QByteArray LineEnd() const { return m_lineEnd; }
    void setLineEnd(const QByteArray& lineEnd);
    qsizetype LineLimit() const { return qsizetype(m_framer.lineLimit()); }
    void setLineLimit(qsizetype limit);
    // How Connect looks up a host name that is not a dotted address: the machine's resolver
    // unless replaced (tests answer from a table of their own, so nothing leaves the machine).
    void setHostLookup(HostLookup lookup) { m_hostLookup = std::move(lookup); }

    // Starts connecting and returns at once with State() == wsConnecting; the outcome arrives
    // as OnSessionConnected. Raises ESocketException when the attempt cannot be started.
    void Connect();

    // Resets the connection at once. Data still queued is dropped; an unfinished received line
    // is handed on as a last line before OnSessionClosed. Closing a closed socket does nothing.
    void Close();

    // Queues the bytes and writes as much as the network takes now; the rest follows when it
    // can. Returns the number of bytes queued, or -1 when not connected. Raises
    // ESocketException when the write fails for a reason other than a lost connection.
    qsizetype Send(const QByteArray& data);

    // Reads from the line being delivered, inside OnDataAvailable: at most maxSize bytes,
    // never past the end of that line. Returns the number of bytes copied.
    qsizetype Receive(char* buffer, qsizetype maxSize);

    // Inside OnDataAvailable: whether nothing of the line being delivered has been read yet,
    // and how many of its bytes are still unread.
    bool isAtLineStart() const { return m_linePos == 0; }
    qsizetype unreadLineBytes() const { return qsizetype(m_line.size() - m_linePos); }

    // Bytes queued for sending and not yet written.
    qsizetype BufferedSendBytes() const { return m_sendQueue.size() - m_sendHead; }
    // Received bytes held for the line mode and not yet delivered.
    qsizetype BufferedReceiveBytes() const { return qsizetype(m_framer.heldBytes()); }

Q_SIGNALS:
    void OnSessionConnected(TWSocket* sender, quint16 error);
    void OnSessionClosed(TWSocket* sender, quint16 error);
    // Raised for each received line, and again at once while part of that line is unread.
    void OnDataAvailable(TWSocket* sender, quint16 error);
    void OnChangeState(TWSocket* sender, TSocketState oldState, TSocketState newState);
    // Around the delivery of the lines of one network read, always in pairs (unless the socket
    // is deleted meanwhile); a handler's own nested read makes a nested pair.
    void readStarted(TWSocket* sender);
    void readFinished(TWSocket* sender);

private:
    void changeState(TSocketState newState);
    [[noreturn]] void failCall(const QString& call, int errnoValue);
    void setOption(int level, int option, const void* value, unsigned length, const QString& call);
    void onWritable();
    void onReadable();
    void finishConnect();
    bool readFromNetwork();
    void deliverHeldLines();
    void deliverRest();
    void deliverLine(std::string line);
    void tryToSend(bool raise);
    void closeWithError(quint16 error);
    void releaseDescriptor();

    TSocketState m_state = wsClosed;
    QString m_proto = QStringLiteral("tcp");
    QString m_port;
    QString m_portText; // as last assigned, blanks and all
    QString m_addr;
    QString m_addrText;
    bool m_lineMode = false;
    QByteArray m_lineEnd = QByteArray(::LineEnd);
    HostLookup m_hostLookup = systemHostLookup;

    int m_fd = -1;
    quint64 m_session = 0; // counts opens and closes, so a handler's close is noticed
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;

    LineFramer m_framer;
    std::string m_line; // the line being delivered
    std::size_t m_linePos = 0;
    // The session whose held lines are being handed on further up the stack, 0 for none: a
    // handler that closes and connects again must not leave the new session's lines held.
    quint64 m_deliveringSession = 0;

    QByteArray m_sendQueue;
    qsizetype m_sendHead = 0;
};
