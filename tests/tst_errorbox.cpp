// SPDX-License-Identifier: GPL-3.0-or-later
// The error box and the application title it shows.
#include "window/apptitle.h"
#include "window/errorbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TestErrorBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void periodRule_data();
    void periodRule();
    void applicationTitle_data();
    void applicationTitle();
    void boxShowsPlainTextWithTitleIconAndOk();
};

void TestErrorBox::periodRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty text stays empty") << QString() << QString();
    QTest::newRow("ends in a letter")
        << u"Connect: No Port Specified"_s << u"Connect: No Port Specified."_s;
    QTest::newRow("ends in a digit") << u"Error #11001"_s << u"Error #11001."_s;
    QTest::newRow("ends in a colon") << u"Port:"_s << u"Port:."_s;
    QTest::newRow("ends in a slash (47)") << u"a/"_s << u"a/."_s;
    QTest::newRow("ends in a period (46)") << u"Invalid Port."_s << u"Invalid Port."_s;
    QTest::newRow("ends in a hyphen (45)") << u"a-"_s << u"a-"_s;
    QTest::newRow("ends in a comma") << u"a,"_s << u"a,"_s;
    QTest::newRow("ends in a parenthesis") << u"(x)"_s << u"(x)"_s;
    QTest::newRow("ends in an exclamation mark") << u"wow!"_s << u"wow!"_s;
    QTest::newRow("ends in a blank") << u"a "_s << u"a "_s;
    QTest::newRow("ends in a line break") << u"a\r\n"_s << u"a\r\n"_s;
}

void TestErrorBox::periodRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(errorBoxText(message), shown);
}

void TestErrorBox::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain name") << u"/usr/bin/dravelin"_s << u"dravelin"_s;
    QTest::newRow("first letter kept, rest lowered") << u"/opt/CLIENT.EXE"_s << u"Client"_s;
    QTest::newRow("cut at the first dot") << u"/x/My.Prog.exe"_s << u"My"_s;
    QTest::newRow("relative path") << u"build/Dravelin"_s << u"Dravelin"_s;
}

void TestErrorBox::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(applicationTitleFor(path), title);
}

void TestErrorBox::boxShowsPlainTextWithTitleIconAndOk()
{
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QList<QAbstractButton*> buttons;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        format = box->textFormat();
        buttons = box->buttons();
        QCOMPARE(box->standardButton(buttons.value(0)), QMessageBox::Ok);
        buttons.value(0)->click();
    });

    showErrorBox(nullptr, u"connect: WSocketResolveHost: Cannot convert host address "
                          "'<b>x</b>', Error #11001"_s);

    QCOMPARE(text, u"connect: WSocketResolveHost: Cannot convert host address '<b>x</b>', "
                   "Error #11001."_s);
    QCOMPARE(caption, u"tst_errorbox"_s);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(buttons.size(), 1);
}

QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
