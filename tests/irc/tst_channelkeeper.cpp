// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ChannelKeeper.h"
#include "bot/IRC.h"
#include "bot/IrcMessage.h"
#include "bot/ServerLine.h"
#include "tests/support/RecordingLink.h"

#include <QSignalSpy>
#include <QTest>

// The channel of the bot fed kicks, refusals and JOINs by hand, with the
// schedules scaled down to milliseconds and a clock the test moves: which JOIN
// lines go out, and when the keeper gives up and says so.
class TestChannelKeeper : public QObject
{
    Q_OBJECT
private slots:
    void conversations_data();
    void conversations();
    void severalChannels();
    void addedAndRemoved_data();
    void addedAndRemoved();
};

namespace {
const QByteArray Join = IRC::MakeJoin("#tervalon");
const QByteArray Kick = ":op!u@h KICK #tervalon TvBot :behave";
const QByteArray Banned = ":srv 474 TvBot #tervalon :Cannot join channel (+b)";
// The 3 and the 300 s come from the first policy in Scaled (3 rejoins, 300'000 ms); change one and
// the other must follow.
const QString KickedOut = QStringLiteral("Kicked from #tervalon by op (behave); not rejoining after 3 rejoins within 300 s");
// Three tries are the first JOIN plus the two retries, after 5 ms and 10 ms, that Scaled grants a
// refused JOIN.
const QString BannedOut = QStringLiteral("#tervalon: Cannot join channel (+b) (gave up after 3 tries to join)");

// Rejoins 5 ms after a kick, at most 3 in 300 s; a refused JOIN again after
// 5 ms, then 10 ms, then no more.
const ChannelKeeper::Policies Scaled{{5, 5, 1, 0.0, 3, 300'000, true, 0}, {5, 10, 2, 0.0, 0, 0, false, 2}};

// The keeper of a bot "TvBot" in "#tervalon", on the scaled schedules and a
// clock the test moves, sending to a recording link.
struct Keeper
{
    Keeper()
    {
        profile.Nick = "TvBot";
        profile.Channel = "#tervalon";
    }
    TProfile profile;
    RecordingLink link;
    qint64 now = 0;
    ChannelKeeper keeper{profile, link, Scaled, [this] { return now; }, [] { return 0.5; }};
    QSignalSpy gaveUp{&keeper, &ChannelKeeper::gaveUp};
    QSignalSpy refused{&keeper, &ChannelKeeper::refused};
};

// The link's output is compared as one run of bytes, so Joins(2) also proves that nothing else was
// sent before, between or after the two lines.
QByteArray Joins(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += Join;
    return lines;
}
} // namespace

void TestChannelKeeper::conversations_data()
{
    QTest::addColumn<bool>("keepTrying");
    // Server lines, and: greeting (the JOIN after it), tick (the due JOIN's
    // time comes), end and begin (of a connection), hold (Offline), down and
    // up (the link), +300s (the clock moves on).
    QTest::addColumn<QByteArrayList>("events");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("gaveUp");
    QTest::addColumn<QByteArrayList>("refused");
    QTest::addColumn<bool>("due"); // a JOIN is still due at the end

    const QStringList none;
    const QByteArrayList noLines;

    QTest::newRow("the greeting's JOIN")
        << true << QByteArrayList{"greeting"} << Join << none << noLines << false;
    QTest::newRow("kicked: back after the delay")
        << true << QByteArrayList{"greeting", Kick, "tick"} << Joins(2) << none << noLines << false;
    QTest::newRow("kicked, not staying connected: stays out")
        << false << QByteArrayList{"greeting", Kick} << Join << none << noLines << false;
    QTest::newRow("someone else kicked")
        << true << QByteArrayList{":op!u@h KICK #tervalon Al :bye"} << QByteArray() << none << noLines << false;
    QTest::newRow("kicked from another channel")
        << true << QByteArrayList{":op!u@h KICK #other TvBot :bye"} << QByteArray() << none << noLines << false;
    QTest::newRow("KICK without a nick")
        << true << QByteArrayList{":op!u@h KICK #tervalon"} << QByteArray() << none << noLines << false;
    QTest::newRow("kick read without regard to case")
        << true << QByteArrayList{":op!u@h KICK #TerValon tvbot :bye", "tick"} << Join << none << noLines << false;
    QTest::newRow("fourth kick within the window: stays out")
        << true << QByteArrayList{Kick, "tick", Kick, "tick", Kick, "tick", Kick} << Joins(3) << QStringList{KickedOut}
        << noLines << false;
    QTest::newRow("fourth kick without a reason")
        << true << QByteArrayList{Kick, "tick", Kick, "tick", Kick, "tick", ":op!u@h KICK #tervalon TvBot"}
        << Joins(3)
        << QStringList{QStringLiteral("Kicked from #tervalon by op (); not rejoining after 3 rejoins within 300 s")}
        << noLines << false;
    QTest::newRow("kicks while a refused JOIN is retried count as rejoins")
        << true << QByteArrayList{Banned, Kick, "tick", Kick, "tick", Kick, "tick", Kick} << Joins(3)
        << QStringList{KickedOut} << noLines << false;
    QTest::newRow("kicks count across connections")
        << true
        << QByteArrayList{Kick, "tick", "end", "begin", Kick, "tick", "end", "begin", Kick, "tick", "end", "begin", Kick}
        << Joins(3) << QStringList{KickedOut} << noLines << false;
    QTest::newRow("the window passes: rejoins again")
        << true << QByteArrayList{Kick, "tick", Kick, "tick", Kick, "tick", "+300s", Kick, "tick"} << Joins(4) << none
        << noLines << false;
    QTest::newRow("Offline holds the rejoin")
        << true << QByteArrayList{Kick, "hold"} << QByteArray() << none << noLines << false;
    QTest::newRow("no JOIN while the link is down, and no rejoin counted")
        << true << QByteArrayList{Kick, "down", "tick", "up", Kick, "tick", Kick, "tick", Kick, "tick"} << Joins(3)
        << none << noLines << false;
    QTest::newRow("refused JOIN: given up after three tries")
        << true << QByteArrayList{"greeting", Banned, "tick", Banned, "tick", Banned} << Joins(3)
        << QStringList{BannedOut} << noLines << false;
    QTest::newRow("refused JOIN, then in: the next refusal starts afresh")
        << true
        << QByteArrayList{"greeting", Banned, "tick", ":TvBot!u@h JOIN #tervalon", Banned, "tick", Banned, "tick"}
        << Joins(4) << none << noLines << false;
    QTest::newRow("someone else's JOIN is no success")
        << true << QByteArrayList{Banned, ":Al!u@h JOIN #tervalon", "tick", Banned, "tick", Banned} << Joins(2)
        << QStringList{BannedOut} << noLines << false;
    QTest::newRow("refused JOIN, not staying connected: shown at once")
        << false << QByteArrayList{"greeting", Banned} << Join << none << QByteArrayList{Banned} << false;
    QTest::newRow("refused JOIN due")
        << true << QByteArrayList{Banned} << QByteArray() << none << noLines << true;
    QTest::newRow("the end of a connection ends the retries of a refused JOIN")
        << true << QByteArrayList{Banned, "end", "begin", Banned, "tick", Banned, "tick"} << Joins(2) << none << noLines
        << false;
}

void TestChannelKeeper::conversations()
{
    QFETCH(bool, keepTrying);
    QFETCH(QByteArrayList, events);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, gaveUp);
    QFETCH(QByteArrayList, refused);
    QFETCH(bool, due);

    Keeper fixture;
    const TProfile &profile = fixture.profile;
    RecordingLink &link = fixture.link;
    qint64 &now = fixture.now;
    ChannelKeeper &keeper = fixture.keeper;
    const QSignalSpy &gaveUpSpy = fixture.gaveUp;
    const QSignalSpy &refusedSpy = fixture.refused;
    keeper.begin(keepTrying);

    for (const QByteArray &event : events) {
        const QByteArrayView command = IRC::CommandOf(event);
        if (event == "greeting") {
            keeper.join();
        } else if (event == "tick") {
            QVERIFY2(keeper.joinDue(), "a tick with no JOIN due");
            QTRY_VERIFY_WITH_TIMEOUT(!keeper.joinDue(), 5'000);
        } else if (event == "end") {
            keeper.stop();
        } else if (event == "begin") {
            keeper.begin(keepTrying);
        } else if (event == "hold") {
            keeper.hold();
        } else if (event == "down" || event == "up") {
            link.up = event == "up";
        } else if (event == "+300s") {
            now += 300'000;
        } else if (command == "KICK") {
            keeper.kicked(IrcMessage::Parse(event), profile.Nick);
        } else if (command == "JOIN") {
            if (ServerLine::SameNick(IRC::NickOf(event), profile.Nick))
                keeper.joined(IRC::ParamsOf(event).value(0));
        } else if (ServerLine::RefusesJoin(command)) {
            keeper.joinRefused(IrcMessage::Parse(event));
        } else {
            QFAIL(event.constData());
        }
    }

    QCOMPARE(link.sent, sent);
    QStringList messages;
    for (const QList<QVariant> &signal : std::as_const(gaveUpSpy))
        messages += signal.first().toString();
    QCOMPARE(messages, gaveUp);
    QByteArrayList refusals;
    for (const QList<QVariant> &signal : std::as_const(refusedSpy))
        refusals += signal.first().toByteArray();
    QCOMPARE(refusals, refused);
    QCOMPARE(keeper.joinDue(), due);
    QVERIFY(link.ahead.isEmpty()); // a JOIN waits its turn like any line
}

// Three channels, one keyed: one JOIN line, keyed first; a kick or a refusal
// in one channel brings a JOIN of that one alone, with its key, on its own
// schedule; which channels the bot is in follows the JOINs, kicks and PARTs.
void TestChannelKeeper::severalChannels()
{
    Keeper fixture;
    RecordingLink &link = fixture.link;
    ChannelKeeper &keeper = fixture.keeper;
    const QSignalSpy &gaveUp = fixture.gaveUp;
    const QSignalSpy &refused = fixture.refused;
    // The profile's channel again in the list is joined once.
    keeper.begin(true, {{"#two", ""}, {"#club", "s3cret"}, {"#TERVALON", ""}});
    QCOMPARE(keeper.channels(), (QByteArrayList{"#tervalon", "#two", "#club"}));
    keeper.join();
    QCOMPARE(link.take(), QByteArray("JOIN #club,#tervalon,#two s3cret\r\n"));
    for (const QByteArray &channel : {"#club", "#tervalon", "#Two"})
        keeper.joined(channel);
    keeper.joined("#elsewhere"); // not one of its channels
    QCOMPARE(keeper.inChannels(), (QByteArrayList{"#club", "#tervalon", "#Two"}));

    const auto kick = [&](const QByteArray &line) { keeper.kicked(IrcMessage::Parse(line), "TvBot"); };
    kick(":op!u@h KICK #two TvBot :out");
    QCOMPARE(keeper.inChannels(), (QByteArrayList{"#club", "#tervalon"}));
    QVERIFY(keeper.joinDue());
    QTRY_VERIFY_WITH_TIMEOUT(!keeper.joinDue(), 5'000);
    QCOMPARE(link.take(), QByteArray("JOIN #two\r\n"));

    // The keyed channel refuses: tried again with its key, then given up,
    // while the kicks of the other channel keep their own count.
    keeper.joinRefused(IrcMessage::Parse(":srv 475 TvBot #club :Cannot join channel (+k)"));
    QTRY_VERIFY_WITH_TIMEOUT(!keeper.joinDue(), 5'000);
    QCOMPARE(link.take(), QByteArray("JOIN #club s3cret\r\n"));
    for (int i = 0; i < 2; ++i) {
        kick(":op!u@h KICK #tervalon TvBot :out");
        QTRY_VERIFY_WITH_TIMEOUT(!keeper.joinDue(), 5'000);
    }
    QCOMPARE(link.take(), QByteArray("JOIN #tervalon\r\nJOIN #tervalon\r\n"));
    keeper.joinRefused(IrcMessage::Parse(":srv 475 TvBot #club :Cannot join channel (+k)"));
    QTRY_VERIFY_WITH_TIMEOUT(!keeper.joinDue(), 5'000);
    keeper.joinRefused(IrcMessage::Parse(":srv 475 TvBot #club :Cannot join channel (+k)"));
    QCOMPARE(link.take(), QByteArray("JOIN #club s3cret\r\n"));
    QCOMPARE(gaveUp.size(), 1);
    QCOMPARE(gaveUp.first().first().toString(),
             QStringLiteral("#club: Cannot join channel (+k) (gave up after 3 tries to join)"));
    // A third kick from #tervalon is still allowed (#two's counts apart), a refusal elsewhere is only shown.
    kick(":op!u@h KICK #tervalon TvBot :out");
    QTRY_VERIFY_WITH_TIMEOUT(!keeper.joinDue(), 5'000);
    QCOMPARE(link.take(), QByteArray("JOIN #tervalon\r\n"));
    keeper.joined("#tervalon"); // the server confirms the rejoin
    keeper.joinRefused(IrcMessage::Parse(":srv 474 TvBot #other :Cannot join channel (+b)"));
    QCOMPARE(refused.size(), 1);

    keeper.parted("#CLUB");
    QCOMPARE(keeper.inChannels(), QByteArrayList{"#tervalon"});
    keeper.stop();
    QCOMPARE(keeper.inChannels(), QByteArrayList());
    QCOMPARE(link.sent, QByteArray());
}

// A further channel added or removed while online (an owner's !join and
// !part): steps "add #x [key]" and "remove #x" (their results in "results"),
// "joined #x", "kick #x" (which schedules a rejoin).
void TestChannelKeeper::addedAndRemoved_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<QByteArrayList>("channels");
    QTest::addColumn<QByteArrayList>("in");

    QTest::newRow("added: joined at once, with its key")
        << QByteArrayList{"add #x s3cret", "joined #x"} << QByteArray("JOIN #x s3cret\r\n") << QList<bool>{true}
        << QByteArrayList{"#tervalon", "#x"} << QByteArrayList{"#tervalon", "#x"};
    QTest::newRow("one of its own already: nothing")
        << QByteArrayList{"add #TERVALON", "add #x", "add #X"} << QByteArray("JOIN #x\r\n")
        << QList<bool>{false, true, false} << QByteArrayList{"#tervalon", "#x"} << QByteArrayList{"#tervalon"};
    QTest::newRow("removed while in it: parted")
        << QByteArrayList{"add #x", "joined #x", "remove #X"} << QByteArray("JOIN #x\r\nPART #X\r\n")
        << QList<bool>{true, true} << QByteArrayList{"#tervalon"} << QByteArrayList{"#tervalon", "#x"};
    QTest::newRow("removed while not in it: no PART")
        << QByteArrayList{"add #x", "remove #x"} << QByteArray("JOIN #x\r\n") << QList<bool>{true, true}
        << QByteArrayList{"#tervalon"} << QByteArrayList{"#tervalon"};
    QTest::newRow("removed after a kick: no rejoin follows")
        << QByteArrayList{"add #x", "joined #x", "kick #x", "remove #x"} << QByteArray("JOIN #x\r\n")
        << QList<bool>{true, true} << QByteArrayList{"#tervalon"} << QByteArrayList{"#tervalon"};
    QTest::newRow("the profile's own or a stranger: not removed")
        << QByteArrayList{"remove #tervalon", "remove #other"} << QByteArray() << QList<bool>{false, false}
        << QByteArrayList{"#tervalon"} << QByteArrayList{"#tervalon"};
}

void TestChannelKeeper::addedAndRemoved()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArray, sent);
    QFETCH(QList<bool>, results);
    QFETCH(QByteArrayList, channels);
    QFETCH(QByteArrayList, in);
    Keeper fixture;
    ChannelKeeper &keeper = fixture.keeper;
    keeper.begin(true);
    keeper.join();
    keeper.joined("#tervalon");
    fixture.link.take();
    QList<bool> got;
    for (const QByteArray &step : steps) {
        const QByteArrayList words = step.split(' ');
        if (words[0] == "add")
            got += keeper.add({words[1], words.value(2)});
        else if (words[0] == "remove")
            got += keeper.remove(words[1]);
        else if (words[0] == "joined")
            keeper.joined(words[1]);
        else if (words[0] == "kick")
            keeper.kicked(IrcMessage::Parse(":op!u@h KICK " + words[1] + " TvBot :out"), "TvBot");
    }
    QCOMPARE(fixture.link.take(), sent);
    QCOMPARE(got, results);
    QCOMPARE(keeper.channels(), channels);
    QCOMPARE(keeper.inChannels(), in);
    QVERIFY(!keeper.joinDue()); // nothing left to rejoin, a removed channel least of all
}

QTEST_MAIN(TestChannelKeeper)
#include "tst_channelkeeper.moc"
