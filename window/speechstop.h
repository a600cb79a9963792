// SPDX-License-Identifier: GPL-3.0-or-later
// Stops what the screen reader is saying, as the listener's own key press would.
#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// A screen reader on this desktop (Orca) speaks through speech-dispatcher and speaks whatever
// it is handed to its end, queued one after the other; only a key press cuts it short. A move
// arriving behind a long answer would be heard only once the answer had been spoken: this asks
// speech-dispatcher, over its local socket, to drop what it is saying and what is queued, as
// the screen reader itself does at a key press, before the move is presented.
class SpeechStop final : public QObject
{
    Q_OBJECT

public:
    explicit SpeechStop(QObject* parent = nullptr);

    // Stops the speech, then calls done: once speech-dispatcher says it has, at once where
    // none runs, and after ReplyMs at the latest.
    void stopThen(std::function<void()> done);
    static constexpr int ReplyMs = 200;

    // speech-dispatcher's socket, as its clients find it: SPEECHD_ADDRESS
    // ("unix_socket:/path"), else the user's runtime folder. Empty for an address elsewhere
    // (a TCP one), which is not cut.
    static QString socketPath();

private:
    void send();
    void readReplies();
    void finish();

    QLocalSocket m_socket;
    QTimer m_bound;
    QByteArray m_pending; // a reply line not yet whole
    std::vector<std::function<void()>> m_waiting;
    bool m_named = false;
    // Replies to skip before the one to a stop: the client name's.
    int m_replyToSkip = 0;
};
