// SPDX-License-Identifier: GPL-3.0-or-later
#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

using namespace Qt::StringLiterals;

namespace {

class NotificationAccessible final : public QAccessibleWidget
{
public:
    explicit NotificationAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Notification)
    {}
};

QAccessibleInterface* notificationFactory(const QString&, QObject* object)
{
    if (auto* announcer = qobject_cast<Announcer*>(object))
        return new NotificationAccessible(announcer);
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(notificationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt may have made a plain widget's interface while the base class was built.
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(this);
        existing != nullptr && existing->role() != QAccessible::Notification)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));

    setObjectName(u"Announcer"_s);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide(); // stays hidden when the window is shown: it is shown only to announce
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

    setAccessibleName(text);
    // Being shown is what a screen reader speaks a notification for.
    hide();
    show();
    if (s_listener != nullptr) {
        QAccessibleEvent event(this, QAccessible::ObjectShow);
        s_listener(&event);
    }
    Q_EMIT announced(text);
}
