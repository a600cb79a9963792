// Lines per second from a loopback server into the client's log, against a baseline measured in
// the same run: the same lines appended one at a time to a bare QPlainTextEdit.
#include "window/clientform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            QByteArray all;
            for (int i = 1; i <= LineCount; ++i)
                all += lineText(i) + "\r\n";
            for (qsizetype sent = 0; sent < all.size();) {
                const ssize_t n = ::send(connection, all.constData() + sent,
                                         std::size_t(all.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            // Closing with the client's command unread would reset the connection and drop
            // what the client has not read yet: wait for the client to close first.
            char sink[256];
            while (::recv(connection, sink, sizeof sink, 0) > 0) {
            }
            ::close(connection);
        });
    }
    ~FloodServer()
    {
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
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
