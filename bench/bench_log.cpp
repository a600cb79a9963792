// SPDX-License-Identifier: GPL-3.0-or-later
// Lines per second from a loopback server into the client's log, against a baseline measured in
// the same run: the same lines appended one at a time to a bare QPlainTextEdit.
#include "connection/wsocket/wsocket.h"
#include "defs/wire.h"
#include "loopbackpeer.h"
#include "window/clientform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

constexpr int LineCount = 200'000;

QByteArray lineText(int i)
{
    return "Black plays 19-23 after a long think, line " + QByteArray::number(i);
}

// Serves LineCount lines to the first client as fast as the network takes them.
class FloodServer
{
public:
    FloodServer()
    {
        m_thread = std::thread([this] {
            if (!m_peer.accept(10000))
                return;
            QByteArray all;
            for (int i = 1; i <= LineCount; ++i)
                all += lineText(i) + LineEnd;
            m_peer.send(all);
            // Closing with the client's command unread would reset the connection and drop
            // what the client has not read yet: wait for the client to close first.
            while (!m_peer.clientHasClosed())
                ::usleep(10 * 1000);
        });
    }
    ~FloodServer() { m_thread.join(); }
    quint16 port() const { return m_peer.port(); }

private:
    LoopbackPeer m_peer;
    std::thread m_thread;
};

double clientLinesPerSecond()
{
    FloodServer server;
    TClientForm form;
    form.SendEdit->setText(QStringLiteral("FLOOD"));
    form.PortEdit->setText(QString::number(server.port()));
    form.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    form.show();

    const QString last = QString::fromLatin1(lineText(LineCount));
    QElapsedTimer timer;
    timer.start();
    form.SendButton->click();
    QTextDocument* document = form.DisplayMemo->document();
    while (document->lastBlock().previous().text() != last) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (timer.elapsed() > 20000) {
            std::fprintf(stderr, "stuck: blocks %d last '%s' state %d\n", document->blockCount(),
                         qPrintable(document->lastBlock().previous().text()),
                         int(form.CliSocket->State()));
            return 0;
        }
    }
    return LineCount / (timer.nsecsElapsed() / 1e9);
}

double baselineLinesPerSecond()
{
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.setMaximumBlockCount(201);
    edit.resize(698, 168);
    edit.show();
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= LineCount; ++i) {
        edit.appendPlainText(QString::fromLatin1(lineText(i)));
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return LineCount / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const double baseline = baselineLinesPerSecond();
    const double client = clientLinesPerSecond();
    std::printf("lines: %d\n", LineCount);
    std::printf("baseline, QPlainTextEdit::appendPlainText per line: %.0f lines/s\n", baseline);
    std::printf("client, loopback server to log:                     %.0f lines/s\n", client);
    std::printf("ratio client / baseline: %.2f\n", client / baseline);
    return 0;
}
