// SPDX-License-Identifier: GPL-3.0-or-later
// The message log's lines, as the tests read them.
#pragma once

#include "window/clientform.h"

#include <QPlainTextEdit>
#include <QStringList>

// A final line break ends the last line rather than starting an empty one.
inline QStringList logLines(const TClientForm& form)
{
    QString text = form.DisplayMemo->toPlainText();
    if (text.isEmpty())
        return {};
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}
