// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of the client while a server sends 100 MB without a line end, against its idle size
// measured in the same run; and how long the flood takes to pass through.
#include "benchutil.h"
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

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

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

struct FloodResult
{
    long idle = 0, peak = 0, after = 0;
    double megabytesPerSecond = 0;
};

FloodResult floodOnce()
{
    LoopbackPeer peer;
    TClientForm form;
    form.PortEdit->setText(QString::number(peer.port()));
    form.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    form.show();
    form.AddLogLine(QStringLiteral("warm-up"));
    QCoreApplication::processEvents();
    FloodResult result;
    result.idle = residentKiB();

    std::atomic<bool> done = false;
    std::thread flood([&] {
        if (!peer.accept(10000))
            return;
        const QByteArray chunk(1024 * 1024, 'x');
        for (qsizetype sent = 0; sent < FloodBytes; sent += chunk.size())
            peer.send(chunk);
        peer.send(QByteArray(LineEnd) + "end" + LineEnd);
        done = true;
        peer.waitClientClosed(120000);
    });

    QElapsedTimer timer;
    timer.start();
    form.SendButton->click();
    result.peak = result.idle;
    while (!done || !form.DisplayMemo->toPlainText().contains(QStringLiteral("end"))) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        result.peak = std::max(result.peak, residentKiB());
    }
    result.megabytesPerSecond = FloodBytes / (1024.0 * 1024.0) / (timer.nsecsElapsed() / 1e9);
    result.after = residentKiB();
    form.CliSocket->Close();
    flood.join();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    std::vector<double> idle, peak, after;
    for (int round = 1; round <= 5; ++round) {
        const FloodResult r = floodOnce();
        idle.push_back(double(r.idle));
        peak.push_back(double(r.peak));
        after.push_back(double(r.after));
        std::printf("round %d: %lld MB without a line end at %.0f MB/s; resident idle %ld KiB, "
                    "peak %ld KiB, after %ld KiB\n",
                    round, static_cast<long long>(FloodBytes / (1024 * 1024)), r.megabytesPerSecond,
                    r.idle, r.peak, r.after);
        std::fflush(stdout);
    }
    bench::row("RSS at peak of a 100 MB line, KiB", bench::summarize(peak), "idle",
               bench::summarize(idle));
    bench::row("RSS after a 100 MB line, KiB", bench::summarize(after), "idle",
               bench::summarize(idle));
    return 0;
}
