// SPDX-License-Identifier: GPL-3.0-or-later
#include "speechstop.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// A reply line is at most a status and a few words; anything longer is not speech-dispatcher.
constexpr qsizetype MaxReplyLine = 1024;

} // namespace

SpeechStop::SpeechStop(QObject* parent) : QObject(parent)
{
    m_bound.setSingleShot(true);
    m_bound.callOnTimeout(this, [this] {
        // No answer in time: the move is not held up longer, and the next stop starts afresh.
        m_socket.abort();
        finish();
    });
    connect(&m_socket, &QLocalSocket::connected, this, &SpeechStop::send);
    connect(&m_socket, &QLocalSocket::readyRead, this, &SpeechStop::readReplies);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this] {
        m_socket.abort();
        finish();
    });
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
        m_named = false;
        finish();
    });
}

QString SpeechStop::socketPath()
{
    const QString address = qEnvironmentVariable("SPEECHD_ADDRESS");
    if (!address.isEmpty()) {
        if (!address.startsWith(u"unix_socket"_s))
            return {};
        const qsizetype colon = address.indexOf(u':');
        if (colon >= 0 && colon + 1 < address.size())
            return address.mid(colon + 1);
    }
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (runtime.isEmpty())
        return {};
    return QDir(runtime).filePath(u"speech-dispatcher/speechd.sock"_s);
}

void SpeechStop::stopThen(std::function<void()> done)
{
    m_waiting.push_back(std::move(done));
    if (m_waiting.size() > 1)
        return; // the stop under way serves this one too
    m_bound.start(ReplyMs);
    if (m_socket.state() == QLocalSocket::ConnectedState) {
        send();
        return;
    }
    const QString path = socketPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        finish();
        return;
    }
    m_pending.clear();
    m_replyToSkip = 0;
    m_socket.connectToServer(path);
}

void SpeechStop::send()
{
    if (m_waiting.empty())
        return;
    QByteArray commands;
    if (!m_named) {
        commands = "SET self CLIENT_NAME " + qgetenv("USER") + ":dravelin:announcer\r\n";
        m_named = true;
        ++m_replyToSkip;
    }
    // Every client's speech, the screen reader's too: it is the screen reader's speech that
    // must stop, as it does itself at a key press.
    commands += "CANCEL all\r\n";
    m_socket.write(commands);
}

void SpeechStop::readReplies()
{
    while (m_socket.bytesAvailable() > 0) {
        m_pending += m_socket.read(MaxReplyLine);
        qsizetype end;
        while ((end = m_pending.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 2);
            // "NNN-..." continues a reply; "NNN ..." ends it.
            if (line.size() >= 4 && line.at(3) == '-')
                continue;
            if (m_replyToSkip > 0)
                --m_replyToSkip;
            else
                finish();
        }
        if (m_pending.size() > MaxReplyLine) {
            m_socket.abort();
            finish();
            return;
        }
    }
}

void SpeechStop::finish()
{
    if (m_waiting.empty())
        return;
    m_bound.stop();
    // A callback may ask for another stop: it starts afresh.
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_waiting);
    for (const auto& done : waiting)
        done();
}
