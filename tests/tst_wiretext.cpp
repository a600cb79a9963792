// SPDX-License-Identifier: GPL-3.0-or-later
// The wire's Latin-1 and the server's UTF-8: names and texts as clients receive them, the
// transliteration of what Latin-1 has no letter for, and bytes that are not UTF-8.
#include "server/lobby/wiretext.h"

#include <QTest>

class TestWireText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toLatin1_data();
    void toLatin1();
    void fromLatin1GoesBackAndForth();
};

void TestWireText::toLatin1_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("latin1");

    QTest::newRow("ASCII") << QByteArray("alice_2 says: 32-28!")
                           << QByteArray("alice_2 says: 32-28!");
    QTest::newRow("Latin-1 letters are themselves")
        << QByteArray("J\xc3\xa1n \xc3\x86r\xc3\xb8 stra\xc3\x9f"
                      "e")
        << QByteArray("J\xe1n \xc6r\xf8 stra\xdf"
                      "e");
    QTest::newRow("Russian, as English readers write it")
        << QByteArray("Шварцман, Александр") << QByteArray("Shvartsman, Aleksandr");
    QTest::newRow("Russian letters of several Latin ones")
        << QByteArray("Щукин, Юлия Жукова, Ёлкин, Цой, Чехов, Хабаров")
        << QByteArray("Shchukin, Yuliya Zhukova, Yolkin, Tsoy, Chekhov, Khabarov");
    QTest::newRow("signs that have no letter")
        << QByteArray("Подъезд, Ольга") << QByteArray("Podezd, Olga");
    QTest::newRow("Ukrainian") << QByteArray("Їжак, Ґанок, Євген, Іван")
                               << QByteArray("Yizhak, Ganok, Yevgen, Ivan");
    QTest::newRow("Czech and Slovak") << QByteArray("Čeh, Ján; Dvořák, Šťastný, Žďár")
                                      << QByteArray("Ceh, J\xe1n; Dvor\xe1k, Stastn\xfd, Zd\xe1r");
    QTest::newRow("Polish") << QByteArray("Łódź, Wałęsa, Świątek")
                            << QByteArray("L\xf3"
                                          "dz, Walesa, Swiatek");
    QTest::newRow("Hungarian, Turkish, Romanian")
        << QByteArray("Erdős, Işıl Gündoğdu, Ștefan Țiriac")
        << QByteArray("Erdos, Isil G\xfcndogdu, Stefan Tiriac");
    QTest::newRow("ligatures") << QByteArray("Œuvre, ĳs") << QByteArray("OEuvre, ijs");
    QTest::newRow("typographic punctuation")
        << QByteArray("“Well” – it’s 5 € … • ok") << QByteArray("\"Well\" - it's 5 EUR ... * ok");
    QTest::newRow("no transliteration: ?") << QByteArray("王 😀 α") << QByteArray("? ? ?");
    QTest::newRow("a C1 control character") << QByteArray("a\xc2\x85z") << QByteArray("a?z");
    QTest::newRow("a Latin-1 byte that is not UTF-8") << QByteArray("J\xe1n") << QByteArray("J?n");
    QTest::newRow("an overlong form") << QByteArray("\xc0\xaf") << QByteArray("??");
    QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("???");
    QTest::newRow("a character cut short") << QByteArray("ab\xe2\x82") << QByteArray("ab??");
    QTest::newRow("beyond Unicode") << QByteArray("\xf4\x90\x80\x80") << QByteArray("????");
}

void TestWireText::toLatin1()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, latin1);
    const std::string sent = wire::toLatin1(utf8.toStdString());
    QCOMPARE(QByteArray::fromStdString(sent), latin1);
    QCOMPARE(wire::width(utf8.toStdString()), sent.size());
}

void TestWireText::fromLatin1GoesBackAndForth()
{
    QCOMPARE(QByteArray::fromStdString(wire::fromLatin1("J\xe1n")), QByteArray("J\xc3\xa1n"));
    for (int byte = 0x20; byte < 0x100; ++byte) {
        const std::string one(1, char(byte));
        const std::string back = wire::toLatin1(wire::fromLatin1(one));
        // What a client sends comes back as itself, but for the controls (DEL and C1).
        const bool control = byte == 0x7f || (byte >= 0x80 && byte < 0xa0);
        QCOMPARE(back, control ? std::string("?") : one);
    }
}

QTEST_APPLESS_MAIN(TestWireText)
#include "tst_wiretext.moc"
