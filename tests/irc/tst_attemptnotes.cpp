// SPDX-License-Identifier: GPL-3.0-or-later
// What one attempt tells, each thing once: a refusal per key, the end of
// the connection, the first reason for an end for good; a new attempt
// tells them again.
#include "bot/AttemptNotes.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAttemptNotes : public QObject
{
    Q_OBJECT
private slots:
    void onceEach_data();
    void onceEach();
};

// Each step: "r:key" a refusal, "c" the end, "t" the end told already,
// "e:why" an end for good, "b" a new attempt.
void TestAttemptNotes::onceEach_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("errors");
    QTest::newRow("a refusal") << QStringList{u"r:433"_s} << QStringList{u"refused 433"_s} << 1;
    QTest::newRow("the same twice") << QStringList{u"r:433"_s, u"r:433"_s} << QStringList{u"refused 433"_s} << 1;
    QTest::newRow("two kinds") << QStringList{u"r:471 #a"_s, u"r:471 #b"_s} << QStringList{u"refused 471 #a"_s, u"refused 471 #b"_s}
                               << 2;
    QTest::newRow("again after a new attempt")
        << QStringList{u"r:433"_s, u"b"_s, u"r:433"_s} << QStringList{u"refused 433"_s, u"refused 433"_s} << 2;
    QTest::newRow("the end once") << QStringList{u"c"_s, u"c"_s} << QStringList{u"closed"_s} << 0;
    QTest::newRow("told already") << QStringList{u"t"_s, u"c"_s} << QStringList{} << 0;
    QTest::newRow("the first reason for good")
        << QStringList{u"e:banned"_s, u"e:later"_s} << QStringList{u"ended Not reconnecting: banned"_s} << 0;
}

void TestAttemptNotes::onceEach()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);
    QFETCH(int, errors);
    AttemptNotes notes;
    QStringList seen;
    connect(&notes, &AttemptNotes::happened, this, [&seen](const SessionEvent &event) {
        const QString kind = SessionEvent::KindName(event.kind);
        seen += kind == u"ended" ? kind + u' ' + event.text : kind == u"refused" ? kind + u' ' + event.text : kind;
    });
    QSignalSpy shown(&notes, &AttemptNotes::errorOccurred);
    for (const QString &step : steps) {
        const QString arg = step.mid(2);
        if (step.startsWith(u"r:"))
            notes.refusal(arg.toLatin1(), arg);
        else if (step == u"c")
            notes.closed(QStringLiteral("gone"), true, false);
        else if (step == u"t")
            notes.closedTold();
        else if (step.startsWith(u"e:"))
            notes.endsForGood(arg);
        else if (step == u"b")
            notes.begin();
    }
    QCOMPARE(seen, events);
    // The errors come after what is under way now, not inside it.
    QCOMPARE(shown.size(), 0);
    QTRY_COMPARE(shown.size(), errors);
    QTest::qWait(5);
    QCOMPARE(shown.size(), errors);
}

QTEST_GUILESS_MAIN(TestAttemptNotes)
#include "tst_attemptnotes.moc"
