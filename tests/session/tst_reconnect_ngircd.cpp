// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/InfoBox.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"

#include <QTest>

#include <memory>

// Staying connected against a real ngircd: a server that stops answering, one
// that dies and comes back on its port, and an operator who kicks the bot and
// closes the channel. Each test has a server of its own, as they stop it.
class TestReconnectNgircd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void silentServerNoticedThenBack();
    void serverKilledAndStartedAgain();
    void kickedThenRejoins();
    void inviteOnlyAfterKick();

private:
    // The server up, the watcher in the channel first (so it holds the
    // operator's @), then the bot online and in the channel.
    void enter(IrcTestClient &watcher, BotUnderTest &bot);

    std::unique_ptr<NgircdServer> m_server;
};

namespace {

const QByteArray Channel = "#tvback";


// The bot's JOIN as any client in the channel sees it.
IrcTestClient::Match BotJoins(const QByteArray &nick)
{
    return [nick](const QByteArray &line) {
        return line.startsWith(":" + nick + "!") && line.endsWith(" JOIN :" + Channel);
    };
}

} // namespace

void TestReconnectNgircd::init()
{
    NgircdServer::Options options;
    options.ident = false; // no port 113 here: the user name is "~Tervalon" whoever listens there
    // Without ngircd's flood penalty: the operator's commands and the bot's
    // answers would wait on it, and floods are not what these scenes test.
    options.penalty = false;
    m_server = std::make_unique<NgircdServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestReconnectNgircd::cleanup()
{
    m_server.reset();
}

void TestReconnectNgircd::enter(IrcTestClient &watcher, BotUnderTest &bot)
{
    QVERIFY(watcher.registerAs(m_server->port(), "Watcher"));
    QVERIFY(watcher.join(Channel));
    bot.session.setTimeouts(ScaledTimeouts(TimeoutsFor::RealServer));
    bot.reconnect(true);
    bot.session.OnlineButtonClick();
    QVERIFY(!watcher.waitForLine(BotJoins(bot.profile.Nick)).isEmpty());
    QTRY_COMPARE(bot.view(), BotUnderTest::online());
}

// SIGSTOP: the connection stays open but nothing answers. The bot pings,
// gives the link up, and is back once the server runs again.
void TestReconnectNgircd::silentServerNoticedThenBack()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", m_server->port(), "TvBot", Channel);
    enter(watcher, bot);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(m_server->pause());
    const Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::RealServer);
    // Noticed within silence, PING and grace (and a little for the machine).
    QTRY_VERIFY_WITH_TIMEOUT(bot.session.isWaitingToReconnect(), timeouts.link.idleMs + timeouts.link.replyMs + 1'000);
    QVERIFY(bot.view().first().startsWith(QStringLiteral("Status: Reconnecting in ")));
    QVERIFY(m_server->resume());

    // The watcher, stopped along with the server, may have lost its connection
    // to ngircd's own ping timeout meanwhile; a new one watches the return.
    IrcTestClient second;
    QVERIFY(second.registerAs(m_server->port(), "Second"));
    QTRY_VERIFY_WITH_TIMEOUT(bot.view() == BotUnderTest::online(), 15'000);
    QVERIFY(second.join(Channel));
    second.send("NAMES " + Channel);
    const QByteArray names = second.waitForLine(IrcTestClient::command("353"));
    QVERIFY2(names.contains(" :" + bot.session.nick() + " ") || names.contains(" " + bot.session.nick() + " ")
                 || names.endsWith(" " + bot.session.nick()) || names.endsWith(":" + bot.session.nick()),
             names.constData());
    QCOMPARE(bot.errors(), QStringList());
}

// Killed: the bot's attempts are refused quietly until the server is back on
// its port; then it is in its channel and answers "!info".
void TestReconnectNgircd::serverKilledAndStartedAgain()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", m_server->port(), "TvBot", Channel);
    enter(watcher, bot);
    if (QTest::currentTestFailed())
        return;
    const quint16 port = m_server->port();

    m_server->kill();
    QTRY_VERIFY(bot.session.isWaitingToReconnect());
    // A refused attempt is followed by another, quietly; then the server returns.
    const QString attempt = QStringLiteral("view: Status: Connecting, Online disabled, Offline enabled");
    QTRY_VERIFY_WITH_TIMEOUT(bot.events.count(attempt) >= 2, 5'000);
    QCOMPARE(bot.errors(), QStringList());
    QVERIFY2(m_server->restart(), qPrintable(m_server->errorString()));
    QCOMPARE(m_server->port(), port);

    IrcTestClient second;
    QVERIFY(second.registerAs(port, "Second"));
    QVERIFY(second.join(Channel));
    QTRY_VERIFY_WITH_TIMEOUT(bot.view() == BotUnderTest::online(), 10'000);
    second.send("PRIVMSG " + Channel + " :!info");
    QByteArrayList expected;
    for (const QByteArray &line : InfoBox())
        expected += " PRIVMSG " + Channel + " :" + line;
    const auto fromBot = IrcTestClient::from(bot.profile.Nick);
    QByteArrayList got = second.waitForLines(
        [&fromBot](const QByteArray &line) { return fromBot(line) && line.contains(" PRIVMSG "); },
        int(expected.size()), 10'000);
    for (QByteArray &line : got)
        line = line.mid(line.indexOf(' '));
    QCOMPARE(got, expected);
    QCOMPARE(bot.errors(), QStringList());
}

void TestReconnectNgircd::kickedThenRejoins()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", m_server->port(), "TvBot", Channel);
    enter(watcher, bot);
    if (QTest::currentTestFailed())
        return;

    watcher.send("KICK " + Channel + " TvBot :out you go");
    QVERIFY(!watcher.waitForLine(IrcTestClient::command("KICK")).isEmpty());
    QVERIFY(!watcher.waitForLine(BotJoins("TvBot")).isEmpty());
    // Once: no second JOIN follows.
    QVERIFY(watcher.waitForLines(BotJoins("TvBot"), 1, 1'000).isEmpty());
    QCOMPARE(bot.errors(), QStringList());
}

// The operator closes the channel and kicks the bot: its rejoin is refused,
// retried on the schedule, and the refusal shown once it gives up.
void TestReconnectNgircd::inviteOnlyAfterKick()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", m_server->port(), "TvBot", Channel);
    enter(watcher, bot);
    if (QTest::currentTestFailed())
        return;

    watcher.send("MODE " + Channel + " +i");
    QVERIFY(!watcher.waitForLine(IrcTestClient::command("MODE")).isEmpty());
    watcher.send("KICK " + Channel + " TvBot :closed now");
    QVERIFY(!watcher.waitForLine(IrcTestClient::command("KICK")).isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(bot.errors().size(), 1, 5'000);
    QCOMPARE(bot.errors(), QStringList{QStringLiteral("%1: Cannot join channel (+i) -- Invited users only (gave up after 4 tries to join)")
                                           .arg(QString::fromLatin1(Channel))});
    QCOMPARE(bot.view(), BotUnderTest::online());
    QVERIFY(bot.session.isConnected());
}

QTEST_GUILESS_MAIN(TestReconnectNgircd)
#include "tst_reconnect_ngircd.moc"
