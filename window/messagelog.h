// SPDX-License-Identifier: GPL-3.0-or-later
// The message log: appends lines to a plain-text edit, keeps it to at most 201 lines and
// shows the newest; the lines of one network read can be applied as one batch.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>

class QPlainTextEdit;

class MessageLog final
{
public:
    static constexpr int MaxLines = 200; // more than this: the oldest are dropped
    static constexpr int DroppedLines = 50;

    explicit MessageLog(QPlainTextEdit* edit);

    // Appends one line: below the last one, or below a line the user left without a line
    // break; first drops the oldest 50 when the log holds more than 200. The newest line comes
    // into view. Inside a batch the line waits for the batch's end.
    void append(const QString& line);

    // Lines appended between these two reach the edit as one change, with exactly the text
    // that appending them one by one gives. Batches nest; the outermost end applies them: at
    // once, or within a display frame, so that while batches keep coming (a flood of network
    // reads) the log changes, scrolls and repaints at most once a frame. Coalesced waits up to
    // a second: each change of the log is three events to a screen reader (text, caret, scroll
    // bar), each taking it tens of milliseconds, and one that falls behind drops what it is
    // told, or speaks the game late, behind a queue of changes to a log it is not reading.
    enum class Apply { Now, WithinFrame, Coalesced };
    static constexpr int CoalesceMs = 1000;
    void beginBatch() { ++m_batchDepth; }
    void endBatch(Apply when = Apply::Now);
    // Applies the lines waiting now; an open batch stays open.
    void flush();
    bool hasWaitingLines() const { return !m_pending.isEmpty(); }

    // Opens a batch for the lifetime of the guard.
    class Batch
    {
    public:
        explicit Batch(MessageLog& log) : m_log(log) { m_log.beginBatch(); }
        ~Batch() { m_log.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        MessageLog& m_log;
    };

    // Lines in the log; an empty last line (after a final line break) does not count.
    int lineCount() const;

private:
    void apply(const QStringList& lines);
    void showNewest();

    QPlainTextEdit* m_edit;
    int m_batchDepth = 0;
    QStringList m_pending;
    QTimer m_frame; // runs only while lines wait for the next frame
};
