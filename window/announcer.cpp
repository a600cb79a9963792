// SPDX-License-Identifier: GPL-3.0-or-later
#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QVariant>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr char NotificationProperty[] = "dravelinNotification";

QAccessibleInterface* notificationFactory(const QString&, QObject* object)
{
    if (object->isWidgetType() && object->property(NotificationProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

// At most size characters of the text, ending at the end of a word: a move cut in two ("23-"
// for 23-28) names another square. Empty where no word ends in them, unless hard, when the text
// is cut where it must be.
QString cutAtWord(const QString& text, qsizetype size, bool hard)
{
    if (text.size() <= size)
        return text;
    static const QRegularExpression moveNumber(u"(^| )\\d+\\.$"_s);
    const qsizetype space = text.lastIndexOf(u' ', size);
    if (space <= 0)
        return hard ? text.left(size) : QString();
    // A listing's move number is not read without its move.
    QString head = text.left(space);
    if (const QRegularExpressionMatch number = moveNumber.match(head); number.hasMatch())
        head.truncate(number.capturedStart());
    return head;
}

} // namespace

Announcer::Announcer(QWidget* window) : QObject(window), m_window(window)
{
    static const bool installed = [] {
        QAccessible::installFactory(notificationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    m_collect.setSingleShot(true);
    m_collect.callOnTimeout(this, &Announcer::present);
}

bool Announcer::isListening()
{
    return s_listener != nullptr || QAccessible::isActive();
}

void Announcer::sayLast(const QString& text)
{
    say(text, LineKind::Game);
    if (isListening())
        m_final = true;
}

void Announcer::say(const QString& text, LineKind kind)
{
    if (!isListening())
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (!m_watchingKeys) {
        // A screen reader stops speaking at every key press: from then on, nothing need wait
        // for what it was saying.
        QCoreApplication::instance()->installEventFilter(this);
        m_watchingKeys = true;
    }
    switch (kind) {
    case LineKind::Game:
        // The newest: a server sending move after move must not make an announcement longer
        // than the cut, nor keep them all.
        if (m_events.isEmpty())
            m_gameHeldUntil = QDeadlineTimer(KeyEchoMs);
        m_events.append(trimmed.left(MaxChars));
        if (m_events.size() > MaxEventLines) {
            m_events.removeFirst();
            ++m_skipped;
        }
        break;
    case LineKind::Chat:
        m_chat.append(trimmed.left(MaxChars));
        if (m_chat.size() > MaxChatLines) {
            m_chat.removeFirst();
            ++m_skippedChat;
        }
        break;
    case LineKind::Text: {
        // A listing wrapped over several lines (the moves of a game: the server indents the
        // lines that continue one) is one sentence, and ends with what is newest: where it does
        // not fit, its last line is read after what is left out of its middle.
        const bool continuation = text.front().isSpace() && (!m_lines.isEmpty() || m_skipped > 0);
        const QString head = m_lines.size() >= MaxLines || m_chars >= MaxChars
                                 ? QString()
                                 : cutAtWord(trimmed, MaxChars - m_chars, m_lines.isEmpty());
        if (!head.isEmpty()) {
            if (continuation)
                m_lines.last() += u' ' + head;
            else
                m_lines.append(head);
            m_chars += head.size() + 1;
        }
        if (head.size() == trimmed.size())
            break;
        // Once something is left out, nothing after it is read but a listing's last line: what
        // is read stays in order.
        m_chars = MaxChars;
        if (head.isEmpty() && continuation) {
            if (!m_tail.isEmpty())
                ++m_skipped;
            m_tail = trimmed.left(MaxChars);
        } else {
            ++m_skipped;
        }
        break;
    }
    }
    // The game is heard at once; the rest waits while a long announcement is being spoken.
    if (kind == LineKind::Game)
        schedule(CollectMs);
    else if (kind == LineKind::Chat)
        schedule(std::max<qint64>(CollectMs, chatWait()));
    else
        schedule(std::max<qint64>(CollectMs, m_quietUntil.remainingTime()));
}

qint64 Announcer::chatWait() const
{
    return std::max(m_quietUntil.remainingTime(), m_chatQuietUntil.remainingTime());
}

void Announcer::answerExpected()
{
    if (!isListening())
        return;
    if (m_chatQuietUntil.remainingTime() < AnswerWaitMs)
        m_chatQuietUntil = QDeadlineTimer(AnswerWaitMs);
}

void Announcer::schedule(qint64 ms)
{
    if (!m_collect.isActive() || m_collect.remainingTime() > ms)
        m_collect.start(int(ms));
}

void Announcer::speechStopped()
{
    m_quietUntil = QDeadlineTimer();
    if (m_collect.isActive() && m_collect.remainingTime() > CollectMs)
        m_collect.start(CollectMs);
}

bool Announcer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        m_keyEchoUntil = QDeadlineTimer(KeyEchoMs);
        if (!m_quietUntil.hasExpired())
            speechStopped();
    }
    return QObject::eventFilter(watched, event);
}

void Announcer::flush()
{
    if (m_collect.isActive()) {
        m_collect.stop();
        present();
    }
}

QWidget* Announcer::nextChild()
{
    QWidget*& child = m_children[m_next];
    m_next = (m_next + 1) % m_children.size();
    if (child == nullptr) {
        child = new QWidget(m_window);
        child->setObjectName(u"Announcement"_s);
        child->setProperty(NotificationProperty, true);
        // Qt may have made a plain widget's interface before the property was set.
        if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(child);
            existing != nullptr && existing->role() != QAccessible::Notification)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        child->setFocusPolicy(Qt::NoFocus);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        child->setGeometry(0, 0, 0, 0);
    }
    child->hide();
    return child;
}

QString Announcer::takeText(bool withChat)
{
    // The opponent's move before the confirmation of one's own that came just before it.
    std::stable_partition(m_events.begin(), m_events.end(),
                          [](const QString& line) { return !confirmsOwnMove(line); });
    // Lines said one after the other are sentences: one that has no stop of its own gets one
    // before the next, so that a screen reader pauses between them.
    QStringList parts = m_events + m_lines + (withChat ? m_chat : QStringList());
    if (m_skipped > 0)
        parts.append(m_skipped == 1 ? u"1 more line not read."_s
                                    : u"%1 more lines not read."_s.arg(m_skipped));
    if (!m_tail.isEmpty())
        parts.append(std::exchange(m_tail, QString()));
    if (withChat && m_skippedChat > 0)
        parts.append(m_skippedChat == 1 ? u"1 chat line not read."_s
                                        : u"%1 chat lines not read."_s.arg(m_skippedChat));
    QString text;
    for (const QString& part : parts) {
        if (!text.isEmpty()) {
            const QChar last = text.back();
            text += last == u'.' || last == u'!' || last == u'?' || last == u':' ? u" "_s : u". "_s;
        }
        text += part;
    }
    const qint64 speakingMs = qint64(text.size()) * 1000 / CharsPerSecond;
    const QDeadlineTimer spoken(speakingMs);
    // Until an announcement of text has been spoken (or the listener stops it), only the
    // game's lines are presented: a stream of lines makes a few announcements, not one every
    // collecting time, which a busy screen reader would fall behind with. Talk waits until what
    // read talk has been spoken.
    if (!m_lines.isEmpty() || m_skipped > 0)
        m_quietUntil = spoken;
    const bool talkToo = withChat && (!m_chat.isEmpty() || m_skippedChat > 0);
    m_gameSpokenUntil = m_lines.isEmpty() && m_skipped == 0 && !talkToo ? QDeadlineTimer(speakingMs)
                                                                        : QDeadlineTimer();
    if (talkToo) {
        m_chatQuietUntil = spoken;
        m_chat.clear();
        m_skippedChat = 0;
    }
    m_stopped = false;
    m_final = false;
    m_events.clear();
    m_lines.clear();
    m_chars = 0;
    m_skipped = 0;
    return text;
}

void Announcer::present()
{
    const bool withChat = chatWait() <= 0;
    if (m_events.isEmpty() && m_lines.isEmpty() && (!withChat || m_chat.isEmpty())) {
        if (!m_chat.isEmpty())
            schedule(chatWait());
        return;
    }
    if (m_stopping)
        return; // presented once the speech has stopped
    if (!m_events.isEmpty() && !m_stopped && !m_keyEchoUntil.hasExpired() &&
        !m_gameHeldUntil.hasExpired()) {
        // The screen reader may not yet have begun what the listener's last key makes it say
        // (Enter: the command line read back), later the busier it is: stopped too soon, that
        // would be said before the game. Keys pressed on and on hold the game no longer.
        schedule(std::min(m_keyEchoUntil.remainingTime(), m_gameHeldUntil.remainingTime()));
        return;
    }
    if (!m_events.isEmpty() && (m_gameSpokenUntil.hasExpired() || m_final) && !m_stopped) {
        // The game is not to wait behind what is still being said of older, lesser text.
        m_stopping = true;
        m_speechStop.stopThen([this] {
            m_stopping = false;
            m_stopped = true;
            present();
        });
        return;
    }
    const QString text = takeText(withChat);
    if (!m_chat.isEmpty())
        schedule(std::max<qint64>(CollectMs, chatWait()));

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt's own announcement, which the accessibility bridge hands to the screen reader.
    QAccessibleAnnouncementEvent event(m_window, text);
    if (s_listener != nullptr)
        s_listener(&event);
    else
        QAccessible::updateAccessibility(&event);
#else
    QWidget* child = nextChild();
    child->setAccessibleName(text);
    // Being shown is what a screen reader speaks a notification for.
    child->show();
    if (s_listener != nullptr) {
        QAccessibleEvent event(child, QAccessible::ObjectShow);
        s_listener(&event);
    }
#endif
    Q_EMIT announced(text);
}
