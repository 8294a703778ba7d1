// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/NothingMore.h"
#include "tests/support/TestCa.h"
#include "tests/support/ZncServer.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// The bot behind Debian's ZNC, in front of a real ngircd: it logs in with
// PASS "user/network:password" over TLS, joins, answers, and leaves alone the
// buffer ZNC plays back when it attaches again, after its own Offline and
// after a reconnection of its own. A wrong password ends the series with
// ZNC's words.
class TestZnc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answersAndIgnoresThePlayback();
    void reconnectsToZnc();
    void wrongPasswordEndsTheSeries();

private:
    std::unique_ptr<BotUnderTest> botWith(const QByteArray &password, bool reconnect = false);
    // The watcher says text in the channel.
    void say(const QByteArray &text) { m_watcher->send("PRIVMSG #tervalon :" + text); }
    // Goes online through ZNC and waits until the bot is online in the channel.
    bool online(BotUnderTest &bot);
    // The bot's replies the watcher has seen so far, waiting for count of them.
    QByteArrayList replies(int count, int timeoutMs);

    TestCa m_ca{QStringLiteral("Tervalon ZNC test CA")};
    std::unique_ptr<NgircdServer> m_ircd;
    std::unique_ptr<ZncServer> m_znc;
    std::unique_ptr<IrcTestClient> m_watcher;
    QList<SessionEvent> m_events;
};

namespace {
QByteArrayList Rules(const QByteArray &text)
{
    return text.startsWith("!rules") ? QByteArrayList{"rule one for " + text.mid(7)} : QByteArrayList{};
}

QString EventTexts(const QList<SessionEvent> &events)
{
    QStringList texts;
    for (const SessionEvent &event : events)
        texts += event.text;
    return texts.join(u'\n');
}

bool IsReply(const QByteArray &line)
{
    return line.contains(" PRIVMSG #tervalon :rule one");
}
} // namespace

void TestZnc::initTestCase()
{
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(QStringLiteral("znc"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca.errorString()));
}

void TestZnc::init()
{
    NgircdServer::Options options;
    options.ident = false;
    options.penalty = false;
    m_ircd = std::make_unique<NgircdServer>(options);
    QVERIFY2(m_ircd->start(), qPrintable(m_ircd->errorString()));
    m_watcher = std::make_unique<IrcTestClient>();
    QVERIFY(m_watcher->registerAs(m_ircd->port(), "Watcher"));
    QVERIFY(m_watcher->join("#tervalon"));
    ZncServer::Options znc;
    znc.ircPort = m_ircd->port();
    znc.tlsCertFile = m_ca.certFile(QStringLiteral("znc"));
    znc.tlsKeyFile = m_ca.keyFile(QStringLiteral("znc"));
    m_znc = std::make_unique<ZncServer>(znc);
    QVERIFY2(m_znc->start(), qPrintable(m_znc->errorString()));
    // ZNC itself is in the channel before any client attaches.
    QVERIFY2(!m_watcher->waitForLine([](const QByteArray &line) { return line.startsWith(":TvBot!") && line.contains(" JOIN "); },
                                     15'000).isEmpty(),
             qPrintable(m_znc->errorString()));
    m_events.clear();
}

void TestZnc::cleanup()
{
    m_watcher.reset();
    m_znc.reset();
    m_ircd.reset();
}

std::unique_ptr<BotUnderTest> TestZnc::botWith(const QByteArray &password, bool reconnect)
{
    auto bot = std::make_unique<BotUnderTest>("ircs://127.0.0.1", m_znc->port());
    bot->session.setExtraCaCertificates({m_ca.certificate()});
    bot->session.setServerPasswordSource([password] { return password; });
    bot->session.setReplyLookup(Rules);
    bot->session.setTimeouts(ScaledTimeouts(TimeoutsFor::RealServer));
    bot->settings.UseServerPassword = true;
    bot->settings.Reconnect = reconnect;
    bot->session.setConnectionSettings(bot->settings);
    QObject::connect(&bot->session, &Session::happened, &bot->session, [this](const SessionEvent &event) { m_events += event; });
    return bot;
}

bool TestZnc::online(BotUnderTest &bot)
{
    if (bot.session.state() != SessionState::Reconnecting)
        bot.session.OnlineButtonClick();
    return QTest::qWaitFor([&] { return bot.session.channelsIn().contains("#tervalon"); }, 15'000)
           && bot.session.state() == SessionState::Online;
}

QByteArrayList TestZnc::replies(int count, int timeoutMs)
{
    return m_watcher->waitForLines(IsReply, count, timeoutMs);
}

void TestZnc::answersAndIgnoresThePlayback()
{
    const auto bot = botWith(m_znc->clientPassword());
    QVERIFY2(online(*bot), qPrintable(bot->events.join(u'\n')));
    QVERIFY(bot->session.capabilities().contains("batch"));
    say("!rules first");
    QCOMPARE(replies(1, 10'000).size(), 1);

    // Offline detaches from ZNC, which stays in the channel and keeps what is said.
    bot->session.OfflineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot->session.state(), SessionState::Offline, 10'000);
    say("!rules while away");
    say("!rules again while away");
    // ZNC has them in its buffer once the watcher's own later line came back
    // from the server, which relays in order.
    QVERIFY(m_watcher->whois("TvBot").contains(" 311 "));

    m_events.clear();
    QVERIFY2(online(*bot), qPrintable(bot->events.join(u'\n')));
    // The playback is left alone, and said so.
    QVERIFY(QTest::qWaitFor([&] {
        return std::any_of(m_events.begin(), m_events.end(), [](const SessionEvent &event) {
            return event.text == QStringLiteral("Left alone 2 replayed commands in #tervalon");
        });
    }, 10'000));
    say("!rules now");
    const QByteArrayList answered = replies(1, 10'000);
    QVERIFY2(answered.size() == 1, qPrintable(EventTexts(m_events)));
    QVERIFY2(answered[0].endsWith(":rule one for now"), answered[0].constData());
    QVERIFY(NothingMore([&] { return !m_watcher->waitForLines(IsReply, 1, 50).isEmpty(); }, 1'000));
    bot->session.OfflineButtonClick();
}

// ZNC restarted: the bot loses the connection, comes back on its own with
// the same password, and the playback of the new attach is not answered.
void TestZnc::reconnectsToZnc()
{
    const auto bot = botWith(m_znc->clientPassword(), true);
    // Long enough for ZNC to be back in the channel, and the line below in
    // its buffer, before the bot attaches again.
    Session::Timeouts timeouts = bot->session.timeouts();
    timeouts.reconnect.firstMs = 6'000;
    timeouts.reconnect.longestMs = 6'000;
    bot->session.setTimeouts(timeouts);
    QVERIFY2(online(*bot), qPrintable(bot->events.join(u'\n')));
    m_events.clear();
    QVERIFY2(m_znc->restart(), qPrintable(m_znc->errorString()));
    QVERIFY(!m_watcher->waitForLine([](const QByteArray &line) { return line.startsWith(":TvBot!") && line.contains(" JOIN "); },
                                    15'000).isEmpty());
    say("!rules before the bot is back");
    QVERIFY(m_watcher->whois("TvBot").contains(" 311 ")); // the line has passed the server
    QVERIFY(QTest::qWaitFor([&] {
        return std::any_of(m_events.begin(), m_events.end(), [](const SessionEvent &event) {
            return event.text == QStringLiteral("Left alone 1 replayed command in #tervalon");
        });
    }, 20'000));
    QVERIFY(bot->session.channelsIn().contains("#tervalon"));
    QCOMPARE(bot->session.state(), SessionState::Online);
    say("!rules after");
    const QByteArrayList answered = replies(1, 10'000);
    QCOMPARE(answered.size(), 1);
    QVERIFY2(answered[0].endsWith(":rule one for after"), answered[0].constData());
    QVERIFY(NothingMore([&] { return !m_watcher->waitForLines(IsReply, 1, 50).isEmpty(); }, 1'000));
    bot->session.OfflineButtonClick();
}

void TestZnc::wrongPasswordEndsTheSeries()
{
    const auto bot = botWith("tvbot/local:wrong", true);
    bot->session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot->session.state(), SessionState::Ended, 15'000);
    QVERIFY2(bot->errors().contains(QStringLiteral("Invalid Password")), qPrintable(bot->events.join(u'\n')));
    // No reconnection tries the same password again.
    QVERIFY(NothingMore([&] { return bot->session.state() != SessionState::Ended; }, 1'000));
}

QTEST_GUILESS_MAIN(TestZnc)
#include "tst_znc.moc"
