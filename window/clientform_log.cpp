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
