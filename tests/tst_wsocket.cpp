// SPDX-License-Identifier: GPL-3.0-or-later
// The socket class on its own, without a window: what reaches OnDataAvailable and
// OnSessionClosed when a handler reads, closes, deletes the socket or reconnects mid-line.
#include "connection/wsocket/wsocket.h"
#include "loopbackpeer.h"

#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

enum class Handler {
    ReadsWhole,
    ReadsNothing,
    ReadsInPieces,
    ClosesMidLine,
    DeletesTheSocket,
    ClosesReconnectsAndWaits,
};

} // namespace

Q_DECLARE_METATYPE(Handler)

class TestWSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handlerDuringALine_data();
    void handlerDuringALine();
};

void TestWSocket::handlerDuringALine_data()
{
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<QByteArrayList>("delivered");

    QTest::newRow("reads each line whole")
        << Handler::ReadsWhole << QByteArrayList{"abcdef\r\n", "next\r\n", "half", "closed"};
    QTest::newRow("reads nothing: each line is raised once and given up")
        << Handler::ReadsNothing << QByteArrayList{"", "", "", "closed"};
    QTest::newRow("reads in pieces of 3: raised again until the line is read")
        << Handler::ReadsInPieces
        << QByteArrayList{"abc", "def", "\r\n", "nex", "t\r\n", "hal", "f", "closed"};
    QTest::newRow("closes mid-line: the held lines, the close, then nothing of that line")
        << Handler::ClosesMidLine << QByteArrayList{"abc", "next\r\n", "half", "closed"};
    QTest::newRow("deletes the socket mid-line: nothing more")
        << Handler::DeletesTheSocket << QByteArrayList{"abc"};
    QTest::newRow("closes, reconnects and waits: the new connection's greeting arrives")
        << Handler::ClosesReconnectsAndWaits
        << QByteArrayList{"abcdef\r\n", "next\r\n", "half", "closed", "hello\r\n"};
}

void TestWSocket::handlerDuringALine()
{
    QFETCH(Handler, handler);
    QFETCH(QByteArrayList, delivered);

    LoopbackPeer peer;
    LoopbackPeer second;
    QPointer<TWSocket> socket = new TWSocket;
    socket->setPort(QString::number(peer.port()));
    socket->setAddr(u"127.0.0.1"_s);
    socket->setLineMode(true);

    QByteArrayList record;
    bool first = true;
    connect(socket, &TWSocket::OnDataAvailable, this, [&](TWSocket* sender, quint16) {
        char buffer[64];
        qsizetype wanted = qsizetype(sizeof buffer);
        if (handler == Handler::ReadsNothing || (!first && handler == Handler::DeletesTheSocket))
            wanted = 0;
        else if (handler == Handler::ReadsInPieces ||
                 (first && handler != Handler::ReadsWhole &&
                  handler != Handler::ClosesReconnectsAndWaits))
            wanted = 3;
        record.append(QByteArray(buffer, sender->Receive(buffer, wanted)));
        if (!std::exchange(first, false))
            return;
        if (handler == Handler::ClosesMidLine || handler == Handler::ClosesReconnectsAndWaits)
            sender->Close();
        else if (handler == Handler::DeletesTheSocket)
            delete sender;
    });
    bool reconnected = false;
    connect(socket, &TWSocket::OnSessionClosed, this, [&](TWSocket* sender, quint16) {
        record.append("closed");
        if (handler != Handler::ClosesReconnectsAndWaits || std::exchange(reconnected, true))
            return;
        // As a Send does: connect again and wait in a loop of its own, here until the new
        // connection's greeting has been handed on (or a bound passes).
        sender->setPort(QString::number(second.port()));
        sender->Connect();
        QVERIFY(second.accept());
        QVERIFY(second.send("hello\r\n"));
        QEventLoop wait;
        connect(sender, &TWSocket::OnDataAvailable, &wait, &QEventLoop::quit);
        QTimer::singleShot(2000, &wait, &QEventLoop::quit);
        wait.exec();
    });

    socket->Connect();
    QTRY_COMPARE(socket->State(), wsConnected);
    QVERIFY(peer.accept());
    // One write, so the socket reads it all at once: two lines and the start of a third.
    QVERIFY(peer.send("abcdef\r\nnext\r\nhalf"));
    peer.close();

    QTRY_COMPARE_WITH_TIMEOUT(record, delivered, 5000);
    QCoreApplication::processEvents(); // events still pending must add nothing
    QCOMPARE(record, delivered);
    delete socket.data();
}

QTEST_MAIN(TestWSocket)
#include "tst_wsocket.moc"
