// SPDX-License-Identifier: GPL-3.0-or-later
// Line framing of received bytes: exact CR LF pairs, the held-bytes limit, the rest on close.
#include "connection/wsocket/lineframer.h"

#include <QTest>

namespace {

std::string bytes(const QByteArray& array)
{
    return array.toStdString();
}

} // namespace

class TestLineFramer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framing_data();
    void framing();
};

void TestLineFramer::framing_data()
{
    // Each read is appended and its complete lines taken, then the limit is applied; at the
    // end the unfinished rest is taken as the connection closes.
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("rest");

    using Reads = QList<QByteArray>;
    QTest::newRow("one line") << Reads{"abc\r\n"} << Reads{"abc\r\n"} << QByteArray();
    QTest::newRow("two lines in one read")
        << Reads{"one\r\ntwo\r\n"} << Reads{"one\r\n", "two\r\n"} << QByteArray();
    QTest::newRow("a line in three pieces")
        << Reads{"ab", "cd", "ef\r\n"} << Reads{"abcdef\r\n"} << QByteArray();
    QTest::newRow("CR at end of one read, LF at start of next")
        << Reads{"abc\r", "\ndef\r\n"} << Reads{"abc\r\n", "def\r\n"} << QByteArray();
    QTest::newRow("lone CR is data") << Reads{"a\rb\r\n"} << Reads{"a\rb\r\n"} << QByteArray();
    QTest::newRow("lone LF is data") << Reads{"a\nb\r\n"} << Reads{"a\nb\r\n"} << QByteArray();
    QTest::newRow("LF CR is no line end")
        << Reads{"a\n\rb\r\n"} << Reads{"a\n\rb\r\n"} << QByteArray();
    QTest::newRow("CR CR LF ends after the second CR")
        << Reads{"a\r\r\n"} << Reads{"a\r\r\n"} << QByteArray();
    QTest::newRow("zero bytes are data")
        << Reads{QByteArray("a\0b\r\n", 5)} << Reads{QByteArray("a\0b\r\n", 5)} << QByteArray();
    QTest::newRow("empty line") << Reads{"\r\n"} << Reads{"\r\n"} << QByteArray();
    QTest::newRow("rest on close")
        << Reads{"done\r\npart"} << Reads{"done\r\n"} << QByteArray("part");
    QTest::newRow("a lone CR left at close") << Reads{"x\r"} << Reads{} << QByteArray("x\r");
    QTest::newRow("65536 unterminated bytes are kept")
        << Reads{QByteArray(65536, 'x'), "\r\n"} << Reads{QByteArray(65536, 'x') + "\r\n"}
        << QByteArray();
    QTest::newRow("65537 unterminated bytes are dropped, the next line starts afresh")
        << Reads{QByteArray(65537, 'x'), "tail\r\n"} << Reads{"tail\r\n"} << QByteArray();
    QTest::newRow("the limit is on what is left after complete lines")
        << Reads{"short\r\n" + QByteArray(65536, 'y'), "\r\n"}
        << Reads{"short\r\n", QByteArray(65536, 'y') + "\r\n"} << QByteArray();
    QTest::newRow("dropped across reads, line end after the drop")
        << Reads{QByteArray(40000, 'x'), QByteArray(40000, 'x'), "ab\r\n"} << Reads{"ab\r\n"}
        << QByteArray();
    QTest::newRow("a CR before the drop does not join an LF after it")
        << Reads{QByteArray(65537, 'x') + '\r', "\nz\r\n"} << Reads{"\nz\r\n"} << QByteArray();
}

void TestLineFramer::framing()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, rest);

    LineFramer framer;
    QList<QByteArray> taken;
    for (const QByteArray& read : reads) {
        framer.append(bytes(read));
        while (std::optional<std::string> line = framer.takeLine())
            taken.append(QByteArray::fromStdString(*line));
        framer.applyLimit();
        QVERIFY(framer.heldBytes() <= 65536);
    }
    QCOMPARE(taken, lines);
    QCOMPARE(QByteArray::fromStdString(framer.takeRest()), rest);
    QCOMPARE(framer.heldBytes(), std::size_t(0));
}

QTEST_APPLESS_MAIN(TestLineFramer)
#include "tst_lineframer.moc"
