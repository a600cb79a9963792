// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of bench_startup: an empty Qt Widgets window of the client's size and place,
// built the same way, painted in the board's yellow so that its first frame can be seen.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class Empty final : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(255, 255, 191));
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Empty window;
    window.setWindowTitle(QStringLiteral("Dravelin"));
    window.move(-4, -4);
    window.resize(1024, 715);
    window.show();
    return QApplication::exec();
}
