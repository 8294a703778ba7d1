// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/SendQueue.h"

#include <QTest>

// The pacing schedule, exactly, on a clock the test moves by hand.
class TestSendQueue : public QObject
{
    Q_OBJECT
private slots:
    void schedule_data();
    void schedule();
    void costs_data();
    void costs();
    void boundDropsAndCounts();
    void aheadLinesAreCharged();
    void idleGivesTheBurstBack();
    void clearForgetsLinesAndClock();
    void modelByServerVersion();
    void serverModelCountsTheBurstAgain();
    void numbersTellWhatHasLeft();
    void withdrawnLinesLeaveNoGap();
};

namespace {

using Departures = QList<qint64>; // when each line left, in ms from the start

QByteArray Line(int bytes, char fill = 'x')
{
    // "PRIVMSG #t :" + text + CR LF, bytes long in all.
    const QByteArray head = "PRIVMSG #t :";
    return head + QByteArray(bytes - head.size() - 2, fill) + "\r\n";
}

// All lines pushed at 0; the clock then jumps to each moment nextInMs() names.
// At one millisecond before that moment nothing may leave.
Departures Run(SendQueue &queue, qint64 &now, const QByteArrayList &lines, QByteArray *sent = nullptr)
{
    for (const QByteArray &line : lines)
        queue.push(line);
    Departures departures;
    for (int step = 0; step < 1000; ++step) {
        const QByteArray out = queue.take();
        if (sent)
            *sent += out;
        for (qsizetype i = 0; i < out.count('\n'); ++i)
            departures += now;
        const qint64 next = queue.nextInMs();
        if (next < 0)
            break;
        if (next > 0) {
            now += next - 1;
            if (!queue.take().isEmpty())
                qWarning() << "a line left 1 ms early, at" << now;
            now += 1;
        }
    }
    return departures;
}

} // namespace

void TestSendQueue::schedule_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<Departures>("departures");

    // 20 bytes: 2 s + 1 s for the started 120 bytes = 3 s each. Four leave at
    // once (the clock then 12 s ahead), the rest whenever it is back under 10 s.
    QTest::newRow("short lines: burst of 4, then one per 3 s")
        << QByteArrayList(7, Line(20)) << Departures{0, 0, 0, 0, 2'001, 5'001, 8'001};
    // 400 bytes: 2 s + 4 started chunks = 6 s each.
    QTest::newRow("400-byte lines: two at once, then one per 6 s")
        << QByteArrayList(5, Line(400)) << Departures{0, 0, 2'001, 8'001, 14'001};
    QTest::newRow("long after short") << QByteArrayList{Line(20), Line(20), Line(400), Line(20), Line(20)}
                                      << Departures{0, 0, 0, 2'001, 5'001};
    QTest::newRow("one line") << QByteArrayList{Line(20)} << Departures{0};
    QTest::newRow("nothing") << QByteArrayList{} << Departures{};
    // 30 lines of 60 bytes, a reply as a command may have it: 4 + 26 in 78 s.
    Departures thirty{0, 0, 0, 0};
    for (int i = 0; i < 26; ++i)
        thirty += 2'001 + 3'000 * i;
    QTest::newRow("30 lines of 60 bytes") << QByteArrayList(30, Line(60)) << thirty;
}

void TestSendQueue::schedule()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(Departures, departures);

    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    QByteArray sent;
    QCOMPARE(Run(queue, now, lines, &sent), departures);
    QCOMPARE(sent, lines.join()); // whole and in order
    QCOMPARE(queue.dropped(), 0);
}

void TestSendQueue::costs_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<qint64>("cost");

    QTest::newRow("empty") << 0 << qint64(2'000);
    QTest::newRow("1 byte") << 1 << qint64(3'000);
    QTest::newRow("120 bytes") << 120 << qint64(3'000);
    QTest::newRow("121 bytes") << 121 << qint64(4'000);
    QTest::newRow("400 bytes") << 400 << qint64(6'000);
    QTest::newRow("512 bytes") << 512 << qint64(7'000);
}

void TestSendQueue::costs()
{
    QFETCH(int, bytes);
    QFETCH(qint64, cost);
    QCOMPARE(PaceModel().costOf(bytes), cost);
}

void TestSendQueue::boundDropsAndCounts()
{
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    QByteArrayList kept;
    for (int i = 0; i < SendQueue::MaxLines + 6; ++i) {
        const QByteArray line = "PRIVMSG #t :" + QByteArray::number(i) + "\r\n";
        QCOMPARE(queue.push(line), i < SendQueue::MaxLines);
        if (i < SendQueue::MaxLines)
            kept += line;
    }
    QCOMPARE(queue.size(), SendQueue::MaxLines);
    QCOMPARE(queue.dropped(), qint64(6));

    // The 64 that were taken leave in order; room again once some have left.
    QByteArray sent = queue.take();
    QVERIFY(queue.push("late\r\n"));
    kept += "late\r\n";
    Run(queue, now, {}, &sent);
    QCOMPARE(sent, kept.join());
    QCOMPARE(queue.dropped(), qint64(6)); // a count over the queue's life
}

// PONG and QUIT go around the queue, but the server counts them: the next
// queued line waits for their cost as well.
void TestSendQueue::aheadLinesAreCharged()
{
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    for (int i = 0; i < 4; ++i)
        queue.push(Line(20));
    QCOMPARE(queue.take().size(), 4 * 20);
    queue.charge(QByteArray("PONG irc.example\r\n").size()); // 3 s more: 15 s ahead
    queue.push(Line(20));
    QCOMPARE(queue.nextInMs(), qint64(5'001));
}

void TestSendQueue::idleGivesTheBurstBack()
{
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    QCOMPARE(Run(queue, now, QByteArrayList(6, Line(20))), (Departures{0, 0, 0, 0, 2'001, 5'001}));
    now = 60'000; // the server's clock has caught up long ago
    QCOMPARE(Run(queue, now, QByteArrayList(5, Line(20))), (Departures{60'000, 60'000, 60'000, 60'000, 62'001}));
}

void TestSendQueue::clearForgetsLinesAndClock()
{
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    for (int i = 0; i < 10; ++i)
        queue.push(Line(400));
    QCOMPARE(queue.take(), Line(400) + Line(400));
    queue.clear(); // the connection ended
    QCOMPARE(queue.size(), 0);
    QCOMPARE(queue.nextInMs(), qint64(-1));
    QCOMPARE(queue.take(), QByteArray());
    // A new connection is a new client to the server: a full burst again.
    QCOMPARE(Run(queue, now, QByteArrayList(3, Line(20))), (Departures{0, 0, 0}));
}

void TestSendQueue::modelByServerVersion()
{
    // ircu, servers not measured, and a missing version keep the strict default.
    QCOMPARE(PaceModel::ForServer("u2.10.12.19"), PaceModel());
    QCOMPARE(PaceModel::ForServer("solanum-1.0"), PaceModel());
    QCOMPARE(PaceModel::ForServer("ngircd"), PaceModel());
    QCOMPARE(PaceModel::ForServer(""), PaceModel());
    QVERIFY(PaceModel::ForServer("ngircd-26.1") != PaceModel());
    for (const FasterServer &server : FasterServers)
        QCOMPARE(PaceModel::ForServer(QByteArray(server.versionPrefix) + "x"), server.model);

    // A faster model is used as given: a burst of 4, then one line a second.
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    queue.setModel(PaceModel::ForServer("InspIRCd-3"));
    QCOMPARE(Run(queue, now, QByteArrayList(7, Line(400))), (Departures{0, 0, 0, 0, 501, 1'501, 2'501}));
}

// NICK and USER leave under the strict default before the server is known;
// once its 004 names a faster model, the JOIN after the greeting goes at
// once, as the server's own pace allows four lines at once.
void TestSendQueue::serverModelCountsTheBurstAgain()
{
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    queue.push("NICK TvBot_\r\n");
    queue.push("USER Tervalon 0 0 :Tervalon IRC bot by Valkenaar\r\n");
    QCOMPARE(queue.take().count('\n'), 2);
    now = 10;
    queue.push("NICK TvBot_\r\n"); // the nick was taken
    QCOMPARE(queue.take().count('\n'), 1);
    now = 20;
    queue.setModel(PaceModel::ForServer("ngircd-26.1"));
    queue.push("JOIN #tervalon\r\n");
    QCOMPARE(queue.take(), QByteArray("JOIN #tervalon\r\n"));
    // The fourth line went; the fifth waits its second as the model says.
    queue.push(Line(20));
    QCOMPARE(queue.nextInMs(), qint64(4 * 1'000 - 3'500 + 1 - 20));

    // Without the burst, the model just holds from now.
    SendQueue fresh([&now] { return now; });
    fresh.setModel(PaceModel::ForServer("ngircd-26.1"));
    QCOMPARE(Run(fresh, now, QByteArrayList(5, Line(20))), (Departures{20, 20, 20, 20, 521}));
}

// The account login learns from the numbers when its lines have been
// written: every line up to leftUpTo() has, none after it.
void TestSendQueue::numbersTellWhatHasLeft()
{
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    QCOMPARE(queue.lastNumber(), qint64(0));
    QCOMPARE(queue.leftUpTo(), qint64(0));
    for (int i = 0; i < 6; ++i)
        queue.push(Line(20));
    QCOMPARE(queue.lastNumber(), qint64(6));
    QCOMPARE(queue.leftUpTo(), qint64(0));
    QCOMPARE(queue.take().count('\n'), 4); // the burst
    QCOMPARE(queue.leftUpTo(), qint64(4));
    now += queue.nextInMs();
    QCOMPARE(queue.take().count('\n'), 1);
    QCOMPARE(queue.leftUpTo(), qint64(5));

    // A refused line gets no number; cleared lines count as gone.
    while (queue.size() < SendQueue::MaxLines)
        queue.push(Line(20));
    const qint64 last = queue.lastNumber();
    QVERIFY(!queue.push(Line(20)));
    QCOMPARE(queue.lastNumber(), last);
    queue.clear();
    QCOMPARE(queue.leftUpTo(), last);
    // Numbers go on after a clear: a number never names two lines.
    queue.push(Line(20));
    QCOMPARE(queue.lastNumber(), last + 1);
    QCOMPARE(queue.leftUpTo(), last);
    queue.take();
    QCOMPARE(queue.leftUpTo(), last + 1);
}

void TestSendQueue::withdrawnLinesLeaveNoGap()
{
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    const QByteArrayList lines{"NICK a\r\n", "AUTHENTICATE 1\r\n", "AUTHENTICATE 2\r\n", "NICK b\r\n",
                               "AUTHENTICATE 3\r\n"};
    for (const QByteArray &line : lines)
        queue.push(line);
    queue.withdraw(2, 3);
    QCOMPARE(queue.size(), 3);
    QCOMPARE(queue.lastNumber(), qint64(5)); // the others keep their numbers
    QCOMPARE(queue.leftUpTo(), qint64(0));
    queue.withdraw(5, 9);
    QCOMPARE(queue.size(), 2);
    QCOMPARE(queue.take(), QByteArray("NICK a\r\nNICK b\r\n"));
    QCOMPARE(queue.leftUpTo(), qint64(5)); // taken back or taken: all gone
    // Taken back before the pace counted them: they cost nothing.
    queue.push(Line(20));
    queue.push(Line(20));
    QCOMPARE(queue.take().count('\n'), 2);
}

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_sendqueue.moc"
