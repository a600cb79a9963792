// SPDX-License-Identifier: GPL-3.0-or-later
// The client against a real TCP peer on 127.0.0.1: connecting on Send, sending command lines,
// disconnecting, and the lines the server sends reaching the log and the board.
#include "board/boardview.h"
#include "connection/wsocket/socketerror.h"
#include "connection/wsocket/wsocket.h"
#include "defs/squarecodes.h"
#include "logtext.h"
#include "loopbackpeer.h"
#include "window/clientform.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A shown window set to connect to the given port.
struct Client
{
    explicit Client(quint16 port, const QString& host = u"127.0.0.1"_s)
    {
        // Host names are answered here, never by the machine's resolver.
        form.CliSocket->setHostLookup([](const QByteArray& name, quint32& address) {
            // This code comes back in the error box as "Error #11001", which the row with the
            // unknown host name expects.
            if (name != "localhost")
                return int(WSAHOST_NOT_FOUND);
            address = 0x7F000001u;
            return 0;
        });
        form.PortEdit->setText(QString::number(port));
        form.ServerEdit->setText(host);
        form.show();
        // QApplication::focusWidget() reports a widget of the active window, and several tests
        // compare it with the command line.
        QApplication::setActiveWindow(&form);
    }

    // Works like a user's Send. When there is no connection yet, the click returns after the
    // attempt has ended, and events are handled meanwhile. Tests can therefore check the socket
    // state right after this call, and timers can act in the middle of it.
    void send(const QString& command)
    {
        form.SendEdit->setText(command);
        form.SendButton->click();
    }

    QStringList logLines() const { return ::logLines(form); }

    // Bytes that have arrived on the connection and that the socket has not read yet.
    int unreadBytes() const
    {
        // The notifier watches the connection's descriptor, which is how the test gets at it
        // without help from the socket class. The result is -1 when there is no notifier or the
        // query fails, so a caller waiting for 0 does not mistake a closed connection for one read
        // to the end.
        const auto notifier = form.CliSocket->findChild<QSocketNotifier*>();
        int count = 0;
        if (notifier == nullptr || ::ioctl(int(notifier->socket()), FIONREAD, &count) != 0)
            return -1;
        return count;
    }

    TClientForm form;
};

// Answers every error box that opens: records its text and presses OK.
class ErrorBoxes final : public QObject
{
public:
    ErrorBoxes()
    {
        // A modal box holds up the code that opened it but runs an event loop of its own, in which
        // this timer still fires. That lets the box be answered while the test is stuck inside a
        // click. The object must therefore exist before the click that is expected to fail.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// Adds no line end: callers append CR LF themselves, or leave it out to test a message cut off by
// the end of the connection.
QByteArray positionMessage(const QByteArray& codes)
{
    return "POSITION" + codes;
}

// Squares count from 1 and bytes from 0, so {32, '.'} changes the byte at index 31. Squares not
// named keep their code from the starting position.
QByteArray positionWith(std::initializer_list<std::pair<int, char>> squares)
{
    QByteArray position(StartingPosition);
    for (const auto& [square, code] : squares)
        position[square - 1] = code;
    return position;
}

} // namespace

// Drives a real window against a listening peer in the same process. Each test sets up its own
// peer and window, clicks or types as a user would, and compares what the peer received with what
// the log, the board, the button and the socket show. What has to cross the connection is awaited
// with the QTRY macros, which keep the event loop running; what must hold when a click returns is
// checked at once. Tests that need something to happen during a connection attempt plant a timer,
// signal handler or event filter first.
class TestConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstSendConnectsThenSendsAtOnce();
    void pastedLineBreaksMakeOneCommandLine();
    void upAndDownRecallSentCommands();
    void portTextForms_data();
    void portTextForms();
    void refusedConnectionIsLoggedAndRetried();
    void startErrorsGoToTheErrorBox_data();
    void startErrorsGoToTheErrorBox();
    void rejectedStartLeavesTheSocketReusable();
    void secondSendWhileConnectingIsRefused_data();
    void secondSendWhileConnectingIsRefused();
    void hostAndPortCountOnlyOnConnect();
    void disconnectHandsOnTheHeldHalfLine();
    void greetingWaitingAtConnectIsLoggedBeforeTheCommand();
    void serverClosingAfterAnUnendedPosition();
    void incomingLines_data();
    void incomingLines();
    void linesOfOneReadEndLikeLineByLine_data();
    void linesOfOneReadEndLikeLineByLine();
    void floodWithoutLineEndKeepsMemoryBounded();
    void peerEndings_data();
    void peerEndings();
    void peerThatNeverReads();
    void closingTheWindowWhileConnectingEndsTheProgram();
    void quittingWhileConnectingSendsNothing();
};

void TestConnection::firstSendConnectsThenSendsAtOnce()
{
    LoopbackPeer peer;
    Client client(peer.port(), u"localhost"_s);
    QVERIFY(!client.form.DisconnectButton->isEnabled());

    client.send(u"NEW"_s);

    QCOMPARE(client.form.CliSocket->State(), wsConnected);
    QVERIFY(client.form.DisconnectButton->isEnabled());
    // The system completes a connection to a listening socket before the program accepts it, so
    // the client is already connected, and may already have sent, when the peer gets here.
    QVERIFY(peer.accept());
    QTRY_COMPARE(peer.received(), QByteArray("NEW\r\n"));
    QCOMPARE(QApplication::focusWidget(), client.form.SendEdit);
    // The sent text stays in the command line, selected, so that the next typing replaces it.
    QCOMPARE(client.form.SendEdit->selectedText(), u"NEW"_s);

    client.send(u"32-28"_s);
    client.send(QString()); // an empty command is a line end alone
    QTRY_COMPARE(peer.received(), QByteArray("NEW\r\n32-28\r\n\r\n"));
    QVERIFY(!peer.accept(50)); // one connection for all of them
    QCOMPARE(client.logLines(), QStringList());
}

void TestConnection::pastedLineBreaksMakeOneCommandLine()
{
    LoopbackPeer peer;
    Client client(peer.port());
    QVERIFY(QTest::qWaitForWindowActive(&client.form));
    // The three kinds of line break must each become one blank, CR LF included. A break that got
    // through would reach the server as the end of a command and split the text in two.
    const QStringList pasted{u"ab\r\ncd"_s, u"ef\rgh"_s, u"ij\nkl"_s};

    for (const QString& text : pasted) {
        QGuiApplication::clipboard()->setText(text);
        client.form.SendEdit->setFocus();
        // The command sent before is still in the edit; selecting it makes the paste replace it
        // instead of adding to it.
        client.form.SendEdit->selectAll();
        client.form.SendEdit->paste();
        client.form.SendButton->click();
    }

    QVERIFY(peer.accept());
    QTRY_COMPARE(peer.received(), QByteArray("ab cd\r\nef gh\r\nij kl\r\n"));
}

void TestConnection::upAndDownRecallSentCommands()
{
    LoopbackPeer peer;
    Client client(peer.port());
    QVERIFY(QTest::qWaitForWindowActive(&client.form));
    QLineEdit* edit = client.form.SendEdit;
    client.send(u"NEW"_s);
    client.send(u"32-28"_s);
    QVERIFY(peer.accept());
    QTRY_COMPARE(peer.received(), QByteArray("NEW\r\n32-28\r\n"));

    QTest::keyClicks(edit, u"33"_s); // over the selected last command
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(edit->text(), u"32-28"_s);
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(edit->text(), u"NEW"_s);
    // The first Down goes from NEW to 32-28, the second past the newest entry to the typed 33.
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), u"33"_s);

    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Return); // Enter sends the recalled command as ever
    QTRY_COMPARE(peer.received(), QByteArray("NEW\r\n32-28\r\nNEW\r\n"));
    QCOMPARE(edit->selectedText(), u"NEW"_s);
    // NEW is there twice because 32-28 was sent in between; only a command equal to the one just
    // before it is left out.
    QCOMPARE(client.form.commandHistory().entries(), (QStringList{u"NEW"_s, u"32-28"_s, u"NEW"_s}));
}

void TestConnection::portTextForms_data()
{
    QTest::addColumn<QString>("format"); // %1 is the port number
    QTest::newRow("blanks around") << u"  %1  "_s;
    QTest::newRow("tabs around") << u"\t%1\t"_s;
    QTest::newRow("letters after the digits") << u"%1abc"_s;
}

void TestConnection::portTextForms()
{
    QFETCH(QString, format);
    LoopbackPeer peer;
    Client client(peer.port());
    // Replaces the plain number set by the constructor with the row's form of the same port, so
    // the connection succeeds only if the number is read out of the surrounding text.
    client.form.PortEdit->setText(format.arg(peer.port()));

    client.send(u"hello"_s);

    QVERIFY(peer.accept());
    QTRY_COMPARE(peer.received(), QByteArray("hello\r\n"));
}

void TestConnection::refusedConnectionIsLoggedAndRetried()
{
    Client client(LoopbackPeer::unusedPort());

    client.send(u"NEW"_s);

    // A refusal comes after the attempt has started, so it goes to the log and opens no box.
    // Mistakes found before that, such as a bad port text, go to the error box instead.
    QCOMPARE(client.logLines(), QStringList{u"Can't connect, error #10061"_s});
    QCOMPARE(client.form.CliSocket->State(), wsClosed);
    QVERIFY(!client.form.DisconnectButton->isEnabled());
    QCOMPARE(client.form.SendEdit->text(), u"NEW"_s);
    QCOMPARE(client.form.SendEdit->selectedText(), u"NEW"_s);
    QCOMPARE(QApplication::focusWidget(), client.form.SendEdit);

    client.form.SendButton->click(); // tries again
    QCOMPARE(client.logLines().size(), 2);

    LoopbackPeer peer; // the next Send uses the port then in the window
    client.form.PortEdit->setText(QString::number(peer.port()));
    client.form.SendButton->click();
    QVERIFY(peer.accept());
    QTRY_COMPARE(peer.received(), QByteArray("NEW\r\n"));
    QVERIFY(client.form.DisconnectButton->isEnabled());
}

void TestConnection::startErrorsGoToTheErrorBox_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty port") << QString() << u"localhost"_s << u"Connect: No Port Specified."_s;
    QTest::newRow("blank port") << u"   "_s << u"localhost"_s << u"Connect: No Port Specified."_s;
    QTest::newRow("empty host") << u"1234"_s << QString() << u"Connect: No IP Address Specified."_s;
    QTest::newRow("port of 32 characters")
        << QString(32, u'1') << u"localhost"_s << u"connect: WSocketResolvePort: Invalid Port."_s;
    // The port is resolved as a service name when it is not a number, and the failure is reported
    // with the name in quotes and its own error number.
    QTest::newRow("unknown service name")
        << u"nosuchservice"_s << u"localhost"_s
        << u"connect: WSocketResolvePort: Cannot convert port 'nosuchservice', Error #11004."_s;
    QTest::newRow("host of 257 characters")
        << u"1234"_s << QString(257, u'h')
        << u"connect: WSocketResolveHost: '"_s + QString(257, u'h') + u"' Invalid Hostname."_s;
    // The last part, 256, does not fit in a byte. A text of this form is judged as an address, so
    // the message differs from that for an unknown name.
    QTest::newRow("dotted address the system rejects")
        << u"1234"_s << u"1.2.3.256"_s
        << u"connect: WSocketResolveHost: '1.2.3.256' Invalid IP address."_s;
    QTest::newRow("unknown host name, markup kept as text")
        << u"1234"_s << u"<b>nohost</b>"_s
        << u"connect: WSocketResolveHost: Cannot convert host address '<b>nohost</b>', "
           "Error #11001."_s;
}

void TestConnection::startErrorsGoToTheErrorBox()
{
    QFETCH(QString, port);
    QFETCH(QString, host);
    QFETCH(QString, message);

    // Port 0 is a filler; the row's texts replace it before anything is sent.
    Client client(0);
    client.form.PortEdit->setText(port);
    client.form.ServerEdit->setText(host);
    QVERIFY(QTest::qWaitForWindowActive(&client.form));
    // Puts the focus away from the command line. The click made by the program does not move it,
    // so a selection found there at the end would mean that the failed Send had moved the focus.
    client.form.PortEdit->setFocus();
    ErrorBoxes boxes;

    client.form.SendButton->click();

    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(client.logLines(), QStringList());
    QCOMPARE(client.form.CliSocket->State(), wsClosed);
    QVERIFY(!client.form.DisconnectButton->isEnabled());
    QCOMPARE(client.form.SendEdit->selectedText(), QString()); // the focus was not moved
}

void TestConnection::rejectedStartLeavesTheSocketReusable()
{
    // With no file descriptor to spare, the socket call itself fails.
    LoopbackPeer peer;
    // Peer and window are made before the descriptors run out, since they need some of their own.
    Client client(peer.port());
    ErrorBoxes boxes;
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    // Only the soft limit is lowered, which a process may raise again up to the hard one. A low
    // value also keeps the number of descriptors to fill small.
    tight.rlim_cur = 256;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    QList<int> fillers;
    // Copies standard input until the system refuses, which leaves no descriptor for the socket
    // call. Standard input must be open, or the first copy fails and nothing is used up.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        fillers.append(fd);

    client.send(u"first"_s);

    // Closing the copies and restoring the limit comes before the checks: a failed check leaves
    // the function at once, and the tests after it would then run without descriptors.
    for (int fd : std::as_const(fillers))
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QCOMPARE(boxes.texts,
             QStringList{u"Error 10024 in function Connect (socket)\r\nToo many open files."_s});
    QCOMPARE(client.form.CliSocket->State(), wsClosed);

    client.send(u"second"_s);
    QVERIFY(peer.accept());
    QTRY_COMPARE(peer.received(), QByteArray("second\r\n"));
}

void TestConnection::secondSendWhileConnectingIsRefused_data()
{
    // The texts typed before the second Send; %1 is the port the first one connects to.
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("message");
    const QString host = u"127.0.0.1"_s;
    QTest::newRow("port changed") << u"1"_s << host << u"Cannot change Port if not closed."_s;
    QTest::newRow("host changed") << u"%1"_s << u"localhost"_s
                                  << u"Cannot change Addr if not closed."_s;
    // With both texts changed, the message about the port shows that the port is set before the
    // host.
    QTest::newRow("port and host changed")
        << u"1"_s << u"localhost"_s << u"Cannot change Port if not closed."_s;
    // The texts are compared as typed. A blank after the number counts as a change here, although
    // a new connection accepts it.
    QTest::newRow("port changed only by a blank")
        << u"%1 "_s << host << u"Cannot change Port if not closed."_s;
    QTest::newRow("host changed only by a blank")
        << u"%1"_s << u" 127.0.0.1"_s << u"Cannot change Addr if not closed."_s;
    // Unchanged texts pass both of those checks, so the refusal comes from the connect call
    // itself.
    QTest::newRow("nothing changed") << u"%1"_s << host << u"Connect: Socket already in use."_s;
}

void TestConnection::secondSendWhileConnectingIsRefused()
{
    QFETCH(QString, port);
    QFETCH(QString, host);
    QFETCH(QString, message);

    LoopbackPeer silent; // a full listen queue: the connection attempt gets no answer
    silent.fillBacklog();
    Client client(silent.port());
    ErrorBoxes boxes;
    TSocketState stateDuringWait = wsInvalidState;
    // Fires while the first Send below is still waiting for its connection, which is the one
    // moment this test is about. The state is noted first, before the second click or the close
    // can change it.
    QTimer::singleShot(100, &client.form, [&] {
        stateDuringWait = client.form.CliSocket->State();
        // Uses replace() and not arg(), because some rows hold a fixed port without %1, and arg()
        // warns when it finds no place to fill.
        client.form.PortEdit->setText(
            QString(port).replace(u"%1"_s, QString::number(silent.port())));
        client.form.ServerEdit->setText(host);
        client.form.SendButton->click();
        // The peer does not answer, so without this the first Send would go on waiting and the
        // test would not get past it.
        client.form.CliSocket->Close(); // ends the first Send's wait
    });

    client.send(u"cmd"_s);

    QCOMPARE(stateDuringWait, wsConnecting);
    QCOMPARE(boxes.texts, QStringList{message});
    QCOMPARE(client.form.CliSocket->State(), wsClosed);
    // An attempt ended by closing the socket is no connection error, so nothing is logged.
    QCOMPARE(client.logLines(), QStringList());
}

void TestConnection::hostAndPortCountOnlyOnConnect()
{
    LoopbackPeer first;
    LoopbackPeer second;
    Client client(first.port());
    client.send(u"one"_s);
    QVERIFY(first.accept());

    // New texts in the two edits must not disturb an open connection: "two" still goes to the
    // first peer, and the second sees no attempt to connect.
    client.form.PortEdit->setText(QString::number(second.port()));
    client.form.ServerEdit->setText(u"localhost"_s);
    client.send(u"two"_s);
    QTRY_COMPARE(first.received(), QByteArray("one\r\ntwo\r\n"));
    QVERIFY(!second.accept(50));

    client.form.DisconnectButton->click();
    QVERIFY(!client.form.DisconnectButton->isEnabled());
    QCOMPARE(client.form.CliSocket->State(), wsClosed);
    QTRY_VERIFY(first.clientHasClosed());

    // The connection is closed now, so this Send takes up the second port and the name "localhost"
    // entered earlier.
    client.send(u"three"_s);
    QVERIFY(second.accept());
    QTRY_COMPARE(second.received(), QByteArray("three\r\n"));
    QCOMPARE(first.received(), QByteArray("one\r\ntwo\r\n"));
}

void TestConnection::disconnectHandsOnTheHeldHalfLine()
{
    LoopbackPeer peer;
    Client client(peer.port());
    client.send(u"x"_s);
    QVERIFY(peer.accept());
    QVERIFY(peer.send("half"));
    // Waits until the four bytes are held in the socket. Without a line end they are not logged
    // yet, and a Disconnect before their arrival would have nothing to hand on.
    QTRY_COMPARE(client.form.CliSocket->BufferedReceiveBytes(), 4);
    QCOMPARE(client.logLines(), QStringList());

    // Notes the button's state at the moment the log changes. It must still be enabled then: the
    // rest of the line is logged first and the button is disabled after that.
    bool enabledWhenLogged = false;
    connect(client.form.DisplayMemo, &QPlainTextEdit::textChanged, this,
            [&] { enabledWhenLogged = client.form.DisconnectButton->isEnabled(); });
    client.form.DisconnectButton->click();

    QCOMPARE(client.logLines(), QStringList{u"half"_s});
    QVERIFY(enabledWhenLogged);
    QVERIFY(!client.form.DisconnectButton->isEnabled());
    QTRY_VERIFY(peer.clientHasClosed());
}

void TestConnection::greetingWaitingAtConnectIsLoggedBeforeTheCommand()
{
    LoopbackPeer peer;
    Client client(peer.port());

    // Hold the client back at its first socket event until the server's greeting is there.
    struct GreetFirst final : QObject
    {
        TWSocket* socket = nullptr;
        LoopbackPeer* peer = nullptr;
        bool done = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The notifier is a child of the socket, which tells its events from those of other
            // notifiers in the program, the peer's among them.
            if (!done && event->type() == QEvent::SockAct && watched->parent() == socket) {
                // Set before the peer is used, so that a further socket event cannot start the
                // greeting a second time.
                done = true;
                peer->accept();
                peer->send("Welcome\r\n");
                // Until the greeting is there to be read on the client's side.
                pollfd arrived{int(static_cast<QSocketNotifier*>(watched)->socket()), POLLIN, 0};
                ::poll(&arrived, 1, 5000);
            }
            // Lets the delayed event go on to the socket, which then finds the connection made and
            // the greeting ready to read in the same turn.
            return false;
        }
    } greetFirst;
    greetFirst.socket = client.form.CliSocket;
    greetFirst.peer = &peer;
    // Installed on the application because the socket's notifier cannot be counted on to exist
    // before the Send that opens the connection.
    qApp->installEventFilter(&greetFirst);

    client.send(u"NEW"_s);
    qApp->removeEventFilter(&greetFirst);

    QVERIFY(greetFirst.done);
    // Checked without waiting, because the greeting must be in the log by the time the click
    // returns.
    QCOMPARE(client.logLines(), QStringList{u"Welcome"_s}); // handled inside the Send
    QTRY_COMPARE(peer.received(), QByteArray("NEW\r\n"));
}

void TestConnection::serverClosingAfterAnUnendedPosition()
{
    LoopbackPeer peer;
    Client client(peer.port());
    client.send(u"BOARD"_s);
    QVERIFY(peer.accept());

    // What the board holds, and the repaints it has asked Qt for, when the button is disabled:
    // its own repaint must not wait for a later frame than the button's.
    QByteArray boardWhenDisabled;
    int repaintsWhenDisabled = -1;
    struct WatchDisable final : QObject
    {
        std::function<void()> onDisabled;
        TClientForm* form = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The event also comes when a widget is enabled, so the state is checked as well. Qt
            // sends it after the state has changed.
            if (event->type() == QEvent::EnabledChange && !form->DisconnectButton->isEnabled())
                onDisabled();
            return false;
        }
    } watch;
    watch.form = &client.form;
    watch.onDisabled = [&] {
        boardWhenDisabled = client.form.boardState();
        repaintsWhenDisabled = client.form.Board->repaintRequests();
    };
    client.form.DisconnectButton->installEventFilter(&watch);
    // Taken just before the message, so the later comparison counts the repaints this position
    // asks for: exactly one.
    const int repaintsBefore = client.form.Board->repaintRequests();

    // Sent without a line end and followed by the close. The held rest must then be treated as a
    // full line, and still be recognised as a board message.
    const QByteArray position = positionWith({{32, '.'}, {28, 'w'}});
    QVERIFY(peer.send(positionMessage(position)));
    peer.close();

    QTRY_VERIFY(!client.form.DisconnectButton->isEnabled());
    QCOMPARE(boardWhenDisabled, position); // the board first, then the button
    QCOMPARE(repaintsWhenDisabled, repaintsBefore + 1);
    QCOMPARE(client.form.boardState(), position);
    QCOMPARE(client.logLines(), QStringList());
    QCOMPARE(client.form.CliSocket->State(), wsClosed);
}

void TestConnection::incomingLines_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QByteArray>("board");

    using Packets = QList<QByteArray>;
    const QByteArray start(StartingPosition);
    const QString x1022(1022, u'x');

    QTest::newRow("two lines in one packet")
        << Packets{"one\r\ntwo\r\n"} << QStringList{u"one"_s, u"two"_s} << start;
    QTest::newRow("a line in two packets")
        << Packets{"hel", "lo\r\n"} << QStringList{u"hello"_s} << start;
    // The CR must be held back until the next packet shows whether an LF follows; taken as text,
    // it would appear in the log.
    QTest::newRow("CR at end of one packet, LF at start of next")
        << Packets{"abc\r", "\ndef\r\n"} << QStringList{u"abc"_s, u"def"_s} << start;
    QTest::newRow("empty line") << Packets{"\r\n"} << QStringList{QString()} << start;
    QTest::newRow("1100 characters: 1023, then 77")
        << Packets{QByteArray(1100, 'x') + "\r\n"}
        << QStringList{QString(1023, u'x'), QString(77, u'x')} << start;
    // 1022 characters and the CR make 1023, the longest piece, so the cut falls just before the
    // LF. The log must show the 1022 characters without the CR and without an empty line after
    // them.
    QTest::newRow("cut between CR and LF: still a line end, not text")
        << Packets{QByteArray(1022, 'x') + "\r\n"} << QStringList{x1022} << start;
    QTest::newRow("cut between CR and LF, lines after it")
        << Packets{QByteArray(1022, 'x') + "\r\nnext\r\n"} << QStringList{x1022, u"next"_s}
        << start;
    // The length is given because the text holds a zero byte, where a plain literal would end: 7
    // bytes up to the first LF and 6 for the next line. What follows the zero is lost, but the
    // line end still counts.
    QTest::newRow("a zero byte ends the text") << Packets{QByteArray("ab\0cd\r\nnext\r\n", 13)}
                                               << QStringList{u"ab"_s, u"next"_s} << start;
    // A lone CR or LF is shown as its visible symbol, U+240D or U+240A, so it does not break the
    // line in the log.
    QTest::newRow("lone CR and LF stay in their line")
        << Packets{"a\rb\nc\r\n"}
        << QStringList{u"a"_s + QChar(0x240D) + u"b"_s + QChar(0x240A) + u"c"_s} << start;
    QTest::newRow("markup is text")
        << Packets{"<b>x</b>&amp;\r\n"} << QStringList{u"<b>x</b>&amp;"_s} << start;
    QTest::newRow("bytes above 127, one character each")
        << Packets{"caf\xe9\r\n"} << QStringList{u"caf\u00e9"_s} << start;

    const QByteArray moved = positionWith({{32, '.'}, {28, 'w'}, {19, 'Z'}});
    QTest::newRow("POSITION with 50 codes goes to the board")
        << Packets{positionMessage(moved) + "\r\n"} << QStringList() << moved;
    QTest::newRow("POSITION with 49 codes goes to the log")
        << Packets{positionMessage(moved.left(49)) + "\r\n"}
        << QStringList{QString::fromLatin1(positionMessage(moved.left(49)))} << start;
    QTest::newRow("POSITION with 51 codes goes to the log")
        << Packets{positionMessage(moved + 'w') + "\r\n"}
        << QStringList{QString::fromLatin1(positionMessage(moved + 'w'))} << start;
    QTest::newRow("lower-case keyword goes to the log")
        << Packets{"position" + moved + "\r\n"}
        << QStringList{QString::fromLatin1("position" + moved)} << start;
    // The expected board differs from the start on square 22 alone: the message is taken as a
    // whole, while the unknown codes on 21 and 23 change nothing there.
    QTest::newRow("unknown codes still reach the board")
        << Packets{positionMessage(positionWith({{21, '?'}, {22, 'w'}, {23, ' '}})) + "\r\n"}
        << QStringList() << positionWith({{22, 'w'}});
    // The cut after 1023 characters makes the second piece look exactly like a board message. It
    // is the rest of a longer line, though, and must be logged. The next row shows that the line
    // end puts an end to this.
    QTest::newRow("a POSITION message inside a long line stays text")
        << Packets{QByteArray(1023, 'N') + positionMessage(moved) + "\r\n"}
        << QStringList{QString(1023, u'N'), QString::fromLatin1(positionMessage(moved))} << start;
    QTest::newRow("a POSITION line after a long line goes to the board")
        << Packets{QByteArray(1100, 'x') + "\r\n" + positionMessage(moved) + "\r\n"}
        << QStringList{QString(1023, u'x'), QString(77, u'x')} << moved;
    // One byte more than the 65536 that may be held without a line end. The whole rest is dropped,
    // so "tail" arrives as a line of its own and not joined to it.
    QTest::newRow("65537 bytes without a line end are dropped")
        << Packets{QByteArray(65537, 'x'), "tail\r\n"} << QStringList{u"tail"_s} << start;
}

void TestConnection::incomingLines()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QStringList, log);
    QFETCH(QByteArray, board);

    LoopbackPeer peer;
    Client client(peer.port());
    client.send(u"hi"_s);
    QVERIFY(peer.accept());

    // Each packet is read in full before the next one is sent.
    QSignalSpy reads(client.form.CliSocket, &TWSocket::readFinished);
    for (const QByteArray& packet : packets) {
        // Clearing before the send makes sure that the signal awaited below belongs to this
        // packet. TCP may join two quick sends into one read, and the rows that split a line
        // between packets would then test nothing special.
        reads.clear();
        QVERIFY(peer.send(packet));
        QTRY_VERIFY(!reads.isEmpty() && client.unreadBytes() == 0);
    }

    QTRY_COMPARE(client.form.boardState(), board);
    QTRY_COMPARE(client.logLines(), log);
    QCOMPARE(client.form.CliSocket->State(), wsConnected);
    QVERIFY(client.form.DisconnectButton->isEnabled());
}

void TestConnection::linesOfOneReadEndLikeLineByLine_data()
{
    QTest::addColumn<int>("before");   // lines in the log before the read
    QTest::addColumn<bool>("typed");   // and a line the user typed without a line break
    QTest::addColumn<int>("arriving"); // lines arriving in one read

    QTest::newRow("one line into an empty log") << 0 << false << 1;
    QTest::newRow("up to the limit") << 0 << false << 201;
    QTest::newRow("one past the limit") << 0 << false << 202;
    QTest::newRow("a read that trims the log twice") << 150 << false << 120;
    QTest::newRow("a read that drops the whole log and some of itself") << 190 << false << 1000;
    QTest::newRow("below a typed line") << 3 << true << 5;
    QTest::newRow("below a typed line, trimming") << 198 << true << 400;
}

void TestConnection::linesOfOneReadEndLikeLineByLine()
{
    QFETCH(int, before);
    QFETCH(bool, typed);
    QFETCH(int, arriving);

    LoopbackPeer peer;
    Client client(peer.port());
    // Not connected: it gets the same lines one at a time through AddLogLine, and its final state
    // is the expected result. No trimmed text has to be written out in the rows, but both windows
    // must start out alike.
    TClientForm reference;
    for (TClientForm* form : {&client.form, &reference}) {
        for (int i = 0; i < before; ++i)
            form->AddLogLine(u"old "_s + QString::number(i));
        // Leaves the log ending in text without a line break, as typing would, so the arriving
        // lines must be set apart from it in the same way in both windows.
        if (typed)
            form->DisplayMemo->insertPlainText(u"typed"_s);
    }
    client.send(u"hi"_s);
    QVERIFY(peer.accept());

    QByteArray packet;
    for (int i = 0; i < arriving; ++i) {
        packet += "new " + QByteArray::number(i) + "\r\n";
        reference.AddLogLine(u"new "_s + QString::number(i));
    }
    // The largest row, with 1000 lines, makes 8890 bytes, well inside this bound.
    QVERIFY(packet.size() < 65536); // one read
    QVERIFY(peer.send(packet));

    QTRY_COMPARE(client.form.DisplayMemo->toPlainText(), reference.DisplayMemo->toPlainText());
    QCOMPARE(client.form.DisplayMemo->textCursor().position(),
             reference.DisplayMemo->textCursor().position());
}

void TestConnection::floodWithoutLineEndKeepsMemoryBounded()
{
    LoopbackPeer peer;
    Client client(peer.port());
    client.send(u"hi"_s);
    QVERIFY(peer.accept());

    // Chunks that are no multiple of the read size, so that a rest is
    // usually held when the flood stops, whatever sizes the reads come in.
    constexpr qsizetype total = 100 * 1024 * 1024;
    std::atomic<bool> done = false;
    // Sending needs a thread of its own: once the system's buffers are full it can go on only when
    // the client reads, and the client reads in the event loop below.
    std::thread flood([&] {
        // 105 chunks are sent, 105000315 bytes, since the loop stops at the first sum that reaches
        // the total.
        const QByteArray chunk(1000003, 'x');
        for (qsizetype sent = 0; sent < total; sent += chunk.size())
            peer.send(chunk);
        done = true;
    });
    qsizetype mostHeld = 0;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        mostHeld = std::max(mostHeld, client.form.CliSocket->BufferedReceiveBytes());
    }
    // Joined before the peer is used again, so that two threads do not send on it at once.
    flood.join();

    QVERIFY2(mostHeld <= 2 * 65536, qPrintable(QString::number(mostHeld)));
    QVERIFY(peer.send("\r\nend\r\n"));
    QTRY_VERIFY(client.logLines().contains(u"end"_s));

    // Before "end" comes only what was held since the last drop, together
    // with the rest of the flood that came in the same read as the line end:
    // at most the limit plus one read, in texts of at most 1023 characters.
    QStringList lines = client.logLines();
    QCOMPARE(lines.takeLast(), u"end"_s);
    qsizetype kept = 0;
    for (const QString& line : std::as_const(lines)) {
        QVERIFY2(line.size() <= 1023, qPrintable(QString::number(line.size())));
        // Holds for empty pieces too; it shows that nothing but the flood's own characters got
        // into the log.
        QCOMPARE(line, QString(line.size(), u'x'));
        kept += line.size();
    }
    QVERIFY2(kept <= 2 * 65536, qPrintable(QString::number(kept)));
    QCOMPARE(client.form.CliSocket->State(), wsConnected);
}

void TestConnection::peerEndings_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("closes at once") << QByteArray() << false << QStringList();
    QTest::newRow("closes with complete lines and a rest")
        << QByteArray("done\r\npartial") << false << QStringList{u"done"_s, u"partial"_s};
    QTest::newRow("resets mid-line") << QByteArray("half") << true << QStringList();
}

void TestConnection::peerEndings()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, reset);
    QFETCH(QStringList, log);

    LoopbackPeer peer;
    Client client(peer.port());
    client.send(u"hi"_s);
    QVERIFY(peer.accept());
    if (!before.isEmpty())
        QVERIFY(peer.send(before));
    reset ? peer.reset() : peer.close();

    QTRY_VERIFY(!client.form.DisconnectButton->isEnabled());
    QCOMPARE(client.form.CliSocket->State(), wsClosed);
    // After a reset the log is not compared: whether the client reads "half" before it notices the
    // reset is a matter of timing.
    if (!reset)
        QCOMPARE(client.logLines(), log);

    // The window goes on: a later Send connects again.
    client.send(u"again"_s);
    // Takes the second connection. What the peer reports from here on is that connection's bytes
    // alone, without the earlier "hi".
    QVERIFY(peer.accept());
    QTRY_COMPARE(peer.received(), QByteArray("again\r\n"));
}

void TestConnection::peerThatNeverReads()
{
    LoopbackPeer peer;
    Client client(peer.port());
    client.send(u"hi"_s);
    QVERIFY(peer.accept());

    // 330 commands of 32000 characters, each with its CR LF, make 10560660 bytes. That is meant to
    // exceed what the system buffers for a peer that does not read, so the rest has to queue in
    // the client while the clicks still return.
    const QString command(32000, u'c');
    for (int i = 0; i < 330; ++i) // about 10 MB
        client.send(command);

    QCOMPARE(client.form.CliSocket->State(), wsConnected);
    QVERIFY(client.form.DisconnectButton->isEnabled());
    QVERIFY(client.form.CliSocket->BufferedSendBytes() > 0);

    peer.reset();
    // The next write finds the connection gone: closed, queue dropped, nothing shown.
    QTRY_VERIFY(!client.form.DisconnectButton->isEnabled());
    QCOMPARE(client.form.CliSocket->BufferedSendBytes(), 0);
    QCOMPARE(client.logLines(), QStringList());
}

void TestConnection::closingTheWindowWhileConnectingEndsTheProgram()
{
    LoopbackPeer silent;
    silent.fillBacklog();
    Client client(silent.port());
    bool clickReturned = false;
    TSocketState stateAtClose = wsInvalidState;
    // Both steps are timers because they have to run inside exec() below. The first stays in its
    // click, waiting for the silent peer, and the second fires from within that wait.
    QTimer::singleShot(0, &client.form, [&] {
        client.send(u"never"_s);
        clickReturned = true;
    });
    QTimer::singleShot(200, &client.form, [&] {
        stateAtClose = client.form.CliSocket->State();
        client.form.close();
    });

    QCOMPARE(QApplication::exec(), 0);

    QCOMPARE(stateAtClose, wsConnecting);
    // The program may end only after the waiting click has been left. Otherwise exec() would
    // return with the Send still unfinished.
    QVERIFY(clickReturned);
    QVERIFY(!client.form.isVisible());
}

void TestConnection::quittingWhileConnectingSendsNothing()
{
    // The application is told to quit in the very turn in which the connection is made.
    LoopbackPeer peer;
    Client client(peer.port());
    client.form.SendEdit->setText(u"never"_s);
    // The signal comes while the click is still waiting for the connection, so the request to quit
    // is there before the command is sent.
    connect(client.form.CliSocket, &TWSocket::OnSessionConnected, this,
            [] { QCoreApplication::quit(); });
    bool clickReturned = false;
    QTimer::singleShot(0, &client.form, [&] {
        client.form.SendButton->click();
        clickReturned = true;
    });

    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(clickReturned);
    // The connection itself was made, so it can be accepted after exec() has returned. The line
    // sent over it next is handled by the event loop that qWaitFor runs.
    QVERIFY(peer.accept());
    // Once a line from the server is in the log, the client's event loop has gone round since
    // the connection: a line it was going to send would have arrived by then.
    QVERIFY(peer.send("ping\r\n"));
    QVERIFY2(QTest::qWaitFor([&] { return client.logLines() == QStringList{u"ping"_s}; }, 5000),
             "the server's line never reached the log");
    QCOMPARE(peer.received(), QByteArray());
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
