// SPDX-License-Identifier: GPL-3.0-or-later
// The bot on a modern server: InspIRCd 3 with its IRCv3 modules, channel
// history, NAMESX and MONITOR, linked to Anope. Commands said before the bot
// joined a +H channel come back to it as history and are left alone, on
// every connection; a command after the join is answered. The account of
// the sender, as the reply lookup asks for it, is the services' own. The
// bot takes its nick back through MONITOR when its holder quits.
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/ServicesNetwork.h"
#include "tests/support/TestCa.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestModernInspircd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void historyIsNeverAnswered();
    void accountsFromTheServer();
    void nickBackThroughMonitor();

private:
    // A bot answering "!rules", noting the account that asked each time
    // (replayed lines are looked up too, and then left alone).
    std::unique_ptr<BotUnderTest> makeBot(const QByteArray &nick, const QByteArray &channel);
    // The channel's lines from the bot, within timeoutMs.
    static QByteArrayList answers(IrcTestClient &client, const QByteArray &bot, int timeoutMs);

    TestCa m_ca{u"Tervalon modern CA"_s};
    std::unique_ptr<ServicesNetwork> m_network;
    QList<AccountTracker::Account> m_asked;
};

namespace {
const QByteArray Account = "Hanna";
const QByteArray Password = "hanna:pass1";
} // namespace

void TestModernInspircd::initTestCase()
{
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(u"loopback"_s, {u"IP:127.0.0.1"_s}), qPrintable(m_ca.errorString()));
    m_network = std::make_unique<ServicesNetwork>(m_ca.certFile(u"loopback"_s), m_ca.keyFile(u"loopback"_s), true);
    QVERIFY2(m_network->start(), qPrintable(m_network->errorString()));
    QVERIFY2(m_network->registerAccount(Account, Password), qPrintable(m_network->errorString()));
}

std::unique_ptr<BotUnderTest> TestModernInspircd::makeBot(const QByteArray &nick, const QByteArray &channel)
{
    auto bot = std::make_unique<BotUnderTest>("127.0.0.1", m_network->port(), nick, channel);
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::RealServer);
    timeouts.replaySettleMs = 200;
    bot->session.setTimeouts(timeouts);
    BotUnderTest *self = bot.get();
    bot->session.setReplyLookup([this, self](const QByteArray &text) {
        if (text != "!rules")
            return QByteArrayList();
        m_asked += self->session.askingAccount();
        return QByteArrayList{"Be kind."};
    });
    return bot;
}

QByteArrayList TestModernInspircd::answers(IrcTestClient &client, const QByteArray &bot, int timeoutMs)
{
    QByteArrayList lines;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20 && clock.elapsed() < timeoutMs; ++i) {
        const QByteArray line = client.waitForLine(
            [&bot](const QByteArray &l) { return IrcTestClient::from(bot)(l) && l.contains(" PRIVMSG "); },
            int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        if (line.isEmpty())
            break;
        lines += line;
    }
    return lines;
}

void TestModernInspircd::historyIsNeverAnswered()
{
    const QByteArray channel = "#history";
    IrcTestClient user;
    QVERIFY(user.registerAs(m_network->port(), "Histo"));
    QVERIFY(user.join(channel));
    user.send("MODE " + channel + " +H 10:3600");
    user.send("PRIVMSG " + channel + " :!rules");
    user.send("PRIVMSG " + channel + " :hello before the bot");
    QVERIFY(!user.whois("Histo").isEmpty()); // the server has taken the lines above

    auto bot = makeBot("TvHist", channel);
    QStringList replays;
    connect(&bot->session, &Session::happened, this, [&replays](const SessionEvent &event) {
        if (event.text.startsWith(u"Left alone"))
            replays += event.text;
    });
    for (int connection = 1; connection <= 2; ++connection) {
        m_asked.clear();
        QVERIFY(!bot->enterSeenBy(user, 20'000).isEmpty());
        QVERIFY(bot->session.capabilities().contains("batch"));
        // The history came, and was left alone: said once for the join.
        QTRY_COMPARE_WITH_TIMEOUT(replays.size(), connection, 5'000);
        // The second time the first connection's live command is history too.
        QCOMPARE(replays.last(), connection == 1 ? u"Left alone 1 replayed command in #history"_s
                                                 : u"Left alone 2 replayed commands in #history"_s);
        // A live command now: answered, and nothing else is.
        user.send("PRIVMSG " + channel + " :!rules");
        const QByteArrayList said = answers(user, "TvHist", 2'000);
        QCOMPARE(said.size(), 1);
        QVERIFY(said.first().endsWith(" PRIVMSG " + channel + " :Be kind."));
        bot->session.OfflineButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(bot->session.state(), SessionState::Offline, 10'000);
        QVERIFY(!user.waitForLine(IrcTestClient::command("QUIT"), 5'000).isEmpty());
    }
}

void TestModernInspircd::accountsFromTheServer()
{
    const QByteArray channel = "#accounts";
    IrcTestClient hanna;
    QVERIFY(hanna.registerAs(m_network->port(), Account));
    hanna.send("PRIVMSG NickServ :IDENTIFY " + Password);
    QVERIFY(!hanna.waitForLine(IrcTestClient::command("900"), 10'000).isEmpty());
    QVERIFY(hanna.join(channel));
    IrcTestClient guest;
    QVERIFY(guest.registerAs(m_network->port(), "Guesty"));
    QVERIFY(guest.join(channel));

    auto bot = makeBot("TvAcct", channel);
    m_asked.clear();
    QVERIFY(!bot->enterSeenBy(hanna, 20'000).isEmpty());
    QVERIFY(bot->session.capabilities().contains("account-tag"));
    hanna.send("PRIVMSG " + channel + " :!rules");
    QCOMPARE(answers(hanna, "TvAcct", 3'000).size(), 1);
    guest.send("PRIVMSG " + channel + " :!rules");
    QCOMPARE(answers(hanna, "TvAcct", 3'000).size(), 1);
    QCOMPARE(m_asked.size(), 2);
    QCOMPARE(int(m_asked[0].kind), int(AccountTracker::Account::Kind::LoggedIn));
    QCOMPARE(m_asked[0].name, Account);
    QCOMPARE(int(m_asked[1].kind), int(AccountTracker::Account::Kind::NotLoggedIn));
    bot->session.OfflineButtonClick();
}

void TestModernInspircd::nickBackThroughMonitor()
{
    IrcTestClient holder;
    QVERIFY(holder.registerAs(m_network->port(), "TvKeep"));
    QVERIFY(holder.join("#keep"));
    auto bot = makeBot("TvKeep", "#keep");
    QVERIFY(!bot->enterSeenBy(holder, 20'000).isEmpty());
    QVERIFY(bot->session.nick() != "TvKeep");
    holder.send("QUIT :making room");
    // Far inside the 60 s of the timer: the server's 731 said the nick is free.
    QTRY_COMPARE_WITH_TIMEOUT(bot->session.nick(), QByteArray("TvKeep"), 10'000);
    bot->session.OfflineButtonClick();
}

QTEST_MAIN(TestModernInspircd)
#include "tst_modern_inspircd.moc"
