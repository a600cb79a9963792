// SPDX-License-Identifier: GPL-3.0-or-later
// Recalling sent commands with Up and Down: the order, the draft, duplicates and the limit.
#include "window/commandhistory.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Replays a written script of steps against a fresh history, with a plain string standing in for
// the command line, so no window is needed. The string goes to older() at each Up, and a recalled
// text replaces it. The limit is tested apart, by adding more commands than the history keeps.
class TestCommandHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recall_data();
    void recall();
    void keepsTheNewestUpToTheLimit();
};

void TestCommandHistory::recall_data()
{
    // Steps: "sent X" (the command line keeps X), "typed X", "Up", "Down". After each step the
    // command line holds the text in the same place of `shown`.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("nothing sent: Up and Down change nothing")
        << QStringList{u"typed abc"_s, u"Up"_s, u"Down"_s}
        << QStringList{u"abc"_s, u"abc"_s, u"abc"_s};
    QTest::newRow("Up goes back to the oldest and stays there")
        << QStringList{u"sent NEW"_s, u"sent 32-28"_s, u"Up"_s, u"Up"_s, u"Up"_s}
        << QStringList{u"NEW"_s, u"32-28"_s, u"32-28"_s, u"NEW"_s, u"NEW"_s};
    // The first Up hands over "33-2" as the draft. Two Ups reach NEW, the first Down gives 32-28
    // and the second gives the draft back. The third must leave it there.
    QTest::newRow("Down past the newest gives back what was being typed")
        << QStringList{u"sent NEW"_s, u"sent 32-28"_s, u"typed 33-2"_s, u"Up"_s,
                       u"Up"_s,       u"Down"_s,       u"Down"_s,       u"Down"_s}
        << QStringList{u"NEW"_s, u"32-28"_s, u"33-2"_s, u"32-28"_s,
                       u"NEW"_s, u"32-28"_s, u"33-2"_s, u"33-2"_s};
    // Down gives back x, the draft from before browsing, and not NEWER, which was typed over a
    // recalled entry.
    QTest::newRow("an edited recall is not kept; the entry stays as sent")
        << QStringList{u"sent NEW"_s, u"typed x"_s, u"Up"_s, u"typed NEWER"_s, u"Down"_s, u"Up"_s}
        << QStringList{u"NEW"_s, u"x"_s, u"NEW"_s, u"NEWER"_s, u"x"_s, u"NEW"_s};
    QTest::newRow("a command equal to the one before is kept once")
        << QStringList{u"sent HELP"_s, u"sent NEW"_s, u"sent NEW"_s, u"Up"_s, u"Up"_s, u"Up"_s}
        << QStringList{u"HELP"_s, u"NEW"_s, u"NEW"_s, u"NEW"_s, u"HELP"_s, u"HELP"_s};
    QTest::newRow("a command sent again later is kept again")
        << QStringList{u"sent NEW"_s, u"sent HELP"_s, u"sent NEW"_s, u"Up"_s, u"Up"_s, u"Up"_s}
        << QStringList{u"NEW"_s, u"HELP"_s, u"NEW"_s, u"NEW"_s, u"HELP"_s, u"NEW"_s};
    // The two Ups stand on the oldest entry when "a" is sent again. The next Ups must give the new
    // "a" and then "b"; a kept position would not reach "b".
    QTest::newRow("sending ends browsing: Up starts from the newest again")
        << QStringList{u"sent a"_s, u"sent b"_s, u"Up"_s, u"Up"_s, u"sent a"_s, u"Up"_s, u"Up"_s}
        << QStringList{u"a"_s, u"b"_s, u"b"_s, u"a"_s, u"a"_s, u"a"_s, u"b"_s};
    // An empty text is a valid recall, so the replay tests whether the optional holds a value, not
    // whether its text is empty.
    QTest::newRow("an empty command is a command")
        << QStringList{u"sent NEW"_s, u"sent "_s, u"typed z"_s, u"Up"_s, u"Up"_s}
        << QStringList{u"NEW"_s, QString(), u"z"_s, QString(), u"NEW"_s};
}

void TestCommandHistory::recall()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QCOMPARE(steps.size(), shown.size());

    CommandHistory history;
    QString line; // the command line
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        if (step.startsWith(u"sent "_s)) {
            line = step.mid(5);
            history.add(line);
        } else if (step.startsWith(u"typed "_s)) {
            line = step.mid(6);
        } else {
            const std::optional<QString> recalled =
                step == u"Up"_s ? history.older(line) : history.newer();
            if (recalled)
                line = *recalled;
        }
        QVERIFY2(line == shown.at(i),
                 qPrintable(u"after step %1 (%2): \"%3\""_s.arg(i + 1).arg(step, line)));
    }
}

void TestCommandHistory::keepsTheNewestUpToTheLimit()
{
    CommandHistory history;
    // Numbers differ from their neighbours, so none is merged away. With 20 too many, 1 to 20 drop
    // out and 21 is the oldest left.
    for (int i = 1; i <= CommandHistory::DefaultLimit + 20; ++i)
        history.add(QString::number(i));
    QCOMPARE(history.size(), CommandHistory::DefaultLimit);
    QCOMPARE(history.entries().constFirst(), u"21"_s);

    QString oldest;
    // Ends because older() returns no value once the oldest entry has been given; returning that
    // entry again would loop forever.
    while (const std::optional<QString> recalled = history.older(u"draft"_s))
        oldest = *recalled;
    QCOMPARE(oldest, u"21"_s);
}

QTEST_MAIN(TestCommandHistory)
#include "tst_commandhistory.moc"
