// SPDX-License-Identifier: GPL-3.0-or-later
// The session's dispatch of comings and goings (Presence) and of what a
// modern server adds (ModernServer): each line reaches the parts it
// concerns, and only those.
#include "bot/ChannelKeeper.h"
#include "bot/IrcMessage.h"
#include "bot/ModernServer.h"
#include "bot/NickKeeper.h"
#include "bot/Presence.h"
#include "tests/support/RecordingLink.h"

#include <QSignalSpy>
#include <QTest>

// Feeds parsed server lines to a freshly built set of the bot's parts and checks what those parts
// know afterwards. dispatch() plays a short sequence through Presence, which works on the same
// keepers and account tracker that the Parts fixture exposes, so one call can be judged by the
// state of several parts. modernLines() puts one line through ModernServer in a fixed order,
// admits() first and take() only if the line was admitted, then counts the signals. Qt Test calls
// the matching _data() slot first and runs the test once per row.
class TestPresence : public QObject
{
    Q_OBJECT
private slots:
    void dispatch_data();
    void dispatch();
    void modernLines_data();
    void modernLines();
};

namespace {
const ChannelKeeper::Policies Scaled{{5, 5, 1, 0.0, 3, 300'000, true, 0}, {5, 10, 2, 0.0, 0, 0, false, 2}};

struct Parts
{
    // The member initialisers have already run when this body starts, so the parts were built
    // around a profile that did not yet hold these names. Both are filled in before the three
    // begin() calls, so that the parts start with TvBot and #tervalon in place.
    Parts()
    {
        profile.Nick = "TvBot";
        profile.Channel = "#tervalon";
        nicks.begin({});
        channels.begin(true);
        modern.begin(false);
    }
    // Declaration order is construction order. The profile and the link come first because the
    // keepers take them, sent stands before modern because modern's callback appends to it, and
    // presence comes last because it is wired to the others.
    TProfile profile;
    RecordingLink link;
    NickKeeper nicks{profile, link};
    ChannelKeeper channels{profile, link, Scaled, [] { return qint64(0); }, [] { return 0.5; }};
    QByteArrayList sent;
    ModernServer modern{[this](const QByteArray &line) { sent += line; }, link};
    Presence presence{nicks, channels, modern.replay(), modern.accounts()};
};
} // namespace

void TestPresence::dispatch_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("taken"); // the last line
    QTest::addColumn<QByteArrayList>("in");
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<int>("known"); // users the tracker knows
    const QByteArray welcome = ":srv 001 TvBot_ :Welcome";
    const QByteArray join = ":TvBot!b@h JOIN #tervalon";
    QTest::newRow("own JOIN") << QByteArrayList{join} << true << QByteArrayList{"#tervalon"} << QByteArray("TvBot") << 0;
    QTest::newRow("another's JOIN: the tracker only")
        << QByteArrayList{":ann!a@h JOIN #tervalon"} << true << QByteArrayList{} << QByteArray("TvBot") << 1;
    QTest::newRow("own PART") << QByteArrayList{join, ":TvBot!b@h PART #tervalon"} << true << QByteArrayList{}
                              << QByteArray("TvBot") << 0;
    QTest::newRow("another's PART leaves the bot in")
        << QByteArrayList{join, ":ann!a@h JOIN #tervalon", ":ann!a@h PART #tervalon"} << true
        << QByteArrayList{"#tervalon"} << QByteArray("TvBot") << 0;
    QTest::newRow("own KICK") << QByteArrayList{join, ":op!o@h KICK #tervalon TvBot :out"} << true << QByteArrayList{}
                              << QByteArray("TvBot") << 0;
    // The names list counts the bot too: op and TvBot make 2, while the bot's own JOIN alone
    // leaves the tracker at 0.
    QTest::newRow("NAMES") << QByteArrayList{join, ":srv 353 TvBot = #tervalon :@op TvBot"} << true
                           << QByteArrayList{"#tervalon"} << QByteArray("TvBot") << 2;
    // The welcome first makes TvBot_ the current nick. Without it the nick would already read
    // TvBot, as in the rows that have no 001, and the NICK line would prove nothing.
    QTest::newRow("own NICK") << QByteArrayList{welcome, ":TvBot_!b@h NICK :TvBot"} << true << QByteArrayList{}
                              << QByteArray("TvBot") << 0;
    // The numeric is taken, yet the bot still counts as TvBot_: news that the wanted nick is
    // offline does not change the current nick, the NICK line of the row above does.
    QTest::newRow("MONITOR offline") << QByteArrayList{welcome, ":srv 731 TvBot_ :TvBot"} << true << QByteArrayList{}
                                     << QByteArray("TvBot_") << 0;
    QTest::newRow("a numeric of another part is left") << QByteArrayList{":srv 433 * TvBot :in use"} << false
                                                       << QByteArrayList{} << QByteArray("TvBot") << 0;
    QTest::newRow("a NOTICE is left") << QByteArrayList{":ann!a@h NOTICE TvBot :hi"} << false << QByteArrayList{}
                                      << QByteArray("TvBot") << 0;
}

void TestPresence::dispatch()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, taken);
    QFETCH(QByteArrayList, in);
    QFETCH(QByteArray, nick);
    QFETCH(int, known);
    Parts parts;
    bool last = false;
    for (const QByteArray &line : lines) {
        const IrcMessage message = IrcMessage::Parse(line);
        // The welcome goes straight to the nick keeper and leaves last alone, so the taken column
        // speaks of the last line given to Presence.
        if (message.is("001"))
            parts.nicks.welcomed(message);
        else
            last = parts.presence.take(message);
    }
    QCOMPARE(last, taken);
    QCOMPARE(parts.channels.inChannels(), in);
    QCOMPARE(parts.nicks.nick(), nick);
    QCOMPARE(parts.modern.accounts().known(), qsizetype(known));
}

void TestPresence::modernLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QByteArray>("failKey"); // empty: no refusal
    QTest::addColumn<int>("notes"); // events said at once
    QTest::newRow("plain line") << QByteArray(":srv NOTICE * :hi") << true << false << QByteArray() << 0;
    QTest::newRow("good tags") << QByteArray("@time=2024-01-01T00:00:00.000Z :srv NOTICE * :hi") << true << false
                               << QByteArray() << 0;
    // For a line that is not admitted the taken column is not compared, and notes is 0 because the
    // drop is not reported within the call.
    QTest::newRow("tags and nothing else") << QByteArray("@a=b") << false << false << QByteArray() << 0;
    QTest::newRow("an empty key") << QByteArray("@=b :srv NOTICE * :hi") << false << false << QByteArray() << 0;
    // The key joins the command and its first two parameters with spaces; the channel and the text
    // stay out of it. A refusal goes out through failed and not as an event, hence 0 notes.
    QTest::newRow("FAIL") << QByteArray(":srv FAIL JOIN CHANNEL_FULL #c :Full") << true << true
                          << QByteArray("FAIL JOIN CHANNEL_FULL") << 0;
    QTest::newRow("WARN for the log") << QByteArray(":srv WARN * SLOW :Lag") << true << true << QByteArray() << 1;
    QTest::newRow("NOTE for the log") << QByteArray("NOTE * HI :there") << true << true << QByteArray() << 1;
    QTest::newRow("BATCH") << QByteArray(":srv BATCH +r chathistory #c") << true << true << QByteArray() << 0;
}

void TestPresence::modernLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, admitted);
    QFETCH(bool, taken);
    QFETCH(QByteArray, failKey);
    QFETCH(int, notes);
    Parts parts;
    QSignalSpy failed(&parts.modern, &ModernServer::failed);
    QSignalSpy happened(&parts.modern, &ModernServer::happened);
    const IrcMessage message = IrcMessage::Parse(line);
    QCOMPARE(parts.modern.admits(message), admitted);
    if (admitted)
        QCOMPARE(parts.modern.take(message), taken);
    QCOMPARE(failed.size(), failKey.isEmpty() ? 0 : 1);
    if (!failKey.isEmpty())
        QCOMPARE(failed.first().first().toByteArray(), failKey);
    QCOMPARE(happened.size(), notes);
    // Drops are counted, and said once for the turn.
    QCOMPARE(parts.modern.malformed(), admitted ? 0 : 1);
    // The second admits() raises the count to 2 before control returns to the event loop.
    // QTRY_COMPARE then runs the loop until the one report arrives, covering both drops.
    if (!admitted) {
        parts.modern.admits(message);
        QTRY_COMPARE(happened.size(), 1);
        QVERIFY(happened.first().first().value<SessionEvent>().text.startsWith(u"2 received lines dropped"));
    }
}

QTEST_GUILESS_MAIN(TestPresence)
#include "tst_presence.moc"
