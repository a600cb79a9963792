// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/clientform.h"

#include "connection/servertext.h"
#include "connection/socketerror.h"
#include "defs/lineend.h"
#include "window/errorbox.h"
#include "window/singleline.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype PositionMessageLength = 58;
constexpr char PositionKeyword[] = "POSITION";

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

            // Wait for the outcome without spinning: socket events, input and painting go on
            // being handled meanwhile, handlers of this window included. The wait also ends
            // when the application is told to quit, and then nothing more is done here.
            if (CliSocket->State() == wsConnecting) {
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
                if (!settled || quitWatch.isQuitting())
                    return;
            }
        }

        if (CliSocket->State() == wsConnected) {
            const QString command = withoutLineBreaks(SendEdit->text());
            CliSocket->Send(command.toLatin1() + LineEnd);
            m_history.add(command);
        }

        SendEdit->setFocus();
        SendEdit->selectAll();
    } catch (const ESocketException& e) {
        showErrorBox(this, e.message());
    } catch (const std::exception& e) {
        showErrorBox(this, QString::fromLocal8Bit(e.what()));
    }
}

void TClientForm::DisconnectButtonClick()
{
    CliSocket->Close();
}

void TClientForm::CliSocketSessionConnected(TWSocket* /*sender*/, quint16 error)
{
    flushLog();
    if (error == 0)
        DisconnectButton->setEnabled(true);
    else
        AddLogLine(u"Can't connect, error #"_s + QString::number(error));
}

void TClientForm::CliSocketSessionClosed(TWSocket* /*sender*/, quint16 /*error*/)
{
    flushLog(); // the last lines before the button changes
    // A focused Disconnect button hands the focus to the window itself, where Enter still
    // presses Send.
    // The window's focus widget counts even while the user is in another window.
    const bool hadFocus = focusWidget() == DisconnectButton;
    DisconnectButton->setEnabled(false);
    if (hadFocus)
        setFocus();
}

void TClientForm::CliSocketDataAvailable(TWSocket* /*sender*/, quint16 /*error*/)
{
    m_deferLog = true; // until the socket has delivered every line of this read
    const qsizetype count = CliSocket->Receive(RcvBuffer, sizeof RcvBuffer - 1);
    if (count <= 0)
        return;
    RcvBuffer[count] = '\0';
    // A zero byte in the data ends the text there.
    HandleServerLine(QByteArrayView(RcvBuffer, qsizetype(std::strlen(RcvBuffer))));
}

void TClientForm::HandleServerLine(QByteArrayView text)
{
    const QByteArray lineEnd = CliSocket->LineEnd();
    if (!lineEnd.isEmpty() && text.endsWith(lineEnd))
        text.chop(lineEnd.size());

    if (text.size() == PositionMessageLength && text.startsWith(PositionKeyword))
        ShowPosition(text.sliced(sizeof PositionKeyword - 1));
    else if (m_deferLog)
        queueLogLine(serverLineText(text));
    else
        AddLogLine(serverLineText(text));
}
