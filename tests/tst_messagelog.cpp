// SPDX-License-Identifier: GPL-3.0-or-later
// The message log: appending, trimming, scrolling to the newest line.
#include "logtext.h"
#include "window/clientform.h"
#include "window/messagelog.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;

class TestMessageLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trimsOnlyAboveTwoHundredLines();
    void appendRule_data();
    void appendRule();
    void newestLineComesIntoView();
    void longLineStaysOneLine();
    void screenReaderIsToldOnlyWhatIsNew();
    void batchGivesTheTextOfLineByLine_data();
    void batchGivesTheTextOfLineByLine();
    void batchesOfRandomLinesGiveTheTextOfLineByLine();
};

namespace {

// Two logs with the same text before: one takes the lines one by one, the other in one batch.
// Returns an empty string when both end the same, else what differs.
QString compareBatch(const QString& before, const QStringList& lines)
{
    QPlainTextEdit oneByOne;
    QPlainTextEdit batched;
    for (QPlainTextEdit* edit : {&oneByOne, &batched})
        edit->setPlainText(before);
    MessageLog reference(&oneByOne);
    MessageLog log(&batched);

    for (const QString& line : lines)
        reference.append(line);
    {
        const MessageLog::Batch batch(log);
        for (const QString& line : lines)
            log.append(line);
        if (batched.toPlainText() != before)
            return u"the batch changed the log before its end"_s;
    }

    if (batched.toPlainText() != oneByOne.toPlainText())
        return u"text differs: batch %1 lines, line by line %2 lines"_s.arg(log.lineCount())
            .arg(reference.lineCount());
    if (batched.textCursor().position() != oneByOne.textCursor().position())
        return u"caret differs"_s;
    return QString();
}

QStringList numbered(const QString& prefix, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

} // namespace

void TestMessageLog::batchGivesTheTextOfLineByLine_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("lines");

    const QString old = numbered(u"old "_s, 10).join(u'\n') + u'\n';
    const QString full = numbered(u"old "_s, 200).join(u'\n') + u'\n';
    QTest::newRow("into an empty log") << QString() << numbered(u"new "_s, 3);
    QTest::newRow("after complete lines") << old << numbered(u"new "_s, 3);
    QTest::newRow("below a typed line") << u"typed"_s << numbered(u"new "_s, 3);
    QTest::newRow("typed line, then an empty line and another (found by fuzzing)")
        << u"="_s << QStringList{QString(), u"\u0090"_s};
    QTest::newRow("typed line, then only empty lines")
        << u"typed"_s << QStringList{QString(), QString(), QString()};
    QTest::newRow("empty lines into an empty log")
        << QString() << QStringList{QString(), QString()};
    QTest::newRow("trimming across the batch") << full << numbered(u"new "_s, 3);
    QTest::newRow("a batch that trims twice") << full << numbered(u"new "_s, 60);
    QTest::newRow("a batch that drops the whole log and some of itself")
        << old << numbered(u"new "_s, 1000);
    QTest::newRow("trimming below a typed line")
        << numbered(u"old "_s, 200).join(u'\n') << numbered(u"new "_s, 120);
    QTest::newRow("trimming with empty lines in the batch")
        << full << QStringList{QString(), u"a"_s, QString(), QString(), u"b"_s};
}

void TestMessageLog::batchGivesTheTextOfLineByLine()
{
    QFETCH(QString, before);
    QFETCH(QStringList, lines);
    const QString difference = compareBatch(before, lines);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestMessageLog::batchesOfRandomLinesGiveTheTextOfLineByLine()
{
    // Logs of every size near the limit, typed lines, and batches with many empty lines.
    QRandomGenerator random(1215);
    for (int round = 0; round < 300; ++round) {
        QStringList beforeLines;
        const int existing = int(random.bounded(260));
        for (int i = 0; i < existing; ++i)
            beforeLines.append(random.bounded(4) == 0 ? QString() : u"o"_s + QString::number(i));
        QString before = beforeLines.join(u'\n');
        if (random.bounded(2) == 0 && !before.isEmpty())
            before += u'\n';
        QStringList lines;
        const int arriving = 1 + int(random.bounded(round % 10 == 0 ? 600 : 60));
        for (int i = 0; i < arriving; ++i)
            lines.append(random.bounded(3) == 0 ? QString() : u"n"_s + QString::number(i));
        const QString difference = compareBatch(before, lines);
        QVERIFY2(difference.isEmpty(),
                 qPrintable(u"round %1 (%2 lines before, %3 arriving): %4"_s.arg(round)
                                .arg(existing)
                                .arg(arriving)
                                .arg(difference)));
    }
}

void TestMessageLog::trimsOnlyAboveTwoHundredLines()
{
    TClientForm form;
    for (int i = 1; i <= 201; ++i)
        form.AddLogLine(u"line "_s + QString::number(i));
    QCOMPARE(logLines(form).size(), 201);

    form.AddLogLine(u"line 202"_s);
    const QStringList lines = logLines(form);
    QCOMPARE(lines.size(), 152);
    QCOMPARE(lines.first(), u"line 51"_s);
    QCOMPARE(lines.last(), u"line 202"_s);

    for (int i = 203; i <= 251; ++i)
        form.AddLogLine(u"line "_s + QString::number(i));
    QCOMPARE(logLines(form).size(), 201);
}

void TestMessageLog::appendRule_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QString>("after");

    QTest::newRow("to an empty log") << QString() << QStringList{u"a"_s} << u"a\n"_s;
    QTest::newRow("an empty line") << u"a\n"_s << QStringList{QString()} << u"a\n\n"_s;
    QTest::newRow("an empty line to an empty log")
        << QString() << QStringList{QString()} << u"\n"_s;
    QTest::newRow("below a typed line without a line break")
        << u"typed"_s << QStringList{u"x"_s, u"y"_s} << u"typed\nx\ny"_s;
    QTest::newRow("markup stays text")
        << QString() << QStringList{u"<b>bold</b> &amp;"_s} << u"<b>bold</b> &amp;\n"_s;
}

void TestMessageLog::appendRule()
{
    QFETCH(QString, before);
    QFETCH(QStringList, appended);
    QFETCH(QString, after);

    TClientForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // What the user typed into the log is part of it.
    form.DisplayMemo->setFocus();
    QTest::keyClicks(form.DisplayMemo, QString(before).remove(u'\n'));
    if (before.endsWith(u'\n'))
        QTest::keyClick(form.DisplayMemo, Qt::Key_Return);
    // A selection the user had is lost.
    form.DisplayMemo->selectAll();

    for (const QString& line : appended)
        form.AddLogLine(line);

    QCOMPARE(form.DisplayMemo->toPlainText(), after);
    const QTextCursor caret = form.DisplayMemo->textCursor();
    QVERIFY(!caret.hasSelection());
    QCOMPARE(caret.position(), form.DisplayMemo->document()->characterCount() - 1);
}

void TestMessageLog::newestLineComesIntoView()
{
    TClientForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (int i = 1; i <= 150; ++i)
        form.AddLogLine(u"line "_s + QString::number(i));
    QScrollBar* scrollBar = form.DisplayMemo->verticalScrollBar();
    scrollBar->setValue(0);
    QCOMPARE(scrollBar->value(), 0);

    form.AddLogLine(u"newest"_s);

    const QTextBlock newest = form.DisplayMemo->document()->findBlockByNumber(150);
    QCOMPARE(newest.text(), u"newest"_s);
    const QRect lineRect = form.DisplayMemo->cursorRect(QTextCursor(newest));
    QVERIFY2(form.DisplayMemo->viewport()->rect().contains(lineRect),
             "the newest line is not in view");
    QCOMPARE(scrollBar->value(), scrollBar->maximum());
}

void TestMessageLog::longLineStaysOneLine()
{
    TClientForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString longLine(5000, u'x');

    form.AddLogLine(longLine);
    form.AddLogLine(u"next"_s);

    QCOMPARE(logLines(form), (QStringList{longLine, u"next"_s}));
    const QTextBlock first = form.DisplayMemo->document()->firstBlock();
    QCOMPARE(first.layout()->lineCount(), 1);
    QVERIFY(form.DisplayMemo->horizontalScrollBar()->maximum() > 0);
}

// A screen reader is told of each change of the document (Qt turns one that both removes and
// adds into two events), and falls behind when told too much: lines added to the end are one
// insertion, with nothing removed and put back.
void TestMessageLog::screenReaderIsToldOnlyWhatIsNew()
{
    QPlainTextEdit edit;
    MessageLog log(&edit);
    log.append(u"first"_s);
    QList<std::pair<int, int>> changes; // characters removed, added
    QObject::connect(edit.document(), &QTextDocument::contentsChange, &edit,
                     [&](int, int removed, int added) {
                         changes.append({removed, added});
                     });
    log.append(u"second"_s);
    {
        const MessageLog::Batch batch(log);
        log.append(u"third"_s);
        log.append(u"fourth"_s);
    }

    QCOMPARE(edit.toPlainText(), u"first\nsecond\nthird\nfourth\n"_s);
    const QList<std::pair<int, int>> inserted{{0, 7}, {0, 13}};
    QCOMPARE(changes, inserted);
}

QTEST_MAIN(TestMessageLog)
#include "tst_messagelog.moc"
