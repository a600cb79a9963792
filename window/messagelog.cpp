// SPDX-License-Identifier: GPL-3.0-or-later
#include "messagelog.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int FrameMs = 16; // one frame at 60 Hz

} // namespace

MessageLog::MessageLog(QPlainTextEdit* edit) : m_edit(edit)
{
    m_frame.setSingleShot(true);
    m_frame.callOnTimeout(edit, [this] { flush(); });
}

void MessageLog::append(const QString& line)
{
    m_pending.append(line);
    // Outside a batch the line goes in now, behind any still waiting for their frame.
    if (m_batchDepth == 0)
        flush();
}

void MessageLog::endBatch(Apply when)
{
    if (m_batchDepth == 0 || --m_batchDepth > 0 || m_pending.isEmpty())
        return;
    if (when == Apply::Now)
        flush();
    else if (!m_frame.isActive())
        m_frame.start(when == Apply::Coalesced ? CoalesceMs : FrameMs);
}

void MessageLog::flush()
{
    m_frame.stop();
    if (!m_pending.isEmpty())
        apply(std::exchange(m_pending, {}));
}

int MessageLog::lineCount() const
{
    const QTextDocument* document = m_edit->document();
    const int blocks = document->blockCount();
    return document->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

// One append, as the document sees it in blocks (the texts between line breaks): when the last
// block is empty (an empty log, or one that ends with a line break) the line fills it and a
// line break follows; otherwise a line break and the line follow the last block. Either way
// only the last block changes or blocks are added, and trimming removes the first 50 blocks.
//
// So the lines of a batch are replayed on a model: the blocks of the document that stay as
// they are (all but an empty last one), of which the first `dropped` go, followed by `fresh`
// blocks. Then the document is changed once: the dropped blocks are removed from its front and
// everything after its last kept block is replaced by the fresh blocks. Lines that the
// trimming drops within the batch never reach the document.
void MessageLog::apply(const QStringList& lines)
{
    QTextDocument* document = m_edit->document();
    const int blocks = document->blockCount();
    const bool lastEmpty = document->lastBlock().length() <= 1;
    const int fixed = lastEmpty ? blocks - 1 : blocks; // blocks no append can change
    int dropped = 0;
    QStringList fresh;
    if (lastEmpty)
        fresh.append(QString());

    for (const QString& line : lines) {
        const int total = fixed - dropped + int(fresh.size());
        const bool endsEmpty = fresh.isEmpty() ? false : fresh.constLast().isEmpty();
        if (total - (endsEmpty ? 1 : 0) > MaxLines) {
            const int fromDocument = std::min(DroppedLines, fixed - dropped);
            dropped += fromDocument;
            fresh.remove(0, DroppedLines - fromDocument);
        }
        if (!fresh.isEmpty() && fresh.constLast().isEmpty()) {
            fresh.last() = line;
            fresh.append(QString());
        } else {
            fresh.append(line);
        }
    }

    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (dropped < fixed) {
        if (dropped > 0) {
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, dropped);
            cursor.removeSelectedText();
        }
        // The fresh blocks replace everything after the last kept block: an empty last block
        // is where they begin, so nothing is removed and put back (a screen reader is told
        // of every change, and of a replacement twice).
        cursor.movePosition(QTextCursor::End);
        if (!fresh.isEmpty())
            cursor.insertText(lastEmpty ? fresh.join(u'\n') : u'\n' + fresh.join(u'\n'));
    } else {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.insertText(fresh.join(u'\n'));
    }
    cursor.endEditBlock();
    showNewest();
}

void MessageLog::showNewest()
{
    // The caret ends behind the inserted text, at the end, and the newest line comes into view.
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
}
