// SPDX-License-Identifier: GPL-3.0-or-later
// Speaks short texts through a screen reader without changing what the window shows.
#pragma once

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
// announcement event does it). While no assistive
// technology listens, saying something costs one test and nothing is kept.
class Announcer final : public QObject
{
    Q_OBJECT

public:
    // Texts said within this time of the first one are spoken together.
    static constexpr int CollectMs = 150;
    // An announcement is cut to about this much; the rest is only counted.
    static constexpr int MaxLines = 8;
    static constexpr qsizetype MaxChars = 320;
    // How fast a screen reader speaks at its usual rate, to keep a flood from queueing speech.
    static constexpr int CharsPerSecond = 15;
    // A screen reader reads an announcement's text when it gets round to the event, which may
    // be a second or two later while it is busy: each of the latest announcements keeps a
    // child of its own, so that none is overwritten before it has been read.
    static constexpr int Children = 16;

    explicit Announcer(QWidget* window);

    void say(const QString& text);
    // Presents what waits now instead of at the end of its collecting time.
    void flush();

    // Whether assistive technology listens, or a listener set here (tests, whose platform
    // has no accessibility bus) takes the announcements' accessibility events. Not owned.
    static bool isListening();
    using Listener = void (*)(QAccessibleEvent* event);
    static void setListener(Listener listener) { s_listener = listener; }

Q_SIGNALS:
    void announced(const QString& text);

private:
    void present();
    QWidget* nextChild();

    QWidget* m_window;
    QStringList m_lines;
    qsizetype m_chars = 0;
    qint64 m_skipped = 0;
    QTimer m_collect;
    // After a cut announcement nothing new is presented before it has been spoken.
    QDeadlineTimer m_quietUntil;
    std::array<QWidget*, Children> m_children{};
    std::size_t m_next = 0;
    static inline Listener s_listener = nullptr;
};
