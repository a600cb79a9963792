// Dravelin: a desktop client for draughts game servers.
#include "window/clientform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TClientForm ClientForm;
    ClientForm.show();
    return QApplication::exec();
}
