// SPDX-License-Identifier: GPL-3.0-or-later
// Dravelin: a desktop client for draughts game servers.
#include "window/clientform.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    // The program takes no command line, and Qt's own options (-qwindowtitle, -reverse, ...)
    // would change its window: Qt gets the program's name alone. The platform still follows
    // QT_QPA_PLATFORM.
    char fallbackName[] = "dravelin";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    QApplication application(qtArgc, qtArgv);
    // The desktop entry's id, so that a desktop shell shows its name and icon for the window.
    QGuiApplication::setDesktopFileName(u"org.dravelin.Dravelin"_s);
    TClientForm ClientForm;
    ClientForm.show();
    // The icon's images are decoded when it is set: that can wait until after the first frame.
    QTimer::singleShot(0, &ClientForm, [] {
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            icon.addFile(u":/icons/%1.png"_s.arg(size), QSize(size, size));
        QApplication::setWindowIcon(icon);
    });
    return QApplication::exec();
}
