// SPDX-License-Identifier: GPL-3.0-or-later
// The client's incoming lines: the framed lines of the input, applied to the log as one batch,
// give exactly the text of line-by-line appends (after a line the user left unterminated, when
// the input says so); and the board ends as the last POSITION line's valid codes say.
#include "connection/servertext.h"
#include "connection/wsocket/lineframer.h"
#include "defs/squarecodes.h"
#include "window/clientform.h"
#include "window/messagelog.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <cstdint>
#include <cstdlib>

namespace {

QApplication* application = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QString typed = data[0] % 2 == 0 ? QString() : QStringLiteral("=");
    LineFramer framer("\r\n", 65536);
    framer.append(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    QStringList lines;
    TClientForm form;
    QByteArray board(StartingPosition);
    while (std::optional<std::string> line = framer.takeLine()) {
        // Lines that reach the window whole, as one read: at most 1023 bytes, no zero byte.
        const QByteArray bytes = QByteArray::fromStdString(*line);
        if (bytes.size() > 1023 || bytes.contains('\0'))
            continue;
        form.HandleServerLine(bytes);
        const QByteArray text = bytes.first(bytes.size() - 2);
        if (text.size() == PositionMessageLength && text.startsWith(PositionKeyword)) {
            // The board keeps every square whose code is no square code.
            for (int i = 0; i < SquareCount; ++i) {
                if (squareLook(text.at(8 + i)))
                    board[i] = text.at(8 + i);
            }
        } else {
            lines.append(serverLineText(text));
        }
    }
    if (form.boardState() != board)
        std::abort();

    QPlainTextEdit oneByOne;
    QPlainTextEdit batched;
    oneByOne.setPlainText(typed);
    batched.setPlainText(typed);
    MessageLog reference(&oneByOne);
    MessageLog log(&batched);
    for (const QString& line : lines)
        reference.append(line);
    {
        const MessageLog::Batch batch(log);
        for (const QString& line : lines)
            log.append(line);
    }
    if (batched.toPlainText() != oneByOne.toPlainText())
        std::abort();
    return 0;
}
