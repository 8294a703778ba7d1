// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/LinkWatch.h"
#include "tests/support/NothingMore.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// The dead-link watch on intervals scaled down from 90 s / 60 s / 60 s to
// tenths of a second: what fires, in which order, and what keeps it quiet.
class TestLinkWatch : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void registrationDeadline();
    void silenceThenPingThenLost();
    void anyLineKeepsItAlive();
    void answerAfterPingClearsIt();
    void pingCountsFromTheLastLine();
    void stopSilencesEverything();

private:
    static constexpr int Idle = 150;
    static constexpr int Reply = 150;
    static constexpr int Register = 200;
    std::unique_ptr<LinkWatch> m_watch;
};

void TestLinkWatch::init()
{
    m_watch = std::make_unique<LinkWatch>();
    m_watch->setIntervals({Idle, Reply, Register});
}

void TestLinkWatch::registrationDeadline()
{
    QSignalSpy lost(m_watch.get(), &LinkWatch::lost);
    QSignalSpy ping(m_watch.get(), &LinkWatch::pingDue);
    QElapsedTimer clock;
    clock.start();
    m_watch->start();
    m_watch->lineReceived(); // talk before registration does not move the deadline
    QVERIFY(lost.wait(5'000));
    QVERIFY(clock.elapsed() >= Register * 9 / 10); // coarse timers may fire up to 5 % early
    QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("The server did not complete the registration within 0.2 s"));
    QCOMPARE(ping.count(), 0);
}

void TestLinkWatch::silenceThenPingThenLost()
{
    QSignalSpy lost(m_watch.get(), &LinkWatch::lost);
    QSignalSpy ping(m_watch.get(), &LinkWatch::pingDue);
    QElapsedTimer clock;
    clock.start();
    m_watch->start();
    m_watch->registered();
    QVERIFY(ping.wait(5'000));
    QVERIFY(clock.elapsed() >= Idle * 9 / 10);
    QCOMPARE(lost.count(), 0);
    QVERIFY(lost.wait(5'000));
    QVERIFY(clock.elapsed() >= (Idle + Reply) * 9 / 10);
    QCOMPARE(ping.count(), 1);
    QCOMPARE(lost.at(0).at(0).toString(), QStringLiteral("No answer from the server for 0.3 s: the connection is lost"));
}

void TestLinkWatch::anyLineKeepsItAlive()
{
    QSignalSpy lost(m_watch.get(), &LinkWatch::lost);
    QSignalSpy ping(m_watch.get(), &LinkWatch::pingDue);
    m_watch->start();
    m_watch->registered();
    // Lines at a third of the idle interval, for four idle intervals.
    QTimer talk;
    connect(&talk, &QTimer::timeout, m_watch.get(), &LinkWatch::lineReceived);
    talk.start(Idle / 3);
    QVERIFY(NothingMore(ping, 4 * Idle));
    QCOMPARE(lost.count(), 0);
}

void TestLinkWatch::answerAfterPingClearsIt()
{
    QSignalSpy lost(m_watch.get(), &LinkWatch::lost);
    QSignalSpy ping(m_watch.get(), &LinkWatch::pingDue);
    m_watch->start();
    m_watch->registered();
    QVERIFY(ping.wait(5'000));
    m_watch->lineReceived(); // the PONG
    QVERIFY(ping.wait(5'000)); // the next silence asks again
    QCOMPARE(lost.count(), 0);
}

// A line right after the timer was armed moves no timer, yet the PING still
// waits for the whole silence after that line.
void TestLinkWatch::pingCountsFromTheLastLine()
{
    constexpr int LongIdle = 1500; // a thirtieth of it leaves room for the line to come first
    m_watch->setIntervals({LongIdle, Reply, Register});
    QSignalSpy ping(m_watch.get(), &LinkWatch::pingDue);
    QElapsedTimer sinceLine;
    m_watch->start();
    m_watch->registered();
    QTimer::singleShot(10, m_watch.get(), [&] {
        m_watch->lineReceived();
        sinceLine.start();
    });
    QVERIFY(ping.wait(5 * LongIdle));
    QVERIFY(sinceLine.isValid());
#ifdef Q_OS_WIN
    // Windows' timers keep whole milliseconds: one may end a millisecond early.
    constexpr int Slack = 1;
#else
    constexpr int Slack = 0;
#endif
    QVERIFY2(sinceLine.elapsed() >= LongIdle - Slack, qPrintable(QString::number(sinceLine.elapsed())));
}

void TestLinkWatch::stopSilencesEverything()
{
    QSignalSpy lost(m_watch.get(), &LinkWatch::lost);
    QSignalSpy ping(m_watch.get(), &LinkWatch::pingDue);
    m_watch->start();
    m_watch->registered();
    m_watch->stop();
    m_watch->registered(); // a late 001 of a closed connection
    QVERIFY(NothingMore(ping, Idle + Reply + Register));
    QCOMPARE(lost.count(), 0);
}

QTEST_GUILESS_MAIN(TestLinkWatch)
#include "tst_linkwatch.moc"
