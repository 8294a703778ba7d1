// SPDX-License-Identifier: GPL-3.0-or-later
// The bot in three channels, one with a key, on ngircd and on InspIRCd: a
// second client watches every channel and asks. Each command is answered in
// the channel it was said in, a private one by NOTICE to the sender alone, a
// kick from one channel brings the bot back to that one only; the CTCP
// queries are answered by NOTICE, and a flood of them is held by the guard.
// Ident is off in the servers: no port113 lock.

#include "bot/SessionEvent.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/TestIrcd.h"
#include "tests/support/NothingMore.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const QByteArray First = "#tv-first";
const QByteArray Second = "#tv-second";
const QByteArray Keyed = "#tv-keyed";
const QByteArray Key = "s3cret";

std::unique_ptr<TestIrcd> Start(const QByteArray &kind)
{
    TestIrcd::Options options;
    options.ident = false;
    // The clients here ask faster than ngircd's penalty lets through.
    options.penalty = false;
    return TestIrcd::started(kind, options);
}

QByteArrayList Replies(const QByteArray &text)
{
    if (text == "!rules")
        return {"rule one"};
    if (text == "!marker")
        return {"marker"};
    return {};
}
} // namespace

class TestChannels : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void threeChannels_data();
    void threeChannels();
    void ctcp_data();
    void ctcp();

private:
    // The server of the row, the watcher in the three channels (the first
    // in each, so their operator; the keyed one locked with Key), and the
    // bot online and seen in all three. Fills m_mask with the bot's prefix.
    void enter(const QByteArray &kind);
    // InspIRCd lets a client's burst of lines through at one a second: waits allow for it.
    static constexpr int WaitMs = 20'000;
    QByteArrayList botLines(int count) { return m_watcher->waitForLines(IrcTestClient::from("TvBot"), count, WaitMs); }

    std::unique_ptr<TestIrcd> m_server;
    std::unique_ptr<IrcTestClient> m_watcher;
    std::unique_ptr<BotUnderTest> m_bot;
    QByteArray m_mask; // ":TvBot!user@host"
    QStringList m_ignored; // the texts of the bot's Ignored events
};

void TestChannels::init()
{
    m_watcher = std::make_unique<IrcTestClient>();
}

void TestChannels::cleanup()
{
    m_bot.reset();
    m_watcher.reset();
    m_server.reset();
    m_mask.clear();
}

void TestChannels::enter(const QByteArray &kind)
{
    m_server = Start(kind);
    QVERIFY(m_server);
    QVERIFY(m_watcher->registerAs(m_server->port(), "Watcher"));
    for (const QByteArray &channel : {First, Second, Keyed})
        QVERIFY(m_watcher->join(channel));
    m_watcher->send("MODE " + Keyed + " +k " + Key);
    QVERIFY(!m_watcher->waitForLine(IrcTestClient::command("MODE")).isEmpty());

    m_bot = std::make_unique<BotUnderTest>("127.0.0.1", m_server->port(), "TvBot", First);
    m_bot->settings.Channels = {{Second, ""}, {Keyed, Key}};
    m_bot->reconnect(true); // which also makes it rejoin after a kick
    // The rejoin scaled down; the link watch as in the program, as InspIRCd's
    // lag on the watcher's bursts could hold the PONG past a scaled watch.
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::RealServer);
    timeouts.link = Session::Timeouts().link;
    m_bot->session.setTimeouts(timeouts);
    m_bot->session.setReplyLookup(Replies);
    QObject::connect(&m_bot->session, &Session::happened, &m_bot->session, [this](const SessionEvent &event) {
        if (event.kind == SessionEvent::Kind::Ignored)
            m_ignored += event.text;
    });
    m_bot->session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(m_bot->view(), BotUnderTest::online(), 10'000);
    // One JOIN line, the keyed channel first: the server relays a JOIN for each.
    const QByteArrayList joins = m_watcher->waitForLines(IrcTestClient::from("TvBot"), 3);
    QCOMPARE(joins.size(), 3);
    m_mask = joins[0].left(joins[0].indexOf(' '));
    QVERIFY(m_mask.startsWith(":TvBot!"));
    QCOMPARE(joins, (QByteArrayList{m_mask + " JOIN :" + Keyed, m_mask + " JOIN :" + First, m_mask + " JOIN :" + Second}));
    QTRY_COMPARE(m_bot->session.channelsIn(), (QByteArrayList{Keyed, First, Second}));
}

void TestChannels::threeChannels_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("ngircd") << QByteArray("ngircd");
    QTest::newRow("inspircd") << QByteArray("inspircd");
}

void TestChannels::threeChannels()
{
    QFETCH(QByteArray, kind);
    enter(kind);
    if (QTest::currentTestFailed())
        return;
    m_bot->guard(true);

    // In each channel, answered there alone.
    for (const QByteArray &channel : {First, Second, Keyed})
        m_watcher->send("PRIVMSG " + channel + " :!rules");
    QCOMPARE(botLines(3), (QByteArrayList{m_mask + " PRIVMSG " + First + " :rule one",
                                          m_mask + " PRIVMSG " + Second + " :rule one",
                                          m_mask + " PRIVMSG " + Keyed + " :rule one"}));

    // Privately: a NOTICE to the sender and nothing in any channel (the
    // marker shows that nothing came before it).
    m_watcher->send("PRIVMSG TvBot :!rules");
    m_watcher->send("PRIVMSG " + Second + " :!marker");
    QCOMPARE(botLines(2), (QByteArrayList{m_mask + " NOTICE Watcher :rule one", m_mask + " PRIVMSG " + Second + " :marker"}));

    // The same again in the first channel within 10 s: held, said once as an event.
    m_ignored.clear();
    m_watcher->send("PRIVMSG " + First + " :!rules");
    m_watcher->send("PRIVMSG " + First + " :!marker");
    QCOMPARE(botLines(1), QByteArrayList{m_mask + " PRIVMSG " + First + " :marker"});
    const QStringList ignored = m_ignored;
    // The watcher's user@host is the server's to say; the rest is ours.
    QCOMPARE(ignored.size(), 1);
    const QString user = ignored[0].section(u' ', 4, 4);
    QVERIFY2(user.startsWith(u"Watcher!") && user.endsWith(u'@' + QString::fromLatin1(m_watcher->host())), qPrintable(ignored[0]));
    QCOMPARE(ignored[0], QStringLiteral("Not answering !rules for %1 in %2 again within 10 s").arg(user, QString::fromLatin1(First)));
    QCOMPARE(m_bot->session.repeatsHeld(), 1);

    // Kicked from the second channel: back in that one only.
    m_watcher->send("KICK " + Second + " TvBot :out");
    const QByteArray kick = m_watcher->waitForLine(IrcTestClient::command("KICK"), WaitMs);
    QCOMPARE(kick.mid(kick.indexOf(' ')), " KICK " + Second + " TvBot :out");
    QCOMPARE(botLines(1), QByteArrayList{m_mask + " JOIN :" + Second});
    QVERIFY(NothingMore([&] { return !m_watcher->waitForLines(IrcTestClient::from("TvBot"), 1, 0).isEmpty(); }, 1'000));
    QTRY_COMPARE(m_bot->session.channelsIn(), (QByteArrayList{Keyed, First, Second}));
    QCOMPARE(m_bot->errors(), QStringList());
}

void TestChannels::ctcp_data()
{
    threeChannels_data();
}

// The four queries answered by NOTICE to the sender, then a flood of them held.
void TestChannels::ctcp()
{
    QFETCH(QByteArray, kind);
    enter(kind);
    if (QTest::currentTestFailed())
        return;
    m_bot->guard(true);
    m_bot->settings.Guard.floodCommands = 6;
    m_bot->session.setConnectionSettings(m_bot->settings);

    m_watcher->send("PRIVMSG TvBot :\x01VERSION\x01");
    m_watcher->send("PRIVMSG TvBot :\x01PING 1767340800 42\x01");
    m_watcher->send("PRIVMSG " + First + " :\x01TIME\x01");
    m_watcher->send("PRIVMSG TvBot :\x01" "CLIENTINFO\x01");
    const QByteArray notice = m_mask + " NOTICE Watcher :";
    const QByteArrayList got = botLines(4);
    QCOMPARE(got.size(), 4);
    QCOMPARE(got[0], notice + "\x01VERSION Tervalon 1.00\x01");
    QCOMPARE(got[1], notice + "\x01PING 1767340800 42\x01");
    QCOMPARE(got[3], notice + "\x01" "CLIENTINFO CLIENTINFO PING TIME VERSION\x01");
    // The time as RFC 2822 writes it, within a minute of the test's own.
    const QByteArray timeHead = notice + "\x01TIME ";
    QVERIFY2(got[2].startsWith(timeHead) && got[2].endsWith('\x01'), got[2].constData());
    const QDateTime said = QDateTime::fromString(QString::fromLatin1(got[2].mid(timeHead.size()).chopped(1)), Qt::RFC2822Date);
    QVERIFY2(said.isValid(), got[2].constData());
    QVERIFY(qAbs(said.secsTo(QDateTime::currentDateTime())) < 60);

    // Six more: two are answered (six in all within the minute), the seventh
    // starts the ignore, said once; nothing of the rest, nor a command after.
    m_ignored.clear();
    for (int i = 0; i < 6; ++i)
        m_watcher->send("PRIVMSG TvBot :\x01VERSION\x01");
    m_watcher->send("PRIVMSG " + First + " :!rules");
    QCOMPARE(botLines(2), (QByteArrayList{notice + "\x01VERSION Tervalon 1.00\x01", notice + "\x01VERSION Tervalon 1.00\x01"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_bot->session.ignoredHeld(), 5, WaitMs);
    QVERIFY(NothingMore([&] { return !m_watcher->waitForLines(IrcTestClient::from("TvBot"), 1, 0).isEmpty(); }, 1'000));
    QCOMPARE(m_ignored.size(), 1);
    QCOMPARE(m_ignored[0].left(m_ignored[0].indexOf(u'!')), QStringLiteral("Ignoring Watcher"));
    QVERIFY2(m_ignored[0].endsWith(QStringLiteral(" for 300 s: more than 6 commands within 60 s")), qPrintable(m_ignored[0]));
    QVERIFY(m_bot->session.isConnected());
}

QTEST_GUILESS_MAIN(TestChannels)
#include "tst_channels.moc"
