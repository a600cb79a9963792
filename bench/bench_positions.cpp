// SPDX-License-Identifier: GPL-3.0-or-later
// POSITION messages per second from a loopback server, against plain 58-character log lines in
// the same run, alternating five rounds: positions in which every square changes, and positions
// in which two squares change (a man moving back and forth). After each flood the board's
// pixels must equal those of a board painted whole in the last position.
#include "benchutil.h"
#include "board/boardview.h"
#include "connection/wsocket/wsocket.h"
#include "defs/wire.h"
#include "floodserver.h"
#include "window/clientform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <thread>

namespace {

constexpr int Rounds = 5;
constexpr int Lines = 200'000;

// Lines per second until the marker line shows in the log; the board must then look as a
// board painted whole in `last`.
double flood(const QByteArray& bytes, const QByteArray& last, bool* pixelsRight)
{
    FloodServer server(bytes + "done" + LineEnd);
    TClientForm form;
    form.SendEdit->setText(QStringLiteral("FLOOD"));
    form.PortEdit->setText(QString::number(server.port()));
    form.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    form.show();
    QCoreApplication::processEvents();
    QTextDocument* document = form.DisplayMemo->document();
    QElapsedTimer elapsed;
    elapsed.start();
    form.SendButton->click();
    while (document->lastBlock().previous().text() != QStringLiteral("done") &&
           elapsed.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double rate = Lines / (elapsed.nsecsElapsed() / 1e9);

    if (!last.isEmpty()) {
        form.Board->flushChanges();
        QCoreApplication::processEvents();
        TClientForm whole;
        whole.ShowPosition(last);
        *pixelsRight = form.Board->grab().toImage() == whole.Board->grab().toImage() &&
                       form.boardState() == last;
    }
    form.CliSocket->Close();
    return rate;
}

QByteArray messages(const QList<QByteArray>& positions)
{
    QByteArray all;
    for (int i = 0; i < Lines; ++i)
        all += PositionKeyword + positions.at(i % positions.size()) + LineEnd;
    return all;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);

    // Every square changes between these two.
    const QByteArray start(StartingPosition);
    QByteArray other = start;
    for (char& code : other)
        code = code == BlackMan ? WhiteKing : code == WhiteMan ? BlackKing : WhiteMan;
    // Two squares change: 32-28 and back.
    QByteArray moved = start;
    moved[31] = EmptySquare;
    moved[27] = WhiteMan;

    const QByteArray full = messages({start, other});
    const QByteArray two = messages({start, moved});
    QByteArray plain;
    for (int i = 0; i < Lines; ++i)
        plain += QByteArray("Plain line of the log, as long as a POSITION message: ")
                     .leftJustified(50, '.') +
                 QByteArray::number(i % 100000000).rightJustified(8, '0') + LineEnd;

    std::vector<double> fullRates, twoRates, plainRates;
    bool allRight = true;
    for (int round = 1; round <= Rounds; ++round) {
        bool right = false;
        fullRates.push_back(flood(full, (Lines - 1) % 2 ? other : start, &right));
        allRight = allRight && right;
        twoRates.push_back(flood(two, (Lines - 1) % 2 ? moved : start, &right));
        allRight = allRight && right;
        plainRates.push_back(flood(plain, QByteArray(), &right));
        std::printf("round %d: every square %.0f lines/s, two squares %.0f, plain lines %.0f\n",
                    round, fullRates.back(), twoRates.back(), plainRates.back());
        std::fflush(stdout);
    }
    std::printf("final board pixels equal a whole paint of the last position: %s\n",
                allRight ? "yes" : "NO");
    bench::row("POSITION, every square changes, lines/s", bench::summarize(fullRates),
               "plain 58-character lines", bench::summarize(plainRates));
    bench::row("POSITION, two squares change, lines/s", bench::summarize(twoRates),
               "plain 58-character lines", bench::summarize(plainRates));
    return allRight ? 0 : 1;
}
