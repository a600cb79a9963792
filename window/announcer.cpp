// SPDX-License-Identifier: GPL-3.0-or-later
#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr char NotificationProperty[] = "dravelinNotification";

QAccessibleInterface* notificationFactory(const QString&, QObject* object)
{
    if (object->isWidgetType() && object->property(NotificationProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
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

void Announcer::say(const QString& text)
{
    if (!isListening())
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (m_lines.size() >= MaxLines || m_chars >= MaxChars) {
        ++m_skipped;
    } else {
        const QString line =
            trimmed.size() > MaxChars - m_chars ? trimmed.left(MaxChars - m_chars) : trimmed;
        m_lines.append(line);
        m_chars += line.size() + 1;
    }
    if (!m_collect.isActive())
        m_collect.start(std::max<qint64>(CollectMs, m_quietUntil.remainingTime()));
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

void Announcer::present()
{
    if (m_lines.isEmpty())
        return;
    QString text = m_lines.join(u' ');
    if (m_skipped > 0) {
        text += m_skipped == 1 ? u" 1 more line not read."_s
                               : u" %1 more lines not read."_s.arg(m_skipped);
        m_quietUntil = QDeadlineTimer(qint64(text.size()) * 1000 / CharsPerSecond);
    }
    m_lines.clear();
    m_chars = 0;
    m_skipped = 0;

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
