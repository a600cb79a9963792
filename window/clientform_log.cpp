// SPDX-License-Identifier: GPL-3.0-or-later
#include "clientform.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int MaxLogLines = 200; // more than this: the oldest are dropped
constexpr int DroppedLogLines = 50;

// Lines in the log; an empty last line (after a final line break) does not count.
int logLineCount(const QTextDocument* document)
{
    const int blocks = document->blockCount();
    return document->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

} // namespace

void TClientForm::AddLogLine(const QString& text)
{
    flushLog(); // lines queued before this one come first
    QTextDocument* document = DisplayMemo->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();

    if (logLineCount(document) > MaxLogLines) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, DroppedLogLines);
        cursor.removeSelectedText();
    }

    cursor.movePosition(QTextCursor::End);
    if (document->lastBlock().length() <= 1) // empty, or ends with a line break
        cursor.insertText(text + u'\n');
    else // the user left a line without a line break
        cursor.insertText(u'\n' + text);

    cursor.endEditBlock();
    DisplayMemo->setTextCursor(cursor);
    DisplayMemo->ensureCursorVisible();
}

void TClientForm::queueLogLine(const QString& text)
{
    m_pendingLog.append(text);
}

// Applies the queued lines as AddLogLine would one by one, in one edit: a flood of lines costs
// one document change per read rather than one per line, and lines that the trimming would
// drop again within the batch never reach the document.
void TClientForm::flushLog()
{
    m_deferLog = false;
    if (m_pendingLog.isEmpty())
        return;
    const QStringList lines = std::exchange(m_pendingLog, {});

    QTextDocument* document = DisplayMemo->document();
    const int existing = logLineCount(document);
    // Appending never changes whether the log ends with a line break.
    const bool terminated = document->lastBlock().length() <= 1;

    // Replay the trimming on the line counts alone: lines 0 .. existing-1 are in the
    // document, the queued ones follow; `dropped` of the oldest are gone at the end.
    int total = existing;
    int dropped = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (total - dropped > MaxLogLines)
            dropped += DroppedLogLines;
        ++total;
    }
    const int droppedFromDocument = std::min(dropped, existing);
    const qsizetype firstKept = std::max(0, dropped - existing);

    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (droppedFromDocument == existing) {
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else if (droppedFromDocument > 0) {
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, droppedFromDocument);
        cursor.removeSelectedText();
    }

    QString text = lines.sliced(firstKept).join(u'\n');
    if (terminated)
        text += u'\n';
    else if (!document->isEmpty())
        text.prepend(u'\n');
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    cursor.endEditBlock();
    DisplayMemo->setTextCursor(cursor);
    DisplayMemo->ensureCursorVisible();
}
