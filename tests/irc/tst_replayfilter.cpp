// SPDX-License-Identifier: GPL-3.0-or-later
// Replayed history told from live talk: the lines of a connection in, for
// each command whether it is replayed, and what is told once per join.
#include "bot/IrcMessage.h"
#include "bot/ReplayFilter.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks how a ReplayFilter sorts commands into replayed and live, and when it reports the
// replayed ones. lines() feeds it JOIN, PART and BATCH lines as state, asks about the commands
// between them, and passes each live answer back through live(), as the filter needs that to know
// talk has resumed. No event loop runs there, so the counts come out through live(), left() or
// stop(). toldAfterTheReplay() covers the remaining way, a settle timer, and time() checks the
// timestamp parser by itself.
class TestReplayFilter : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void toldAfterTheReplay();
    void time_data();
    void time();
};

namespace {
// The bot's clock: 2024-05-01T12:00:00Z.
constexpr qint64 Now = 1'714'564'800'000;
// Without tags, so that a row can put "@batch=..." or "@time=..." and a space in front of it.
const QByteArray Cmd = ":ann!a@h PRIVMSG #chan :!rules";
} // namespace

void TestReplayFilter::lines_data()
{
    // Lines starting "? " are commands asked about; the others are fed as the
    // session feeds them (own JOIN, PART, BATCH).
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QList<bool>>("replayed");
    QTest::addColumn<QStringList>("told");

    const QByteArray join = ":bot!b@h JOIN #chan";
    QTest::newRow("untagged talk is live")
        << QByteArrayList{join, "? " + Cmd} << QList<bool>{false} << QStringList{};
    // The second command is stamped five seconds after the bot's clock and still counts as
    // replayed: inside a history batch the time does not matter. The last command comes after the
    // batch has closed, so it is live and brings out the count of 2, which stop() must not tell
    // again.
    QTest::newRow("inside a chathistory batch: replayed, told once")
        << QByteArrayList{join, ":srv BATCH +h1 chathistory #chan", "? @batch=h1 " + Cmd,
                          "? @batch=h1;time=2024-05-01T12:00:05.000Z " + Cmd, ":srv BATCH -h1", "? " + Cmd}
        << QList<bool>{true, true, false} << QStringList{u"Left alone 2 replayed commands in #chan"_s};
    // Batch n is of no history type itself; it counts because its opening line is tagged as lying
    // inside z. Nothing live follows, so the count is told by stop().
    QTest::newRow("a znc.in/playback batch, and one nested inside it")
        << QByteArrayList{join, ":srv BATCH +z znc.in/playback #chan", "@batch=z :srv BATCH +n other",
                          "? @batch=n " + Cmd}
        << QList<bool>{true} << QStringList{u"Left alone 1 replayed command in #chan"_s};
    // The batch type decides in the first half, and in the second the closing line ends the effect
    // of the reference h, even though the command still carries it.
    QTest::newRow("a batch of another type, and one already closed, are live")
        << QByteArrayList{join, ":srv BATCH +n netjoin", "? @batch=n " + Cmd, ":srv BATCH +h chathistory #chan",
                          ":srv BATCH -h", "? @batch=h " + Cmd}
        << QList<bool>{false, false} << QStringList{};
    // The join is at 11:00:00.000 and the skew is two seconds. 10:59:57.999 lies 2001 ms before it
    // and is replayed; 10:59:58.000 lies exactly 2000 ms before it and is live.
    QTest::newRow("time before the JOIN's own time (the server's clock), beyond the skew")
        << QByteArrayList{"@time=2024-05-01T11:00:00.000Z " + join, "? @time=2024-05-01T10:59:57.999Z " + Cmd,
                          "? @time=2024-05-01T10:59:58.000Z " + Cmd, "? @time=2024-05-01T11:00:01.000Z " + Cmd}
        << QList<bool>{true, false, false} << QStringList{u"Left alone 1 replayed command in #chan"_s};
    // The join is taken to be at 12:00:00, so a command ten seconds older is replayed and one a
    // single second older falls within the skew.
    QTest::newRow("a JOIN without time: the bot's clock")
        << QByteArrayList{join, "? @time=2024-05-01T11:59:50.000Z " + Cmd, "? @time=2024-05-01T11:59:59.000Z " + Cmd}
        << QList<bool>{true, false} << QStringList{u"Left alone 1 replayed command in #chan"_s};
    QTest::newRow("a channel the bot has not joined, or a private line: time alone says nothing")
        << QByteArrayList{"? @time=2020-01-01T00:00:00.000Z :ann!a@h PRIVMSG #other :!rules",
                          "? @time=2020-01-01T00:00:00.000Z :ann!a@h PRIVMSG bot :!rules"}
        << QList<bool>{false, false} << QStringList{};
    QTest::newRow("a private line in a history batch")
        << QByteArrayList{":srv BATCH +p chathistory bot", "? @batch=p :ann!a@h PRIVMSG bot :!rules"}
        << QList<bool>{true} << QStringList{u"Left alone 1 replayed command said privately"_s};
    QTest::newRow("a time that is no time is live")
        << QByteArrayList{join, "? @time=yesterday " + Cmd} << QList<bool>{false} << QStringList{};
    // The PART closes the first count at 1 and the second JOIN starts from zero, giving 1 and 2
    // rather than one total of 3.
    QTest::newRow("parted and joined again: each join told on its own")
        << QByteArrayList{join, "? @time=2024-05-01T11:00:00.000Z " + Cmd, ":bot!b@h PART #chan",
                          join, "? @time=2024-05-01T11:00:00.000Z " + Cmd,
                          "? @time=2024-05-01T11:00:00.000Z " + Cmd}
        << QList<bool>{true, true, true}
        << QStringList{u"Left alone 1 replayed command in #chan"_s, u"Left alone 2 replayed commands in #chan"_s};
}

void TestReplayFilter::lines()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QList<bool>, replayed);
    QFETCH(QStringList, told);

    ReplayFilter filter([] { return Now; });
    QStringList events;
    connect(&filter, &ReplayFilter::happened, this, [&events](const SessionEvent &e) { events += e.text; });
    filter.begin();
    QList<bool> seen;
    for (const QByteArray &line : lines) {
        if (line.startsWith("? ")) {
            const QByteArray asked = line.sliced(2); // the message's views point into it
            const IrcMessage message = IrcMessage::Parse(asked);
            // Asking is not free of effects: a replayed answer also adds to the count that is told
            // later, so each message is asked about once.
            const bool was = filter.isReplayed(message);
            seen += was;
            if (!was)
                filter.live(message.param(0));
            continue;
        }
        const IrcMessage message = IrcMessage::Parse(line);
        if (message.is("BATCH"))
            filter.batch(message);
        else if (message.is("JOIN"))
            filter.joined(message, message.param(0));
        else if (message.is("PART"))
            filter.left(message.param(0));
    }
    // stop() tells the counts still pending, so it has to run before the events are compared.
    filter.stop();
    QCOMPARE(seen, replayed);
    QCOMPARE(events, told);
}

// Nothing live follows the replay: the count is told once it settles.
void TestReplayFilter::toldAfterTheReplay()
{
    ReplayFilter filter([] { return Now; });
    // Set before the filter begins and sees any message, so the short delay already holds for the
    // replay below.
    filter.setSettleMs(10);
    QSignalSpy told(&filter, &ReplayFilter::happened);
    filter.begin();
    filter.joined(IrcMessage::Parse(":bot!b@h JOIN #chan"), "#chan");
    // Three identical lines count as three; the filter does not merge duplicates.
    for (int i = 0; i < 3; ++i)
        QVERIFY(filter.isReplayed(IrcMessage::Parse("@time=2024-05-01T11:00:00.000Z " + Cmd)));
    QVERIFY(told.wait(2'000));
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.first().first().value<SessionEvent>().text, QStringLiteral("Left alone 3 replayed commands in #chan"));
    QCOMPARE(told.first().first().value<SessionEvent>().kind, SessionEvent::Kind::Ignored);
}

void TestReplayFilter::time_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("with milliseconds") << QByteArray("2024-05-01T12:00:00.250Z") << Now + 250;
    QTest::newRow("without") << QByteArray("2024-05-01T12:00:01Z") << Now + 1000;
    // Text that cannot be read as a full date and time gives -1, which the filter must not mistake
    // for a very old moment: the "yesterday" row above expects such a line to be live.
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    QTest::newRow("no time") << QByteArray("12:00") << qint64(-1);
}

void TestReplayFilter::time()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, ms);
    QCOMPARE(ReplayFilter::ParseTime(text), ms);
}

QTEST_GUILESS_MAIN(TestReplayFilter)
#include "tst_replayfilter.moc"
