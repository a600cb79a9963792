// SPDX-License-Identifier: GPL-3.0-or-later
// Speaks short texts through a screen reader without changing what the window shows.
#pragma once

#include "window/linekind.h"
#include "window/speechstop.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>

class QAccessibleEvent;
class QWidget;

// Texts said close together are collected and presented as one announcement: a hidden child of
// the window, of no size, whose accessible role is a notification, takes the text as its name
// and is shown, which a screen reader speaks whatever has the focus (from Qt 6.8 on, Qt's own
// announcement event does it). While no assistive technology listens, saying something costs
// one test and nothing is kept.
//
// A screen reader queues notifications and speaks each to its end unless a key stops it, so
// what is presented decides how soon the next thing is heard. The game (a move, a game's end, a
// draw offer, a lost connection) comes first in an announcement and is not held back: whatever
// else is still being spoken is stopped before it (see SpeechStop), once the screen reader has
// begun its echo of the last key, and the listener's own move is said after the opponent's.
// Other text waits while the text before it is still being spoken (a key press, which stops the
// speech, ends the wait), and talk is kept to a few lines at a time. What is left out is
// counted ("3 more lines not read.", "12 chat lines not read.").
class Announcer final : public QObject
{
    Q_OBJECT

public:
    // Texts said within this time of the first one are spoken together.
    static constexpr int CollectMs = 150;
    // An announcement's text is cut to about this much; the rest is only counted.
    static constexpr int MaxLines = 8;
    static constexpr qsizetype MaxChars = 320;
    // Talk read in one announcement: the newest lines; older ones are counted. The same for
    // the game's lines, of which there are seldom more than two at once.
    static constexpr int MaxChatLines = 2;
    static constexpr int MaxEventLines = 4;
    // How fast a screen reader speaks at its usual rate, to keep a flood from queueing speech.
    static constexpr int CharsPerSecond = 15;
    // A screen reader reads an announcement's text when it gets round to the event, which may
    // be a second or two later while it is busy: each of the latest announcements keeps a
    // child of its own, so that none is overwritten before it has been read.
    static constexpr int Children = 16;

    explicit Announcer(QWidget* window);

    void say(const QString& text, LineKind kind = LineKind::Text);
    // The game's last news (the connection is gone): said as the game's lines are, and what
    // is still being said of the game's lines before it is stopped too.
    void sayLast(const QString& text);
    // Presents what waits now instead of at the end of its collecting time.
    void flush();
    // The listener stopped the speech (a screen reader does at every key press): what waits
    // for an announcement to be spoken need wait no longer.
    void speechStopped();
    // A command went out: talk waits a moment for its answer, which it must not hold up.
    void answerExpected();
    static constexpr int AnswerWaitMs = 1000;
    // The game waits this long after a key press for the screen reader's echo of the key to
    // begin, so that stopping the speech cuts it.
    static constexpr int KeyEchoMs = 400;

    // Whether assistive technology listens, or a listener set here (tests, whose platform
    // has no accessibility bus) takes the announcements' accessibility events. Not owned.
    static bool isListening();
    using Listener = void (*)(QAccessibleEvent* event);
    static void setListener(Listener listener) { s_listener = listener; }

Q_SIGNALS:
    void announced(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule(qint64 ms);
    void present();
    QString takeText(bool withChat);
    qint64 chatWait() const;
    QWidget* nextChild();

    QWidget* m_window;
    QStringList m_events; // the game's lines, in the order they came
    QStringList m_lines;  // other text
    qsizetype m_chars = 0;
    qint64 m_skipped = 0;
    QString m_tail;     // the newest line of a wrapped listing that did not fit
    QStringList m_chat; // the newest talk
    qint64 m_skippedChat = 0;
    QTimer m_collect;
    // While an announcement of text is being spoken, text other than the game's waits; while
    // one that read talk is, talk waits.
    QDeadlineTimer m_quietUntil;
    // Talk is read no faster than it is spoken, key presses or not.
    QDeadlineTimer m_chatQuietUntil;
    // A game announcement first stops whatever is being said (older text, talk, the screen
    // reader's own echo of keys), except the game's own lines before it, which are short: until
    // then an announcement of nothing but the game is being spoken.
    QDeadlineTimer m_gameSpokenUntil;
    // The game waits for the echo of a key pressed just before it, but not past this.
    QDeadlineTimer m_keyEchoUntil;
    QDeadlineTimer m_gameHeldUntil;
    SpeechStop m_speechStop;
    bool m_stopping = false; // waiting for the speech to stop
    bool m_stopped = false;  // and it has, for what waits now
    bool m_final = false;    // what waits is the last news: nothing before it is spoken on
    bool m_watchingKeys = false;
    std::array<QWidget*, Children> m_children{};
    std::size_t m_next = 0;
    static inline Listener s_listener = nullptr;
};
