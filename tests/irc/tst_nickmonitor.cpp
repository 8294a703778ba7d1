// SPDX-License-Identifier: GPL-3.0-or-later
// Regaining the nick through MONITOR: the lines the session hands the nick
// keeper in, what it sends and whether the 60 s timer still runs.
#include "bot/IRC.h"
#include "bot/IrcMessage.h"
#include "bot/NickKeeper.h"
#include "tests/support/RecordingLink.h"

#include <QTest>

// Plays a server's greeting to a keeper that wants TvBot, and compares the whole of what it sent
// with the row. Support for MONITOR is learnt from a 005, but the watch starts when
// followMonitor() runs at the end of the greeting. From then on a 731 naming the nick brings the
// NICK request, a NICK line of the bot's own ends the watch, and a 734 gives the work back to the
// timer. The tick is not driven here, so a NICK in the result comes from a server line.
class TestNickMonitor : public QObject
{
    Q_OBJECT
private slots:
    void conversations_data();
    void conversations();
};

namespace {
// As the session dispatches them; "376" is the end of the greeting.
void Feed(NickKeeper &keeper, const QByteArray &line)
{
    const IrcMessage message = IrcMessage::Parse(line);
    if (message.is("001")) {
        keeper.welcomed(message);
    } else if (message.is("005")) {
        // Both calls see each 005, as one line can carry NICKLEN and MONITOR together.
        keeper.supported(message);
        keeper.monitorSupported(message);
    } else if (message.is("376")) {
        keeper.followMonitor();
    } else if (message.is("731")) {
        keeper.monitorOffline(message);
    } else if (message.is("734")) {
        keeper.monitorRefused();
    } else if (message.is("NICK")) {
        // The new nick has to be known before followMonitor() runs: that call compares it with the
        // wanted one and sends "MONITOR - TvBot" once they agree.
        keeper.renamed(message.nick, message.text());
        keeper.followMonitor();
    } else {
        QFAIL(line.constData());
    }
}

// Registers the bot as TvBot_ without a refusal first, which is enough to make it want TvBot.
const QByteArray Welcome = ":srv 001 TvBot_ :Welcome";
const QByteArray Monitor = ":srv 005 TvBot_ MONITOR=100 NICKLEN=30 :are supported";
const QByteArray NoMonitor = ":srv 005 TvBot_ NICKLEN=30 :are supported";
// Has no MONITOR token. Fed after Monitor, it must not undo the support already told.
const QByteArray More = ":srv 005 TvBot_ CHANTYPES=# :are supported";
const QByteArray End = ":srv 376 TvBot_ :End of MOTD";
} // namespace

void TestNickMonitor::conversations_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("timer");

    QTest::newRow("under another nick: watched once the greeting ends, the timer stopped")
        << QByteArrayList{Welcome, Monitor, More, End} << QByteArray("MONITOR + TvBot\r\n") << false;
    QTest::newRow("731 names the nick: asked for at once")
        << QByteArrayList{Welcome, Monitor, End, ":srv 731 TvBot_ :other,TvBot"}
        << QByteArray("MONITOR + TvBot\r\nNICK TvBot\r\n") << false;
    // The part from the ! on is cut off and case is ignored, yet the request uses the profile's
    // spelling, TvBot.
    QTest::newRow("731 with a full mask, in another case")
        << QByteArrayList{Welcome, Monitor, End, ":srv 731 TvBot_ :tvbot!x@y"}
        << QByteArray("MONITOR + TvBot\r\nNICK TvBot\r\n") << false;
    QTest::newRow("730 or a 731 of others: nothing")
        << QByteArrayList{Welcome, Monitor, End, ":srv 731 TvBot_ :other"} << QByteArray("MONITOR + TvBot\r\n")
        << false;
    QTest::newRow("the nick back: the watch ends")
        << QByteArrayList{Welcome, Monitor, End, ":srv 731 TvBot_ :TvBot", ":TvBot_!t@h NICK :TvBot"}
        << QByteArray("MONITOR + TvBot\r\nNICK TvBot\r\nMONITOR - TvBot\r\n") << false;
    QTest::newRow("without MONITOR the timer stays")
        << QByteArrayList{Welcome, NoMonitor, End} << QByteArray() << true;
    // The watch was asked for and then refused, so the MONITOR line is sent and the timer still
    // has to run.
    QTest::newRow("a full list (734): the timer takes over")
        << QByteArrayList{Welcome, Monitor, End, ":srv 734 TvBot_ 100 TvBot :Monitor list is full"}
        << QByteArray("MONITOR + TvBot\r\n") << true;
    QTest::newRow("registered under its own nick: nothing watched")
        << QByteArrayList{":srv 001 TvBot :Welcome", ":srv 005 TvBot MONITOR=100 :are supported",
                          ":srv 376 TvBot :End"}
        << QByteArray() << false;
}

void TestNickMonitor::conversations()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, sent);
    QFETCH(bool, timer);

    TProfile profile;
    profile.Nick = "TvBot";
    RecordingLink link;
    NickKeeper keeper(profile, link);
    keeper.begin({});
    for (const QByteArray &line : lines)
        Feed(keeper, line);
    QCOMPARE(link.take(), sent);
    QCOMPARE(keeper.isRegaining(), timer);
}

QTEST_GUILESS_MAIN(TestNickMonitor)
#include "tst_nickmonitor.moc"
