// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of the client while a server sends 100 MB without a line end, against its idle size
// measured in the same run; and how long the flood takes to pass through.
#include "connection/wsocket/wsocket.h"
#include "defs/wire.h"
#include "loopbackpeer.h"
#include "window/clientform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr qsizetype FloodBytes = 100 * 1024 * 1024;

// Resident set size in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    LoopbackPeer peer;
    TClientForm form;
    form.PortEdit->setText(QString::number(peer.port()));
    form.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    form.show();
    form.AddLogLine(QStringLiteral("warm-up"));
    QCoreApplication::processEvents();
    const long idle = residentKiB();

    std::atomic<bool> done = false;
    std::thread flood([&] {
        if (!peer.accept(10000))
            return;
        const QByteArray chunk(1024 * 1024, 'x');
        for (qsizetype sent = 0; sent < FloodBytes; sent += chunk.size())
            peer.send(chunk);
        peer.send(QByteArray(LineEnd) + "end" + LineEnd);
        done = true;
        while (!peer.clientHasClosed())
            ::usleep(10 * 1000);
    });

    QElapsedTimer timer;
    timer.start();
    form.SendButton->click();
    long peak = idle;
    while (!done || !form.DisplayMemo->toPlainText().contains(QStringLiteral("end"))) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peak = std::max(peak, residentKiB());
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long after = residentKiB();
    form.CliSocket->Close();
    flood.join();

    std::printf("flood: %lld MB without a line end, then one line\n",
                static_cast<long long>(FloodBytes / (1024 * 1024)));
    std::printf("resident idle: %ld KiB, peak during flood: %ld KiB, after: %ld KiB\n", idle, peak,
                after);
    std::printf("growth peak / idle: %.3f (%+ld KiB)\n", double(peak) / double(idle), peak - idle);
    std::printf("throughput: %.0f MB/s\n", FloodBytes / (1024.0 * 1024.0) / seconds);
    return 0;
}
