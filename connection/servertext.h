// SPDX-License-Identifier: GPL-3.0-or-later
// Received bytes as text for the log.
#pragma once

#include <QByteArrayView>
#include <QString>

// One character per byte. A CR or LF inside a line would start a new line in the log, so it
// is shown as its control picture (U+240D, U+240A) instead: one received line stays one line.
QString serverLineText(QByteArrayView bytes);
