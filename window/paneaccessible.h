// SPDX-License-Identifier: GPL-3.0-or-later
// Gives a panel of controls the accessible role of a pane.
#pragma once

class QWidget;

// Qt presents a plain frame as a "frame", which screen readers take for a window of its own:
// one they find inactive, so they drop the focus changes of every control inside it. As a
// pane, the controls on it are announced by name and role.
void installPaneAccessibility(QWidget* panel);
