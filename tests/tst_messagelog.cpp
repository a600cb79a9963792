// SPDX-License-Identifier: GPL-3.0-or-later
// The message log: appending, trimming, scrolling to the newest line.
#include "logtext.h"
#include "window/clientform.h"

#include <QPlainTextEdit>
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
};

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

QTEST_MAIN(TestMessageLog)
#include "tst_messagelog.moc"
