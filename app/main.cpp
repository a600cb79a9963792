// SPDX-License-Identifier: GPL-3.0-or-later
// Dravelin: a desktop client for draughts game servers.
#include "window/clientform.h"

#include <QApplication>
#include <QIcon>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The desktop entry's id, so that a desktop shell shows its name and icon for the window.
    QGuiApplication::setDesktopFileName(u"org.dravelin.Dravelin"_s);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(u":/icons/%1.png"_s.arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    TClientForm ClientForm;
    ClientForm.show();
    return QApplication::exec();
}
