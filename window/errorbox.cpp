// SPDX-License-Identifier: GPL-3.0-or-later
#include "errorbox.h"

#include "apptitle.h"

#include <QMessageBox>

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void showErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(message),
                    QMessageBox::Ok, parent);
    // Host names and server text can hold "<": never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
