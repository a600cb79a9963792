// SPDX-License-Identifier: GPL-3.0-or-later
// The application's error box.
#pragma once

#include <QString>

class QWidget;

// The message as the box shows it: a "." is added when the text does not end in a character
// at or below "." itself (so "...", "!", ")" and a blank get none).
QString errorBoxText(const QString& message);

// Shows the message modally, as plain text, with a stop icon, one OK button and the
// application title as caption. Events, socket events included, go on being processed.
void showErrorBox(QWidget* parent, const QString& message);
