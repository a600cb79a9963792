// SPDX-License-Identifier: GPL-3.0-or-later
// From process start to the first frame on screen, and the peak memory by then, of the client
// against an empty Qt Widgets window of the same size built the same way, and against that
// window drawing one line of text, taking turns. Run under an X server (bench/run.sh uses Xvfb):
// the first frame is seen by reading back a pixel of the board's yellow background.
#include "benchutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace {

// Start-up times vary by a few milliseconds from run to run: enough rounds for steady medians.
constexpr int Rounds = 15;
// A pixel of the board's yellow background: client (745, 108), the window 4 pixels off screen.
constexpr QPoint Probe(741, 104);
const QRgb Yellow = qRgb(255, 255, 191);

QRgb probe()
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, Probe.x(), Probe.y(), 1, 1)
        .toImage()
        .pixel(0, 0);
}

struct Start
{
    double ms = -1;
    double peakKiB = -1;
};

Start measure(const QString& program, const QStringList& arguments = {})
{
    Start start;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer elapsed;
    elapsed.start();
    child.start(program, arguments);
    if (!child.waitForStarted(10000))
        return start;
    while (elapsed.elapsed() < 20000) {
        // A short pause between looks leaves the processor to the program starting.
        QThread::usleep(300);
        if (probe() == Yellow) {
            start.ms = elapsed.nsecsElapsed() / 1e6;
            start.peakKiB = double(bench::statusKiB("VmHWM", long(child.processId())));
            break;
        }
    }
    child.kill();
    child.waitForFinished(10000);
    // The next run starts from a screen without the window.
    QElapsedTimer gone;
    gone.start();
    while (probe() == Yellow && gone.elapsed() < 10000)
        QCoreApplication::processEvents();
    return start;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString client = dir + QStringLiteral("/../dravelin");
    const QString empty = dir + QStringLiteral("/emptywindow");
    if (probe() == Yellow) {
        std::fprintf(stderr, "the screen already shows the probe's colour\n");
        return 1;
    }
    measure(empty); // warms the file cache for both
    measure(client);

    std::vector<double> clientMs, emptyMs, textMs, clientKiB, emptyKiB;
    for (int round = 1; round <= Rounds; ++round) {
        const Start c = measure(client);
        const Start e = measure(empty);
        const Start t = measure(empty, {QStringLiteral("text")});
        clientMs.push_back(c.ms);
        emptyMs.push_back(e.ms);
        textMs.push_back(t.ms);
        clientKiB.push_back(c.peakKiB);
        emptyKiB.push_back(e.peakKiB);
        std::printf("round %d: client %.1f ms, %.0f KiB; empty window %.1f ms, %.0f KiB; with a "
                    "line of text %.1f ms\n",
                    round, c.ms, c.peakKiB, e.ms, e.peakKiB, t.ms);
        std::fflush(stdout);
    }
    bench::row("start to first frame, ms", bench::summarize(clientMs), "empty window",
               bench::summarize(emptyMs), "%.1f");
    bench::row("start to first frame, ms", bench::summarize(clientMs),
               "empty window with a line of text", bench::summarize(textMs), "%.1f");
    // What any window pays for drawing text at all (Qt's font database reads the system's font
    // configuration, the first font is opened and its glyphs drawn): the floor for a client
    // whose first frame shows text, against the empty window.
    bench::row("first frame of the window with a line of text, ms", bench::summarize(textMs),
               "empty window", bench::summarize(emptyMs), "%.1f");
    bench::row("peak RSS at first frame, KiB", bench::summarize(clientKiB), "empty window",
               bench::summarize(emptyKiB));
    return 0;
}
