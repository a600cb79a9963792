// SPDX-License-Identifier: GPL-3.0-or-later
#include "paneaccessible.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char PaneProperty[] = "dravelinAccessiblePane";

QAccessibleInterface* paneFactory(const QString&, QObject* object)
{
    if (object->isWidgetType() && object->property(PaneProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    return nullptr;
}

} // namespace

void installPaneAccessibility(QWidget* panel)
{
    static const bool installed = [] {
        QAccessible::installFactory(paneFactory);
        return true;
    }();
    Q_UNUSED(installed);
    panel->setProperty(PaneProperty, true);
    // An interface Qt made before the property was set would keep the frame's role.
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(panel);
        existing != nullptr && existing->role() != QAccessible::Pane)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}
