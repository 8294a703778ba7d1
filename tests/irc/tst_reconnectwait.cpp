// SPDX-License-Identifier: GPL-3.0-or-later
// The wait before a reconnection: its delays, the throttle floor, the fresh
// start after a stable connection, the countdown and the end of the wait.
#include "bot/ReconnectWait.h"

#include <QSignalSpy>
#include <QTest>

// Drives a ReconnectWait by hand and checks the delays it hands out and the signals it sends.
// delays() replays a row's steps on a clock held in a local variable, cancelling each wait at once
// so that no row takes real time. countsDownThenDue() lets a short wait run out in the event loop
// instead. Both use the policy built by Scaled(), whose only parameter is how long a connection
// must last to count as stable.
class TestReconnectWait : public QObject
{
    Q_OBJECT
private slots:
    void delays_data();
    void delays();
    void countsDownThenDue();
};

namespace {
// 100 ms doubling to 800 ms, no jitter, no window, three retries at most.
ReconnectWait::Policy Scaled(int stableMs)
{
    return {{100, 800, 2, 0.0, 0, 0, false, 3}, stableMs, 5'000, 10};
}
} // namespace

void TestReconnectWait::delays_data()
{
    QTest::addColumn<int>("stableMs");
    // "wait" starts a wait and records its delay; the others tell the wait what happened.
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QList<qint64>>("waits");
    constexpr qint64 G = RetrySchedule::GiveUp;

    // Doubling gives 100, 200 and 400; the three retries are then used up and the fourth start()
    // returns GiveUp, before the 800 ms cap is ever reached.
    QTest::newRow("the delays grow, then the schedule gives up")
        << 60'000 << QByteArrayList{"wait", "wait", "wait", "wait"} << QList<qint64>{100, 200, 400, G};
    // The floor of 5'000 replaces the first delay of 100 but still uses up that step, so the next
    // wait is 200 and not 100.
    QTest::newRow("a server that throttles: at least its floor, once")
        << 60'000 << QByteArrayList{"throttled", "wait", "wait"} << QList<qint64>{5'000, 200};
    // The clock does not move between "registered" and "ended", so the connection lasted 0 ms.
    // That is enough for a stableMs of 0 and too short for the 60'000 of the next row.
    QTest::newRow("registered long enough: from the first delay again")
        << 0 << QByteArrayList{"wait", "wait", "registered", "ended", "wait"} << QList<qint64>{100, 200, 100};
    QTest::newRow("registered but not for long: the delays go on growing")
        << 60'000 << QByteArrayList{"wait", "wait", "registered", "ended", "wait"} << QList<qint64>{100, 200, 400};
    QTest::newRow("never registered: no fresh start")
        << 0 << QByteArrayList{"wait", "ended", "wait"} << QList<qint64>{100, 200};
    QTest::newRow("the user's Online starts afresh and forgets a throttle")
        << 60'000 << QByteArrayList{"wait", "wait", "throttled", "restart", "wait"} << QList<qint64>{100, 200, 100};
}

void TestReconnectWait::delays()
{
    QFETCH(int, stableMs);
    QFETCH(QByteArrayList, steps);
    QFETCH(QList<qint64>, waits);

    qint64 now = 0;
    ReconnectWait wait(Scaled(stableMs), [&now] { return now; }, [] { return 0.5; });
    QList<qint64> found;
    for (const QByteArray &step : steps) {
        if (step == "wait") {
            found += wait.start();
            QCOMPARE(wait.isWaiting(), found.last() != RetrySchedule::GiveUp);
            // Cancelling stops the wait but keeps its place in the schedule, which is why the next
            // "wait" step still gets a longer delay.
            wait.cancel();
            now += 10'000;
        } else if (step == "throttled") {
            wait.throttled();
        } else if (step == "registered") {
            wait.registered();
        } else if (step == "ended") {
            wait.connectionEnded();
        } else if (step == "restart") {
            wait.restart();
        } else {
            QFAIL(step.constData());
        }
    }
    QCOMPARE(found, waits);
    QVERIFY(!wait.isWaiting());
    QCOMPARE(wait.remainingMs(), -1);
}

void TestReconnectWait::countsDownThenDue()
{
    ReconnectWait::Policy policy = Scaled(60'000);
    policy.delays.firstMs = 200;
    // This clock stands still and due is awaited all the same, so the end of the wait must not
    // depend on it.
    ReconnectWait wait(policy, [] { return qint64(0); }, [] { return 0.5; });
    QSignalSpy ticks(&wait, &ReconnectWait::tick);
    QSignalSpy due(&wait, &ReconnectWait::due);
    QCOMPARE(wait.start(), 200);
    QVERIFY(wait.isWaiting());
    QVERIFY(wait.remainingMs() > 0 && wait.remainingMs() <= 200);
    QVERIFY(due.wait(2'000));
    QCOMPARE(due.count(), 1);
    QVERIFY(ticks.count() >= 1);
    QVERIFY(!wait.isWaiting());
    // Cancelled, nothing comes.
    QCOMPARE(wait.start(), 400);
    wait.cancel();
    // 600 ms is longer than the 400 ms wait just cancelled, so a due that survived cancel() would
    // show up here.
    QVERIFY(!due.wait(600));
}

QTEST_GUILESS_MAIN(TestReconnectWait)
#include "tst_reconnectwait.moc"
