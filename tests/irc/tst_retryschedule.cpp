// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/RetrySchedule.h"

#include <QTest>

Q_DECLARE_METATYPE(RetrySchedule::Policy)

namespace {
// The policies the session uses, as a person reading the README would expect them.
RetrySchedule::Policy reconnect()
{
    return {}; // 10 s doubling to 300 s, ±20 %, at most 3 tries in 60 s
}
RetrySchedule::Policy join()
{
    RetrySchedule::Policy p;
    p.firstMs = 30'000;
    p.windowTries = 0;
    p.maxRetries = 10;
    p.jitter = 0;
    return p;
}
RetrySchedule::Policy kick()
{
    RetrySchedule::Policy p;
    p.firstMs = 5'000;
    p.factor = 1;
    p.jitter = 0;
    p.windowTries = 3;
    p.windowMs = 300'000;
    p.giveUpWhenWindowFull = true;
    return p;
}
} // namespace

// The retry schedule on a clock and a random source of the test's own: every
// delay is exact.
class TestRetrySchedule : public QObject
{
    Q_OBJECT
private slots:
    void failuresRightAway_data();
    void failuresRightAway();
    void floorFromTheServer();
    void resetAfterSuccess();
    void windowHoldsOnLongConnections();

private:
    qint64 m_now = 0;
};

void TestRetrySchedule::failuresRightAway_data()
{
    // Every try fails the moment it starts: the next one waits the delay given.
    QTest::addColumn<RetrySchedule::Policy>("policy");
    QTest::addColumn<double>("random");
    QTest::addColumn<QList<qint64>>("delays");
    const qint64 G = RetrySchedule::GiveUp;
    QTest::newRow("reconnect, no jitter") << reconnect() << 0.5
                                          << QList<qint64>{10'000, 20'000, 40'000, 80'000, 160'000, 300'000, 300'000};
    // Short delays would put 4 tries in 60 s: the third retry waits until the first try has left the window.
    QTest::newRow("reconnect, shortest jitter") << reconnect() << 0.0
                                                << QList<qint64>{8'000, 16'000, 36'000, 64'000, 128'000, 240'000};
    QTest::newRow("reconnect, longest jitter") << reconnect() << 0.999999
                                               << QList<qint64>{12'000, 24'000, 48'000, 96'000, 192'000, 360'000};
    QTest::newRow("join refused: 10 retries, then given up")
        << join() << 0.5
        << QList<qint64>{30'000, 60'000, 120'000, 240'000, 300'000, 300'000, 300'000, 300'000, 300'000, 300'000, G, G};
    QTest::newRow("kicked: 3 rejoins in 5 minutes, then given up") << kick() << 0.5 << QList<qint64>{5'000, 5'000, G};
}

void TestRetrySchedule::failuresRightAway()
{
    QFETCH(RetrySchedule::Policy, policy);
    QFETCH(double, random);
    QFETCH(QList<qint64>, delays);
    m_now = 1'000'000;
    RetrySchedule schedule(policy, [this] { return m_now; }, [random] { return random; });
    schedule.noteTry(); // the first, made by the user
    QList<qint64> got;
    for (int i = 0; i < delays.size(); ++i) {
        const qint64 delay = schedule.nextDelay();
        got << delay;
        if (delay == RetrySchedule::GiveUp)
            continue;
        m_now += delay;
        schedule.noteTry();
    }
    QCOMPARE(got, delays);
}

void TestRetrySchedule::floorFromTheServer()
{
    m_now = 0;
    RetrySchedule schedule(reconnect(), [this] { return m_now; }, [] { return 0.5; });
    schedule.noteTry();
    QCOMPARE(schedule.nextDelay(60'000), 60'000); // "throttled": at least a minute
    m_now += 60'000;
    schedule.noteTry();
    QCOMPARE(schedule.nextDelay(), 20'000); // the growth went on underneath
}

void TestRetrySchedule::resetAfterSuccess()
{
    m_now = 0;
    RetrySchedule schedule(reconnect(), [this] { return m_now; }, [] { return 0.5; });
    for (int i = 0; i < 4; ++i) {
        schedule.noteTry();
        m_now += schedule.nextDelay();
    }
    QCOMPARE(schedule.retries(), 4);
    schedule.noteTry();
    m_now += 120'000; // registered and stayed so
    schedule.reset();
    QCOMPARE(schedule.retries(), 0);
    QCOMPARE(schedule.nextDelay(), 10'000);
}

void TestRetrySchedule::windowHoldsOnLongConnections()
{
    // Connections that each last a little and are reset as successes would
    // retry every 10 s for ever; the window keeps it to 3 tries a minute.
    m_now = 0;
    RetrySchedule schedule(reconnect(), [this] { return m_now; }, [] { return 0.5; });
    QList<qint64> starts;
    for (int i = 0; i < 7; ++i) {
        schedule.noteTry();
        starts << m_now;
        m_now += 1'000; // up for a second
        schedule.reset();
        m_now += schedule.nextDelay();
    }
    for (int i = 3; i < starts.size(); ++i)
        QVERIFY2(starts[i] - starts[i - 3] >= 60'000, qPrintable(QString::number(starts[i] - starts[i - 3])));
    QCOMPARE(starts, (QList<qint64>{0, 11'000, 22'000, 60'000, 71'000, 82'000, 120'000}));
}

QTEST_GUILESS_MAIN(TestRetrySchedule)
#include "tst_retryschedule.moc"
