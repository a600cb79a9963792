// SPDX-License-Identifier: GPL-3.0-or-later
#include "servertext.h"

QString serverLineText(QByteArrayView bytes)
{
    QString text = QString::fromLatin1(bytes);
    for (QChar& c : text) {
        if (c == u'\r')
            c = QChar(0x240D);
        else if (c == u'\n')
            c = QChar(0x240A);
    }
    return text;
}
