// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IdentResponder.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/LoginLines.h"
#include "tests/support/NothingMore.h"
#include "tests/support/ScriptedServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <memory>

// Staying connected against a server of the test's own: what ends a
// connection, what follows, and the exact bytes of each new connection. Every
// wait of the session is scaled down to milliseconds.
class TestReconnectScripted : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order they are declared. A slot whose name ends in _data is
    // not a test itself: it fills the table for the slot of the same name, which then runs once
    // per row.
    void reconnectsAfterUnaskedEnd_data();
    void reconnectsAfterUnaskedEnd();
    void settingOffStaysOffline();
    void countdownThenOfflineCancels();
    void endsForGood_data();
    void endsForGood();
    void throttledWaitsLonger_data();
    void throttledWaitsLonger();
    void stableConnectionStartsDelaysAgain_data();
    void stableConnectionStartsDelaysAgain();
    void deadLink_data();
    void deadLink();
    void answeredPingKeepsLink();
    void noRegistrationInTime();
    void serverThatClosesAtOnceIsNotStormed();
    void queueOfOldConnectionDropped();
    void rejoinAfterKick();
    void refusedJoinRetriedThenShown();
    void refusedJoinThenAdmitted();
    void destroyedWhileWaitingSendsNothing();
    void cyclesLeaveNoDescriptors();
};

namespace {

// Compared with everything received so far, so a second JOIN or any other line sent along with it
// fails the match too.
const QByteArray Join = "JOIN #tervalon\r\n";


// The view during a countdown: Online disabled, Offline enabled. The seconds are rounded up, so
// 2500 ms left reads as 3 s and a delay of under a second as 1 s.
QStringList Reconnecting(int seconds)
{
    return BotUnderTest::viewOf(QStringLiteral("Status: Reconnecting in %1 s").arg(seconds), false, true);
}

// The view during an attempt the bot makes by itself, with Offline still there to call it off.
QStringList Connecting()
{
    return BotUnderTest::viewOf(QStringLiteral("Status: Connecting"), false, true);
}

// Waits for the connection numbered count (1 the first) and the bot's login on it.
bool LoginOn(ScriptedServer &server, int count, int timeoutMs = 5'000)
{
    // The login has to be the whole of what was received, so a line left over from an earlier
    // connection, or a QUIT, makes this time out. The count is a lower bound: callers that care
    // about extra connections check the number themselves.
    const auto loggedIn = [&] { return server.connectionCount() >= count && server.received() == LoginLines(); };
    if (!QTest::qWaitFor(loggedIn, timeoutMs)) {
        // The caller's QVERIFY can only report "false", so what was really seen is printed here.
        qWarning() << "connections" << server.connectionCount() << "received" << server.received();
        return false;
    }
    // Emptied, so that the next comparison, such as the one in Greet, starts from nothing.
    server.takeReceived();
    return true;
}

// The greeting on the current connection, up to the JOIN it brings.
bool Greet(BotUnderTest &bot, ScriptedServer &server)
{
    // Needs LoginOn to have returned true first: login lines still in the buffer would keep the
    // comparison with Join from ever matching. The JOIN and the online view are awaited together,
    // as either may be seen first.
    server.write(Greeting());
    if (!QTest::qWaitFor([&] { return server.received() == Join && bot.view() == BotUnderTest::online(); }, 5'000)) {
        qWarning() << "after the greeting" << server.received() << bot.view();
        return false;
    }
    server.takeReceived();
    return true;
}

// Comes before the click on Online. It turns reconnecting on, so a test that wants it off has to
// say so after this call, not before.
void Setup(BotUnderTest &bot,
           const Session::Timeouts &timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer))
{
    bot.session.setTimeouts(timeouts);
    bot.reconnect(true);
}

// True when no further connection is made within ms: for the cases that must stay away.
bool NoConnectionAfter(ScriptedServer &server, int count, int ms)
{
    // count is the number of connections already made. A larger one would let a new connection
    // pass unnoticed.
    return NothingMore([&] { return server.connectionCount() > count; }, ms);
}

int OpenDescriptors()
{
    // Linux lists a process's open descriptors here as links. Without QDir::System the ones that
    // lead to sockets would be left out. The number means little by itself and serves for
    // comparison with an earlier one; without /proc the listing is empty and gives 0.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Resident memory as Linux reports it, or -1 when the file cannot be opened or has no such line.
qint64 ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so a loop on atEnd() could stop before the first line;
    // readAll() reads on until nothing comes. From "VmRSS:   12345 kB", mid(6) drops the label,
    // trimmed() the blanks, and the first word left is 12345.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

// The ways a connection can end without the user asking for it. Each has to lead to the same three
// views and one new connection.
void TestReconnectScripted::reconnectsAfterUnaskedEnd_data()
{
    // What the server says just before the end; empty when it says nothing.
    QTest::addColumn<QByteArray>("last");
    // Looked at only when serverCloses is true.
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("serverCloses"); // false: it says ERROR and leaves its side open
    QTest::newRow("server closes") << QByteArray() << false << true;
    QTest::newRow("connection reset") << QByteArray() << true << true;
    QTest::newRow("ping timeout") << QByteArray("ERROR :Closing Link: TvBot[127.0.0.1] (Ping timeout: 180 seconds)\r\n")
                                  << false << true;
    QTest::newRow("excess flood") << QByteArray("ERROR :Closing Link: TvBot[127.0.0.1] (Excess Flood)\r\n") << false
                                  << true;
    // ERROR is the server's last word: the bot closes its side itself.
    QTest::newRow("ERROR, the server never closes") << QByteArray("ERROR :closing link\r\n") << false << false;
}

void TestReconnectScripted::reconnectsAfterUnaskedEnd()
{
    QFETCH(QByteArray, last);
    QFETCH(bool, reset);
    QFETCH(bool, serverCloses);
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Setup(bot);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));
    // Forgets the first login, so that the record compared below begins with the end of the
    // connection.
    bot.events.clear();

    // Written before the end is brought about, so that the bot has the server's reason to read as
    // well as the close.
    server.write(last);
    if (!serverCloses)
        QVERIFY(server.waitForPeerClosed());
    else if (reset)
        server.reset();
    else
        server.close();

    // A fresh connection that carries the login and nothing of the old one.
    QVERIFY(LoginOn(server, 2));
    QVERIFY(Greet(bot, server));
    // Lets events still pending be delivered, so that a stray view change gets into the record
    // before it is compared.
    QCoreApplication::processEvents();
    // The whole record in order: a view shown twice, or another one in between, would fail here.
    // The countdown shows only "1 s" because the scaled delay is no longer than a second.
    QCOMPARE(bot.events, (QStringList{QStringLiteral("view: ") + Reconnecting(1).join(u", "),
                                      QStringLiteral("view: ") + Connecting().join(u", "),
                                      QStringLiteral("view: ") + BotUnderTest::online().join(u", ")}));
    QCOMPARE(server.connectionCount(), 2);
}

// Off, an end is an end: the window as a disconnect leaves it, and no new connection.
void TestReconnectScripted::settingOffStaysOffline()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Setup(bot);
    // After Setup, which has just turned reconnecting on.
    bot.reconnect(false);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));
    server.close();
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QVERIFY(NoConnectionAfter(server, 1, 300));
    QCOMPARE(bot.errors(), QStringList());
}

// The countdown runs down in the window, Offline ends it at once, and a later Online starts from a
// clean state.
void TestReconnectScripted::countdownThenOfflineCancels()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    // Long enough to see the number change: 2500 ms shows 3 s, and 2 s once no more than 2000 ms
    // are left. Without jitter the start is the same in every run.
    timeouts.reconnect.firstMs = 2'500;
    timeouts.reconnect.jitter = 0;
    Setup(bot, timeouts);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));

    server.close();
    QTRY_COMPARE(bot.view(), Reconnecting(3));
    // The window's own enabling rule does not open Online while the bot waits.
    bot.session.setOnlineEnabled(true);
    QCOMPARE(bot.view(), Reconnecting(3));
    QTRY_COMPARE(bot.view(), Reconnecting(2));

    // The checks after this are plain compares, not QTRY: the cancelling has to be complete when
    // the click returns, without a turn of the event loop.
    bot.session.OfflineButtonClick();
    QCOMPARE(bot.view(), BotUnderTest::offline());
    QVERIFY(!bot.session.isWaitingToReconnect());
    // -1 stands for no reconnection planned, which 0 could not, as that would read as one that is
    // due now.
    QCOMPARE(bot.session.reconnectInMs(), -1);
    QVERIFY(!bot.session.identServer()->isListening());
    // As long as the full delay, so a timer that survived Offline would go off within this wait.
    QVERIFY(NoConnectionAfter(server, 1, 2'500));

    // Online again is the user's: a plain login, no QUIT left over from Offline.
    bot.session.OnlineButtonClick();
    // Checked before the event loop runs again: the view changes within the click itself.
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(LoginOn(server, 2));
    QVERIFY(Greet(bot, server));
    QCOMPARE(bot.errors(), QStringList());
}

// Endings after which trying again is pointless or unwelcome. The error column is the text the
// user gets: the server's own words, without the prefix, the number or the word ERROR.
void TestReconnectScripted::endsForGood_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("error");
    QTest::newRow("465 banned") << QByteArray(":srv 465 TvBot :You are banned from this server- spam\r\n")
                                << QStringLiteral("You are banned from this server- spam");
    QTest::newRow("464 wrong password") << QByteArray(":srv 464 TvBot :Password incorrect\r\n")
                                        << QStringLiteral("Password incorrect");
    QTest::newRow("K-line") << QByteArray("ERROR :Closing Link: TvBot[127.0.0.1] (K-lined: spamming)\r\n")
                            << QStringLiteral("Closing Link: TvBot[127.0.0.1] (K-lined: spamming)");
    // The rows write "K-lined" but "G-Lined" and "Z-Lined", so the bot cannot depend on one
    // spelling in capitals.
    QTest::newRow("G-line") << QByteArray("ERROR :Closing Link: 127.0.0.1 (G-Lined)\r\n")
                            << QStringLiteral("Closing Link: 127.0.0.1 (G-Lined)");
    QTest::newRow("Z-line") << QByteArray("ERROR :Closing Link: 127.0.0.1 (Z-Lined: open proxy)\r\n")
                            << QStringLiteral("Closing Link: 127.0.0.1 (Z-Lined: open proxy)");
    QTest::newRow("ban") << QByteArray("ERROR :Closing Link: You are banned from this network\r\n")
                         << QStringLiteral("Closing Link: You are banned from this network");
    // The target is "*", which servers use for a client that has no nickname yet.
    QTest::newRow("nicknames run out") << QByteArray(":srv 431 * :No nickname given\r\n")
                                       << QStringLiteral("No nickname given");
}

// On a connection made by a reconnection: no further attempt, the reason
// shown once, and the window offline with Online usable.
void TestReconnectScripted::endsForGood()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, error);
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Setup(bot);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));
    // This first end is an ordinary one. It brings the bot onto a connection of its own making,
    // where the refusal then arrives.
    server.close();
    QVERIFY(LoginOn(server, 2));

    server.write(lines);
    // The close by itself would call for another attempt, as the one above did; only the line sent
    // before it makes the difference.
    server.close();
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QTRY_COMPARE(bot.errors(), QStringList{error});
    QVERIFY(NoConnectionAfter(server, 2, 1'000));
    // Compared again after the wait, as an error shown a second time would come only then.
    QCOMPARE(bot.errors(), QStringList{error});
}

// Which words from the server make the bot wait longer, and which do not.
void TestReconnectScripted::throttledWaitsLonger_data()
{
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<bool>("throttled");
    QTest::newRow("ERROR throttled") << QByteArray("ERROR :Reconnecting too fast, throttled.\r\n") << true;
    // In capitals, and in a notice instead of an ERROR: neither may matter.
    QTest::newRow("server notice, other case") << QByteArray(":srv NOTICE * :*** You are connecting TOO FAST\r\n")
                                               << true;
    // The same words from a user in the channel. If they counted, anyone there could slow the
    // bot's return.
    QTest::newRow("a user saying it") << QByteArray(":joe!j@h PRIVMSG #tervalon :you reconnect too fast, throttled\r\n")
                                      << false;
    QTest::newRow("nothing said") << QByteArray() << false;
}

// Compares the delay chosen after the first end with the longer one for throttling, then that of a
// second end with the ordinary schedule.
void TestReconnectScripted::throttledWaitsLonger()
{
    QFETCH(QByteArray, last);
    QFETCH(bool, throttled);
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    const Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    Setup(bot, timeouts);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));

    server.write(last);
    server.close();
    QTRY_VERIFY(bot.session.isWaitingToReconnect());
    // Read as soon as the wait is noticed, since the value counts down. The 100 ms taken off the
    // limit below make up for the time already gone.
    const qint64 delay = bot.session.reconnectInMs();
    // The ordinary delay may exceed firstMs by a fifth to leave room for jitter: with a firstMs of
    // 100, up to 120 ms.
    if (throttled)
        QVERIFY2(delay > timeouts.throttledMs - 100, qPrintable(QString::number(delay)));
    else
        QVERIFY2(delay <= timeouts.reconnect.firstMs * 6 / 5, qPrintable(QString::number(delay)));
    // The floor holds for one delay, not for ever.
    QVERIFY(LoginOn(server, 2, 3'000));
    // Closed before any greeting, so the first end still counts in the schedule and this delay may
    // be the doubled one, plus its fifth. The longer wait for throttling must be gone by now.
    server.close();
    QTRY_VERIFY(bot.session.isWaitingToReconnect());
    QVERIFY(bot.session.reconnectInMs() <= 2 * timeouts.reconnect.firstMs * 6 / 5);
}

void TestReconnectScripted::stableConnectionStartsDelaysAgain_data()
{
    // Whether the second connection outlasts stableMs before it ends.
    QTest::addColumn<bool>("stable");
    QTest::newRow("registered past the stable time") << true;
    QTest::newRow("dropped at once") << false;
}

// A reconnection that then stayed registered long enough counts as a
// success: the next end waits the first delay again, not the doubled one.
void TestReconnectScripted::stableConnectionStartsDelaysAgain()
{
    QFETCH(bool, stable);
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    // Short, so that the stable row can sit it out: it waits 400 ms, 100 more than needed.
    timeouts.stableMs = 300;
    Setup(bot, timeouts);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));
    // Uses up the first delay. The end that is measured is the next one, where a schedule begun
    // afresh and one carried on give different delays.
    server.close();
    QVERIFY(LoginOn(server, 2, 3'000));
    QVERIFY(Greet(bot, server));
    if (stable) // still online, and no new connection, for longer than the stable time
        QVERIFY(NothingMore([&] { return server.connectionCount() > 2 || bot.view() != BotUnderTest::online(); },
                            timeouts.stableMs + 100));
    server.close();
    QTRY_VERIFY(bot.session.isWaitingToReconnect());
    const qint64 delay = bot.session.reconnectInMs();
    const qint64 first = timeouts.reconnect.firstMs;
    // The two ranges do not meet, so each row can tell the cases apart. With a first delay of 100
    // ms, a fresh start gives at most 120, the doubled delay more than 120 and at most 240.
    if (stable)
        QVERIFY2(delay <= first * 6 / 5, qPrintable(QString::number(delay)));
    else
        QVERIFY2(delay > first * 6 / 5 && delay <= 2 * first * 6 / 5, qPrintable(QString::number(delay)));
}

// The link is given up in the same way whatever the setting; only what follows differs.
void TestReconnectScripted::deadLink_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("reconnect on") << true;
    QTest::newRow("reconnect off") << false;
}

// Silence after the greeting: one PING, then the link is given up.
void TestReconnectScripted::deadLink()
{
    QFETCH(bool, reconnect);
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    // 300 ms of silence and 300 ms for the answer make the 0.6 s of the message below. The last
    // value, the time for registration, is long so that it cannot be what ends the connection.
    timeouts.link = {300, 300, 5'000};
    Setup(bot, timeouts);
    // Setup turned reconnecting on, so the row's choice has to come after it.
    bot.reconnect(reconnect);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));

    QTRY_COMPARE(server.received(), QByteArray("PING :tervalon-1\r\n"));
    QVERIFY(server.waitForPeerClosed());
    // Still the same bytes once the bot has closed: no second PING, and no QUIT to a server that
    // does not answer.
    QCOMPARE(server.received(), QByteArray("PING :tervalon-1\r\n"));
    if (reconnect) {
        QVERIFY(LoginOn(server, 2));
        // While the bot can help itself, a lost link is no error for the user.
        QCOMPARE(bot.errors(), QStringList());
    } else {
        QTRY_COMPARE(bot.view(), BotUnderTest::offline());
        QTRY_COMPARE(bot.errors(),
                     QStringList{QStringLiteral("No answer from the server for 0.6 s: the connection is lost")});
        QVERIFY(NoConnectionAfter(server, 1, 300));
    }
}

// The counterpart of deadLink: with each PING answered, the link outlives the time after which
// silence would have ended it.
void TestReconnectScripted::answeredPingKeepsLink()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    // An unanswered PING would end the link after 200 + 300 = 500 ms. The three rounds below take
    // at least 600 ms, so only the answers can have kept it.
    timeouts.link = {200, 300, 5'000};
    Setup(bot, timeouts);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));

    for (int ping = 1; ping <= 3; ++ping) {
        // The number goes up with each PING, so an answer can be told from a late one to an
        // earlier PING. The server has to send back the same token.
        const QByteArray token = "tervalon-" + QByteArray::number(ping);
        QTRY_COMPARE(server.received(), "PING :" + token + "\r\n");
        server.takeReceived();
        server.write(":srv PONG srv :" + token + "\r\n");
    }
    QVERIFY(server.isPeerConnected());
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(bot.view(), BotUnderTest::online());
}

// Lines but no 001: the attempt is given up and made again.
void TestReconnectScripted::noRegistrationInTime()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    // Only the 300 ms for registration can run out here; silence and the wait for an answer have 5
    // s each.
    timeouts.link = {5'000, 5'000, 300};
    Setup(bot, timeouts);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    // Something has been received, yet this does not count as registered: the limit runs until the
    // 001.
    server.write(":srv NOTICE * :*** Looking up your hostname...\r\n");
    QVERIFY(server.waitForPeerClosed());
    // The bot just closes: LoginOn took the login away, and neither a PING nor a QUIT followed it.
    QCOMPARE(server.received(), QByteArray());
    QVERIFY(LoginOn(server, 2));
    QCOMPARE(bot.errors(), QStringList());
}

// A server that drops every connection at once gets the schedule: delays that
// grow, and never more than the window's tries in any window.
void TestReconnectScripted::serverThatClosesAtOnceIsNotStormed()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    const Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    Setup(bot, timeouts);
    const RetrySchedule::Policy &policy = timeouts.reconnect;

    QElapsedTimer clock;
    clock.start();
    // When each connection was seen, in ms since the clock started. The first is the user's own
    // click; the schedule governs those after it.
    QList<qint64> accepted;
    bot.session.OnlineButtonClick();
    constexpr int Attempts = 6;
    for (int i = 1; i <= Attempts; ++i) {
        QVERIFY2(QTest::qWaitFor([&] { return server.connectionCount() >= i; }, 5'000), qPrintable(QString::number(i)));
        accepted += clock.elapsed();
        // Closed without waiting for the login, the fastest a server can turn the bot away.
        server.close();
    }
    QCOMPARE(server.connectionCount(), Attempts);
    bot.session.OfflineButtonClick();

    constexpr qint64 Slack = 60; // connect and accept after the try was counted
    qint64 base = policy.firstMs;
    // base is the planned delay before attempt i + 1, worked out here as the schedule should do
    // it: with a first delay of 100 and a factor of 2 it is 100, 200, 400 and so on, up to
    // longestMs. Only the lower limit is checked, as a busy machine can make a gap longer but not
    // the bot's wait shorter.
    for (int i = 1; i < accepted.size(); ++i) {
        const qint64 gap = accepted[i] - accepted[i - 1];
        QVERIFY2(gap >= qint64(base * (1 - policy.jitter)) - Slack,
                 qPrintable(QStringLiteral("attempt %1 after %2 ms, base %3 ms").arg(i + 1).arg(gap).arg(base)));
        base = qMin(base * policy.factor, policy.longestMs);
    }
    // Entries windowTries apart span windowTries + 1 attempts, one more than a window may hold.
    // With 3 tries, entries 0 and 3 are the ends of four attempts and must lie at least windowMs
    // apart, less the slack.
    for (int i = policy.windowTries; i < accepted.size(); ++i) {
        const qint64 span = accepted[i] - accepted[i - policy.windowTries];
        QVERIFY2(span >= policy.windowMs - Slack,
                 qPrintable(QStringLiteral("%1 attempts within %2 ms").arg(policy.windowTries + 1).arg(span)));
    }
    QCOMPARE(bot.errors(), QStringList());
}

// Replies still waiting for their pace when the connection ends are gone with it.
void TestReconnectScripted::queueOfOldConnectionDropped()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Setup(bot);
    // Without pacing the replies would go out at once and leave no queue to drop.
    bot.pace(true);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));

    QByteArray flood;
    for (int i = 0; i < 5; ++i)
        flood += ":joe!j@h PRIVMSG #tervalon :!info\r\n";
    server.write(flood);
    // The connection may be closed only once something is queued, or the test would prove nothing.
    QTRY_VERIFY(bot.session.queuedLines() > 0);
    server.close();

    QVERIFY(LoginOn(server, 2));
    // Checked before the greeting as well as after it: the queue goes with the old connection and
    // is not merely held back until the bot is online. LoginOn has already shown that no old reply
    // came with the login.
    QCOMPARE(bot.session.queuedLines(), 0);
    QVERIFY(Greet(bot, server));
    QCOMPARE(bot.session.queuedLines(), 0);
}

// The bot comes back after a kick, but only windowTries times within the window; one more kick and
// it stays out and says why.
void TestReconnectScripted::rejoinAfterKick()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    const Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    Setup(bot, timeouts);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));

    // Kicks of someone else, or from another channel, are none of its business.
    server.write(":op!o@h KICK #tervalon joe :out\r\n:op!o@h KICK #other TvBot :out\r\n");
    // Each pass expects exactly one JOIN, so an answer to the two kicks above would spoil the
    // first. The channel is written in capitals here, yet the bot knows it for its own and joins
    // under the name it was set up with.
    for (int kick = 1; kick <= timeouts.rejoin.windowTries; ++kick) {
        server.write(":op!o@h KICK #TERVALON TvBot :behave\r\n");
        QTRY_COMPARE(server.received(), Join);
        server.takeReceived();
    }
    // One kick more than the window allows. The passes above must fit into the 3 s the message
    // names, or the oldest rejoin would no longer count.
    server.write(":op!o@h KICK #tervalon TvBot :enough\r\n");
    QTRY_COMPARE(bot.errors(), QStringList{QStringLiteral(
                                   "Kicked from #tervalon by op (enough); not rejoining after 3 rejoins within 3 s")});
    QVERIFY(NothingMore([&] { return !server.received().isEmpty(); }, 300));
    // Staying out of the channel does not end the connection.
    QCOMPARE(bot.view(), BotUnderTest::online());
}

void TestReconnectScripted::refusedJoinRetriedThenShown()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    const Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    Setup(bot, timeouts);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server)); // the first JOIN

    // The JOIN that Greet saw counts as the first try. The message below speaks of 4 tries, so
    // maxRetries is 3 here.
    const int joins = timeouts.joinRetry.maxRetries + 1;
    for (int i = 1; i <= joins; ++i) {
        server.write(":srv 473 TvBot #tervalon :Cannot join channel (+i)\r\n");
        // Each refusal but the last brings another JOIN. After the last there is none to wait for,
        // only the error.
        if (i < joins) {
            QTRY_COMPARE(server.received(), Join);
            server.takeReceived();
            QCOMPARE(bot.errors(), QStringList()); // silent while retrying
        }
    }
    QTRY_COMPARE(bot.errors(),
                 QStringList{QStringLiteral("#tervalon: Cannot join channel (+i) (gave up after 4 tries to join)")});
    QVERIFY(NothingMore([&] { return !server.received().isEmpty(); }, 500));
}

// A retry that succeeds ends the series: the next refusal starts from the first delay, unreported.
void TestReconnectScripted::refusedJoinThenAdmitted()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    const Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    Setup(bot, timeouts);
    bot.session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(bot, server));

    // Three rounds, each with as many refusals as one series can bear. With a maxRetries of 3 that
    // makes 9 in all, so if being admitted did not reset the count, the second round would already
    // give up.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < timeouts.joinRetry.maxRetries; ++i) {
            server.write(":srv 471 TvBot #tervalon :Cannot join channel (+l)\r\n");
            QTRY_COMPARE(server.received(), Join);
            server.takeReceived();
        }
        // The bot's own JOIN sent back by the server is the sign that it was let in.
        server.write(":TvBot!~Tervalon@127.0.0.1 JOIN #tervalon\r\n");
    }
    QCoreApplication::processEvents();
    QCOMPARE(bot.errors(), QStringList());
}

// What closing the window does while the bot waits: Offline, then the session goes.
void TestReconnectScripted::destroyedWhileWaitingSendsNothing()
{
    ScriptedServer server;
    // On the heap, so that the bot can be destroyed in the middle of the test while the server
    // stays to see what follows.
    auto bot = std::make_unique<BotUnderTest>("127.0.0.1", server.port());
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    // A fixed 300 ms: the 600 ms watched below are twice the wait, so an attempt left over would
    // show.
    timeouts.reconnect.firstMs = 300;
    timeouts.reconnect.jitter = 0;
    Setup(*bot, timeouts);
    bot->session.OnlineButtonClick();
    QVERIFY(LoginOn(server, 1));
    QVERIFY(Greet(*bot, server));
    server.close();
    QTRY_VERIFY(bot->session.isWaitingToReconnect());

    bot->session.OfflineButtonClick();
    bot.reset();
    QVERIFY(NoConnectionAfter(server, 1, 600));
    // Greet emptied the buffer, so a QUIT or anything else sent since would be found here.
    QCOMPARE(server.received(), QByteArray());
}

// Connections that come and go leave nothing behind: no socket, no timer.
void TestReconnectScripted::cyclesLeaveNoDescriptors()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::ScriptedServer);
    // The whole schedule is replaced, not just its first delay: growing delays and a limit on
    // tries per window would hold up the 210 connections this test makes in a row.
    timeouts.reconnect = {1, 1, 1, 0.0, 0, 1, false, 0};
    Setup(bot, timeouts);

    // The first connections may open or allocate things that are then kept for good. The baseline
    // is taken after them, so that only growth per cycle counts.
    constexpr int Warmup = 10;
    constexpr int Cycles = 200;
    int fdsBefore = 0;
    qint64 rssBefore = 0;
    qint64 rssHalfway = 0;
    bot.session.OnlineButtonClick();
    for (int i = 1; i <= Warmup + Cycles; ++i) {
        QVERIFY2(QTest::qWaitFor([&] { return server.connectionCount() >= i && server.received() == LoginLines(); },
                                 5'000),
                 qPrintable(QString::number(i)));
        if (i == Warmup) {
            // Objects given to deleteLater() go only when this event is delivered. Delivered now,
            // they are not counted in the baseline, which would otherwise hide a leak of the same
            // size.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            fdsBefore = OpenDescriptors();
            rssBefore = ResidentKiB();
        }
        if (i == Warmup + Cycles / 2)
            rssHalfway = ResidentKiB();
        // The test's own record of the window would grow with every cycle.
        QCOMPARE(bot.errors(), QStringList());
        bot.events.clear();
        server.close();
    }
    bot.session.OfflineButtonClick();
    // The comma operator makes each poll deliver the pending deletions before it counts; the inner
    // parentheses keep the macro from taking the comma as its own. Fewer descriptors than before
    // are fine, since the baseline was taken with a connection open.
    QTRY_VERIFY((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), OpenDescriptors() <= fdsBefore));
    const qint64 rssAfter = ResidentKiB();
    // Memory is only reported, not judged, as an allocator may keep what was freed. The halfway
    // figure helps to tell steady growth from an early rise that levels off.
    qInfo("%d reconnections: descriptors %d before, %d after; VmRSS %lld KiB before, %lld KiB halfway, %lld KiB after",
          Cycles, fdsBefore, OpenDescriptors(), rssBefore, rssHalfway, rssAfter);
    QCOMPARE(bot.errors(), QStringList());
}

// Sockets and timers need an application object and its event loop, but no display.
QTEST_GUILESS_MAIN(TestReconnectScripted)
#include "tst_reconnect_scripted.moc"
