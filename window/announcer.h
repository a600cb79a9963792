// SPDX-License-Identifier: GPL-3.0-or-later
// Speaks short texts through a screen reader without changing what the window shows.
#pragma once

#include <QDeadlineTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QAccessibleEvent;

// A hidden child of no size whose accessible role is a notification. Texts said close together
// are collected and presented as one announcement: the child takes the text as its name and is
// shown, which screen readers speak whatever has the focus. While no assistive technology
// listens, saying something costs one test and nothing is kept.
class Announcer final : public QWidget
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

    explicit Announcer(QWidget* parent);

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

    QStringList m_lines;
    qsizetype m_chars = 0;
    qint64 m_skipped = 0;
    QTimer m_collect;
    // After a cut announcement nothing new is presented before it has been spoken.
    QDeadlineTimer m_quietUntil;
    static inline Listener s_listener = nullptr;
};
