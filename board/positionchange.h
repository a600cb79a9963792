// SPDX-License-Identifier: GPL-3.0-or-later
// What a change of position tells a listener that the server's own lines do not: pieces taken,
// a man crowned, or a position that is no single move away.
#pragma once

#include <QByteArrayView>
#include <QString>

// Both positions are strings of 50 square codes. Empty when a move explains the change alone or
// nothing changed.
QString describePositionChange(QByteArrayView before, QByteArrayView after);
