// SPDX-License-Identifier: GPL-3.0-or-later
// The answers of a read wait for its replies; everything else, and the order,
// stays as it happened.
#include "bot/AnswersAfterReplies.h"

#include <QTest>

class TestAnswersAfterReplies : public QObject
{
    Q_OBJECT
private slots:
    void order_data();
    void order();
    void toldFromAConsumer();
};

// Steps, separated by spaces: "A1" an answer during a read, "a1" one outside
// a read, "E1" another event during a read, "e1" one outside, "|" the read's
// replies written (release), "S" another signal of the session (release).
// What was told comes out with the names of the events, "|" and "S" marking
// where release was called (the session calls it before its other signal).
void TestAnswersAfterReplies::order_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("told");
    QTest::newRow("an answer waits for the read's replies") << u"A1 |"_qs << u"| A1"_qs;
    QTest::newRow("a burst: all its answers after the replies, in order") << u"A1 A2 A3 |"_qs << u"| A1 A2 A3"_qs;
    QTest::newRow("an answer outside a read is told at once") << u"a1 e2"_qs << u"a1 e2"_qs;
    QTest::newRow("another event of the read lets the answers before it go first")
        << u"A1 E2 A3 |"_qs << u"A1 E2 | A3"_qs;
    QTest::newRow("another signal lets them go first") << u"A1 A2 S A3 |"_qs << u"S A1 A2 | A3"_qs;
    QTest::newRow("each read's answers after its own replies") << u"A1 | A2 |"_qs << u"| A1 | A2"_qs;
    QTest::newRow("other events of a read are never held") << u"E1 E2 |"_qs << u"E1 E2 |"_qs;
    QTest::newRow("a release with nothing waiting tells nothing") << u"| S |"_qs << u"| S |"_qs;
}

namespace {
SessionEvent Named(SessionEvent::Kind kind, const QString &name)
{
    SessionEvent event;
    event.kind = kind;
    event.text = name;
    event.msecsSinceEpoch = 1;
    return event;
}
} // namespace

void TestAnswersAfterReplies::order()
{
    QFETCH(QString, steps);
    QFETCH(QString, told);
    QStringList out;
    AnswersAfterReplies answers([&out](const SessionEvent &event) { out += event.text; });
    for (const QString &step : steps.split(u' ')) {
        if (step == u"|" || step == u"S") {
            out += step;
            answers.release();
            continue;
        }
        const QChar what = step.front();
        const bool answer = what.toLower() == u'a';
        const bool reading = what.isUpper();
        answers.event(Named(answer ? SessionEvent::Kind::Answered : SessionEvent::Kind::Joined, step), reading);
    }
    QCOMPARE(out.join(u' '), told);
    QCOMPARE(answers.waiting(), 0);
}

// A consumer that makes the session tell something while the answers go out
// gets it after all of them, as it happened after them, and nothing twice.
void TestAnswersAfterReplies::toldFromAConsumer()
{
    QStringList out;
    AnswersAfterReplies *self = nullptr;
    AnswersAfterReplies answers([&out, &self](const SessionEvent &event) {
        out += event.text;
        if (event.text == u"A1")
            self->event(Named(SessionEvent::Kind::Joined, u"e3"_qs), false);
    });
    self = &answers;
    answers.event(Named(SessionEvent::Kind::Answered, u"A1"_qs), true);
    answers.event(Named(SessionEvent::Kind::Answered, u"A2"_qs), true);
    answers.release();
    QCOMPARE(out.join(u' '), u"A1 A2 e3"_qs);
    QCOMPARE(answers.waiting(), 0);
}

QTEST_GUILESS_MAIN(TestAnswersAfterReplies)
#include "tst_answersafterreplies.moc"
