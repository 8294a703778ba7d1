// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/NothingMore.h"
#include "tests/support/ServicesNetwork.h"
#include "tests/support/TestCa.h"

#include <QCryptographicHash>
#include <QTest>

#include <memory>

// The bot's account login against real services: InspIRCd linked to Anope,
// an account the test registers, over TLS. What WHOIS shows of the bot is the
// proof (330); a failed login is reported and, unless required, the bot goes
// on without it. ngircd, which offers no SASL, is the server without a login.
class TestLoginServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void login_data();
    void login();
    void utf8AccountAndPassword();
    void requiredLoginFailsForGood();
    void servicesDown();
    void serverWithoutSasl();

private:
    // The bot's settings for this login; reconnection on, quickly, so a wrong
    // reconnection would show within the test.
    BotUnderTest &makeBot(quint16 port, LoginMechanism mechanism, const QByteArray &password, bool required);
    // Goes online and waits for the channel to see the bot join; the watcher's WHOIS then answers.
    bool online(IrcTestClient &watcher, quint16 port);
    QByteArray nick() const { return "TvLogin" + QByteArray::number(m_scene); }

    TestCa m_ca{QStringLiteral("Tervalon login CA")};
    std::unique_ptr<ServicesNetwork> m_network;
    std::unique_ptr<BotUnderTest> m_bot;
    int m_scene = 0;
};

namespace {
const QByteArray Account = "Tervy";
const QByteArray Password = "right:horse+battery";
const QByteArray Channel = "#logins";
// "Tervé€ß" and "pässé€ß5": SASL PLAIN carries UTF-8 (RFC 4616).
const QByteArray Utf8Account = "Terv\xC3\xA9\xE2\x82\xAC\xC3\x9F";
const QByteArray Utf8Password = "p\xC3\xA4ss\xC3\xA9\xE2\x82\xAC\xC3\x9F" "5";
} // namespace

void TestLoginServices::initTestCase()
{
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(QStringLiteral("loopback"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issueClient(QStringLiteral("bot"), QStringLiteral("Tervy's bot")), qPrintable(m_ca.errorString()));
    m_network = std::make_unique<ServicesNetwork>(m_ca.certFile(QStringLiteral("loopback")),
                                                  m_ca.keyFile(QStringLiteral("loopback")));
    QVERIFY2(m_network->start(), qPrintable(m_network->errorString()));
    QVERIFY2(m_network->registerAccount(Account, Password), qPrintable(m_network->errorString()));
    const QByteArray fingerprint = m_ca.certificate(QStringLiteral("bot")).digest(QCryptographicHash::Sha256).toHex();
    QVERIFY2(m_network->addCertificate(Account, fingerprint), qPrintable(m_network->errorString()));
}

void TestLoginServices::init()
{
    m_bot.reset();
    ++m_scene;
}

BotUnderTest &TestLoginServices::makeBot(quint16 port, LoginMechanism mechanism, const QByteArray &password,
                                         bool required)
{
    m_bot = std::make_unique<BotUnderTest>("ircs://127.0.0.1", port, nick(), Channel);
    m_bot->session.setExtraCaCertificates({m_ca.certificate()});
    m_bot->session.setPasswordSource([password] { return password; });
    Session::Timeouts timeouts;
    timeouts.reconnect.firstMs = 100;
    timeouts.reconnect.longestMs = 100;
    m_bot->session.setTimeouts(timeouts);
    m_bot->settings.Reconnect = true;
    m_bot->settings.Mechanism = mechanism;
    m_bot->settings.Account = mechanism == LoginMechanism::Plain ? Account.toLower() : QByteArray();
    m_bot->settings.CertificateFile = m_ca.certFile(QStringLiteral("bot"));
    m_bot->settings.KeyFile = m_ca.keyFile(QStringLiteral("bot"));
    m_bot->settings.RequireLogin = required;
    m_bot->session.setConnectionSettings(m_bot->settings);
    return *m_bot;
}

bool TestLoginServices::online(IrcTestClient &watcher, quint16 port)
{
    if (!watcher.registerAs(port, "Watch" + QByteArray::number(m_scene)) || !watcher.join(Channel))
        return false;
    return !m_bot->enterSeenBy(watcher, 20'000).isEmpty();
}

void TestLoginServices::login_data()
{
    QTest::addColumn<LoginMechanism>("mechanism");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("account"); // as WHOIS shows it; empty: not logged in
    QTest::addColumn<QString>("error");
    QTest::newRow("plain") << LoginMechanism::Plain << Password << Account << QString();
    QTest::newRow("external") << LoginMechanism::External << QByteArray() << Account << QString();
    QTest::newRow("wrong password, goes on")
        << LoginMechanism::Plain << QByteArray("wrong:horse") << QByteArray()
        << QStringLiteral("The login to the account \"tervy\" failed: SASL authentication failed");
}

void TestLoginServices::login()
{
    QFETCH(LoginMechanism, mechanism);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, account);
    QFETCH(QString, error);

    BotUnderTest &bot = makeBot(m_network->tlsPort(), mechanism, password, false);
    IrcTestClient watcher;
    QVERIFY(online(watcher, m_network->port()));
    QCOMPARE(watcher.whoisAccount(nick()), account);
    QCOMPARE(bot.session.account(), account);
    QCOMPARE(bot.errors(), error.isEmpty() ? QStringList() : QStringList{error});
    if (!password.isEmpty())
        QVERIFY(!bot.errors().join(u' ').contains(QString::fromLatin1(password)));
    bot.session.OfflineButtonClick();
}

// An account and a password beyond ASCII, as the window hands them over
// (UTF-8): the services take them, and WHOIS names the account in its bytes.
void TestLoginServices::utf8AccountAndPassword()
{
    QVERIFY2(m_network->registerAccount(Utf8Account, Utf8Password), qPrintable(m_network->errorString()));
    BotUnderTest &bot = makeBot(m_network->tlsPort(), LoginMechanism::Plain, Utf8Password, false);
    bot.settings.Account = Utf8Account;
    bot.session.setConnectionSettings(bot.settings);
    IrcTestClient watcher;
    QVERIFY(online(watcher, m_network->port()));
    QCOMPARE(watcher.whoisAccount(nick()), Utf8Account);
    QCOMPARE(bot.session.account(), Utf8Account);
    QCOMPARE(bot.errors(), QStringList());
    bot.session.OfflineButtonClick();
}

void TestLoginServices::requiredLoginFailsForGood()
{
    BotUnderTest &bot = makeBot(m_network->tlsPort(), LoginMechanism::Plain, "wrong:horse", true);
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.errors(),
                              QStringList{QStringLiteral(
                                  "The login to the account \"tervy\" failed: SASL authentication failed")},
                              20'000);
    QTRY_VERIFY(!bot.session.isConnected());
    // No second attempt, however long one waits past the reconnection delay.
    QVERIFY(NothingMore([&] { return bot.session.isWaitingToReconnect() || bot.session.isConnected(); }, 500));
    QVERIFY(!bot.session.isWaitingToReconnect());
    QVERIFY(!bot.session.isConnected());
    QCOMPARE(bot.view(), BotUnderTest::connecting()); // as after a failed attempt
    QCOMPARE(bot.errors().size(), 1);
}

void TestLoginServices::servicesDown()
{
    // Last, as the services stay down: the server then offers no SASL at all.
    BotUnderTest &bot = makeBot(m_network->tlsPort(), LoginMechanism::Plain, Password, false);
    QVERIFY(m_network->stopServices());
    IrcTestClient watcher;
    QVERIFY(online(watcher, m_network->port()));
    QCOMPARE(watcher.whoisAccount(nick()), QByteArray());
    QCOMPARE(bot.errors(), QStringList{QStringLiteral("The login to the account \"tervy\" failed: the server offers "
                                                      "no login (no sasl capability)")});
    bot.session.OfflineButtonClick();
}

void TestLoginServices::serverWithoutSasl()
{
    NgircdServer::Options options;
    options.ident = false;
    options.penalty = false;
    options.tlsCertFile = m_ca.certFile(QStringLiteral("loopback"));
    options.tlsKeyFile = m_ca.keyFile(QStringLiteral("loopback"));
    NgircdServer ngircd(options);
    QVERIFY2(ngircd.start(), qPrintable(ngircd.errorString()));
    for (const bool required : {false, true}) {
        BotUnderTest &bot = makeBot(ngircd.tlsPort(), LoginMechanism::Plain, Password, required);
        const QString error = QStringLiteral("The login to the account \"tervy\" failed: the server offers no login "
                                             "(no sasl capability)");
        if (!required) {
            IrcTestClient watcher;
            QVERIFY(online(watcher, ngircd.port()));
            QCOMPARE(bot.errors(), QStringList{error});
            bot.session.OfflineButtonClick();
            continue;
        }
        bot.session.OnlineButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(bot.errors(), QStringList{error}, 20'000);
        QTRY_VERIFY(!bot.session.isConnected());
        QVERIFY(NothingMore([&] { return bot.session.isWaitingToReconnect() || bot.session.isConnected(); }, 300));
        QVERIFY(!bot.session.isWaitingToReconnect());
    }
}

QTEST_GUILESS_MAIN(TestLoginServices)
#include "tst_login_services.moc"
