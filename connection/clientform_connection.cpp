// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/clientform.h"

#include "board/boardview.h"
#include "connection/servertext.h"
#include "connection/spokenerror.h"
#include "connection/wsocket/socketerror.h"
#include "connection/wsocket/wsocket.h"
#include "defs/wire.h"
#include "window/announcer.h"
#include "window/errorbox.h"
#include "window/messagelog.h"
#include "window/singleline.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Notices the application being told to quit (its main window closed) while a Send waits for
// its connection, even when the connection is made in the same turn of the event loop.
class QuitWatch final : public QObject
{
public:
    QuitWatch() { QCoreApplication::instance()->installEventFilter(this); }
    bool isQuitting() const { return m_quitting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            m_quitting = true;
        return false;
    }

private:
    bool m_quitting = false;
};

} // namespace

// Waits until the connection attempt has an outcome, without spinning: socket events, input
// and painting go on being handled meanwhile, handlers of this window included. Returns false
// when the application was told to quit meanwhile: then nothing more is to be done.
bool TClientForm::waitForConnection()
{
    if (CliSocket->State() != wsConnecting)
        return true;
    QuitWatch quitWatch; // written to by Qt through its event filter
    QEventLoop wait;
    bool settled = false;
    const auto watch = connect(CliSocket, &TWSocket::OnChangeState, &wait,
                               [&](TWSocket*, TSocketState, TSocketState newState) {
                                   if (newState != wsConnecting) {
                                       settled = true;
                                       wait.quit();
                                   }
                               });
    wait.exec();
    disconnect(watch);
    return settled && !quitWatch.isQuitting();
}

void TClientForm::SendButtonClick()
{
    try {
        if (CliSocket->State() != wsConnected) {
            CliSocket->setProto(u"tcp"_s);
            CliSocket->setPort(PortEdit->text());
            CliSocket->setAddr(ServerEdit->text());
            CliSocket->setLineMode(true);
            CliSocket->setLineEnd(QByteArray(LineEnd));
            CliSocket->Connect();
            if (!waitForConnection())
                return;
            // A greeting read while the connection was made is in the log before the command
            // goes out.
            m_log->flush();
        }

        if (CliSocket->State() == wsConnected) {
            const QString command = withoutLineBreaks(SendEdit->text());
            CliSocket->Send(command.toLatin1() + LineEnd);
            m_history.add(command);
            m_announcer->answerExpected();
            m_announcer->say(u"Sent."_s);
        }

        // A screen reader's user reading the board with Enter sends and stays on the board.
        if (!Board->hasFocus()) {
            SendEdit->setFocus();
            SendEdit->selectAll();
        }
    } catch (const ESocketException& e) {
        showErrorBox(this, e.message());
    } catch (const std::exception& e) {
        showErrorBox(this, QString::fromLocal8Bit(e.what()));
    }
}

void TClientForm::DisconnectButtonClick()
{
    m_closing = true;
    CliSocket->Close();
}

void TClientForm::CliSocketSessionConnected(TWSocket* /*sender*/, quint16 error)
{
    m_log->flush(); // lines before this come first
    if (error == 0)
        DisconnectButton->setEnabled(true);
    else
        addLogLine(u"Can't connect, error #"_s + QString::number(error),
                   Announcer::isListening() ? spokenConnectError(error) : QString());
}

void TClientForm::CliSocketSessionClosed(TWSocket* /*sender*/, quint16 /*error*/)
{
    // The last lines and the last position are on their way to the screen before the button
    // changes, so no frame shows the button disabled beside a board that is one move behind.
    m_log->flush();
    Board->flushChanges();
    // A focused Disconnect button hands the focus to the window itself, where Enter still
    // presses Send. The window's focus widget counts even while the user is in another window.
    const bool hadFocus = focusWidget() == DisconnectButton;
    const bool wasConnected = DisconnectButton->isEnabled(); // not a failed attempt
    DisconnectButton->setEnabled(false);
    if (hadFocus)
        setFocus();
    // The log says nothing of it, but a listener must not learn that the game is gone only by
    // sending something; said as the game's last news, so that nothing said before holds it back.
    const bool byUser = std::exchange(m_closing, false);
    if (wasConnected)
        m_announcer->sayLast(byUser ? u"Disconnected."_s
                                    : u"Connection lost. Send connects again."_s);
}

void TClientForm::CliSocketDataAvailable(TWSocket* /*sender*/, quint16 /*error*/)
{
    const bool lineStart = CliSocket->isAtLineStart();
    qsizetype count = CliSocket->Receive(RcvBuffer, sizeof RcvBuffer - 1);
    if (count <= 0)
        return;

    // A line longer than one read comes in pieces. When the cut falls inside the line end, the
    // rest of the line is the rest of the line end: together they end the line, not text.
    const QByteArray lineEnd = CliSocket->LineEnd();
    const qsizetype rest = CliSocket->unreadLineBytes();
    QByteArray tail;
    if (rest > 0 && rest < lineEnd.size() &&
        QByteArrayView(RcvBuffer, count).endsWith(lineEnd.first(lineEnd.size() - rest))) {
        tail.resize(rest);
        CliSocket->Receive(tail.data(), rest);
        if (tail == lineEnd.sliced(lineEnd.size() - rest)) {
            count -= lineEnd.size() - rest;
            tail.clear();
        }
    }

    RcvBuffer[count] = '\0';
    // Only a whole line can be a POSITION message; a piece of a longer one is text.
    m_wholeLine = lineStart && CliSocket->unreadLineBytes() == 0 && tail.isEmpty();
    // A zero byte in the data ends the text there.
    HandleServerLine(QByteArrayView(RcvBuffer, qsizetype(std::strlen(RcvBuffer))));
    if (!tail.isEmpty()) {
        m_wholeLine = false;
        HandleServerLine(tail.left(qsizetype(std::strlen(tail.constData()))));
    }
    m_wholeLine = true;
}

void TClientForm::HandleServerLine(QByteArrayView text)
{
    const QByteArray lineEnd = CliSocket->LineEnd();
    if (!lineEnd.isEmpty() && text.endsWith(lineEnd))
        text.chop(lineEnd.size());

    if (m_wholeLine && text.size() == PositionMessageLength && text.startsWith(PositionKeyword))
        ShowPosition(text.sliced(sizeof PositionKeyword - 1));
    else
        AddLogLine(serverLineText(text));
}
