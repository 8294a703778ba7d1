// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestCa.h"

#include "bot/IdentResponder.h"
#include "common/AppError.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/ScriptedServer.h"

#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>

// The account login as the session drives it, against a hand-driven TLS
// server: what goes out in which order, what the window and the error report
// say for each outcome, and that credentials never reach a plain connection.
class TestLoginScripted : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusedBeforeConnecting_data();
    void refusedBeforeConnecting();
    void plainLoginThenRegistration();
    void failedLogin_data();
    void failedLogin();
    void externalShowsTheCertificate();
    void reconnectionKeepsThePassword();

private:
    QSslConfiguration serverTls() const;
    // The bot on this TLS server, trusting the test's authority; its password
    // source counts the asks.
    std::unique_ptr<BotUnderTest> botFor(const ScriptedServer &server);
    // Reads what the bot sent until it ends with this text; false on time out.
    static bool receivedEnds(ScriptedServer &server, const QByteArray &end);

    std::unique_ptr<TestCa> m_ca;
    int m_passwordAsks = 0;
};

namespace {
const QByteArray Login = "NICK TvBot\r\nUSER Tervalon 0 0 :Tervalon IRC bot by Valkenaar\r\n";
const QByteArray Password = "pa ss:\xE9\x01word";
const QByteArray Greeting = ":srv 001 TvBot :Welcome\r\n:srv 376 TvBot :End of MOTD\r\n";

ConnectionSettings LoginSettings(LoginMechanism mechanism, bool required = false)
{
    ConnectionSettings settings;
    settings.PaceOutput = false;
    settings.Reconnect = false;
    settings.Mechanism = mechanism;
    settings.Account = "tvbot";
    settings.RequireLogin = required;
    return settings;
}
} // namespace

void TestLoginScripted::initTestCase()
{
    m_ca = std::make_unique<TestCa>(QStringLiteral("Tervalon login test CA"));
    QVERIFY2(m_ca->create(), qPrintable(m_ca->errorString()));
    QVERIFY2(m_ca->issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca->errorString()));
    QVERIFY2(m_ca->issue(QStringLiteral("bot"), {QStringLiteral("DNS:tvbot")}), qPrintable(m_ca->errorString()));
}

void TestLoginScripted::init()
{
    m_passwordAsks = 0;
}

QSslConfiguration TestLoginScripted::serverTls() const
{
    return m_ca->serverConfiguration(QStringLiteral("server"));
}

std::unique_ptr<BotUnderTest> TestLoginScripted::botFor(const ScriptedServer &server)
{
    auto bot = std::make_unique<BotUnderTest>("ircs://127.0.0.1", server.port());
    bot->session.setExtraCaCertificates({m_ca->certificate()});
    bot->session.setPasswordSource([this] {
        ++m_passwordAsks;
        return Password;
    });
    return bot;
}

bool TestLoginScripted::receivedEnds(ScriptedServer &server, const QByteArray &end)
{
    return QTest::qWaitFor([&] { return server.received().endsWith(end); }, ScriptedServer::TimeoutMs);
}

void TestLoginScripted::refusedBeforeConnecting_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ConnectionSettings>("settings");
    QTest::addColumn<bool>("givePassword");
    QTest::addColumn<QString>("error");

    ConnectionSettings noKey = LoginSettings(LoginMechanism::External);
    noKey.CertificateFile = QStringLiteral("/nonexistent/bot.pem");
    ConnectionSettings noAccount = LoginSettings(LoginMechanism::Plain);
    noAccount.Account.clear();
    const QString useTls = QStringLiteral("The account login is sent only over TLS: begin the server with \"ircs://\" "
                                          "(and use the server's TLS port, often 6697)");
    QTest::newRow("plain login, plain connection") << false << LoginSettings(LoginMechanism::Plain) << true << useTls;
    QTest::newRow("external, plain connection") << false << LoginSettings(LoginMechanism::External) << true << useTls;
    QTest::newRow("no password") << true << LoginSettings(LoginMechanism::Plain) << false
                                 << QStringLiteral("cancelled by the test");
    QTest::newRow("no account") << true << noAccount << true << QStringLiteral("No account name given for the login");
    QTest::newRow("certificate missing")
        << true << noKey << true
        << QStringLiteral("Cannot read the certificate file /nonexistent/bot.pem: No such file or directory");
}

void TestLoginScripted::refusedBeforeConnecting()
{
    QFETCH(bool, tls);
    QFETCH(ConnectionSettings, settings);
    QFETCH(bool, givePassword);
    QFETCH(QString, error);

    const auto server = tls ? std::make_unique<ScriptedServer>(serverTls()) : std::make_unique<ScriptedServer>();
    BotUnderTest bot(tls ? "ircs://127.0.0.1" : "127.0.0.1", server->port());
    bot.session.setPasswordSource([&]() -> QByteArray {
        ++m_passwordAsks;
        if (!givePassword)
            throw AppError(QStringLiteral("cancelled by the test"));
        return Password;
    });
    bot.session.setConnectionSettings(settings);
    try {
        bot.session.OnlineButtonClick();
        QFAIL("Online went ahead");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), error);
    }
    QCOMPARE(bot.view(), BotUnderTest::offline());
    QVERIFY(!bot.session.identServer()->isListening());
    QTest::qWait(200);
    QCOMPARE(server->connectionCount(), 0); // nothing at all reached the server
    QVERIFY(!bot.session.isConnected());
}

void TestLoginScripted::plainLoginThenRegistration()
{
    ScriptedServer server(serverTls());
    const auto owned = botFor(server);
    BotUnderTest &bot = *owned;
    bot.session.setConnectionSettings(LoginSettings(LoginMechanism::Plain, true));
    bot.session.OnlineButtonClick();

    // CAP LS goes with NICK and USER: the server holds the registration.
    QVERIFY2(server.waitForConnection(), qPrintable(bot.events.join(u'|')));
    QVERIFY(receivedEnds(server, "CAP LS 302\r\n" + Login));
    server.write(":srv CAP * LS * :multi-prefix\r\n:srv CAP * LS :sasl=PLAIN,EXTERNAL\r\n");
    QVERIFY(receivedEnds(server, "CAP REQ :sasl\r\n"));
    server.write(":srv CAP TvBot ACK :sasl\r\n");
    QVERIFY(receivedEnds(server, "AUTHENTICATE PLAIN\r\n"));
    server.write("AUTHENTICATE +\r\n");
    const QByteArray credentials = "AUTHENTICATE " + ("tvbot" + QByteArray(1, '\0') + "tvbot" + '\0' + Password).toBase64() + "\r\n";
    QVERIFY(receivedEnds(server, credentials));
    server.write(":srv 900 TvBot TvBot!u@h tvbot :You are now logged in as tvbot\r\n:srv 903 TvBot :SASL ok\r\n");
    QVERIFY(receivedEnds(server, "CAP END\r\n"));
    QCOMPARE(bot.session.account(), QByteArray("tvbot"));
    server.write(Greeting);
    QVERIFY(receivedEnds(server, "JOIN #tervalon\r\n"));
    QTRY_COMPARE(bot.view(), BotUnderTest::online());
    QCOMPARE(bot.errors(), QStringList());
    QCOMPARE(m_passwordAsks, 1);
    QVERIFY(!server.received().contains(Password)); // only encoded
}

void TestLoginScripted::failedLogin_data()
{
    QTest::addColumn<bool>("required");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");
    const QString failed = QStringLiteral("The login to the account \"tvbot\" failed: ");
    const QByteArray refused = "AUTHENTICATE +\r\n:srv 904 TvBot :SASL authentication failed\r\n";
    QTest::newRow("refused, goes on") << false << refused << failed + QStringLiteral("SASL authentication failed");
    QTest::newRow("refused, required") << true << refused << failed + QStringLiteral("SASL authentication failed");
    QTest::newRow("services silent, goes on")
        << false << QByteArray("AUTHENTICATE +\r\n")
        << failed + QStringLiteral("the server did not answer within 0.3 s (are its services down?)");
    QTest::newRow("services silent, required")
        << true << QByteArray("AUTHENTICATE +\r\n")
        << failed + QStringLiteral("the server did not answer within 0.3 s (are its services down?)");
}

void TestLoginScripted::failedLogin()
{
    QFETCH(bool, required);
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);

    ScriptedServer server(serverTls());
    const auto owned = botFor(server);
    BotUnderTest &bot = *owned;
    Session::Timeouts timeouts;
    timeouts.login = {300, 300};
    timeouts.reconnect.firstMs = 50; // a reconnection, if one came, would come at once
    timeouts.reconnect.longestMs = 50;
    bot.session.setTimeouts(timeouts);
    ConnectionSettings settings = LoginSettings(LoginMechanism::Plain, required);
    settings.Reconnect = true;
    bot.session.setConnectionSettings(settings);
    bot.session.OnlineButtonClick();
    QVERIFY(server.waitForConnection());
    QVERIFY(receivedEnds(server, Login));
    server.write(":srv CAP * LS :sasl\r\n:srv CAP * ACK :sasl\r\n");
    QVERIFY(receivedEnds(server, "AUTHENTICATE PLAIN\r\n"));
    server.write(answer);
    QTRY_COMPARE(bot.errors(), QStringList{error});
    QVERIFY(!error.contains(QLatin1StringView(Password)));

    if (required) {
        // Ends for good: no CAP END, no registration, no second connection.
        QVERIFY(server.waitForPeerClosed());
        QVERIFY(!server.received().contains("CAP END"));
        QCOMPARE(bot.view(), BotUnderTest::connecting());
        QTest::qWait(300);
        QCOMPARE(server.connectionCount(), 1);
        QVERIFY(!bot.session.isWaitingToReconnect());
        return;
    }
    QVERIFY(receivedEnds(server, "CAP END\r\n"));
    server.write(Greeting);
    QVERIFY(receivedEnds(server, "JOIN #tervalon\r\n"));
    QTRY_COMPARE(bot.view(), BotUnderTest::online());
    QCOMPARE(bot.session.account(), QByteArray());
    QCOMPARE(bot.errors().size(), 1);
}

void TestLoginScripted::externalShowsTheCertificate()
{
    ScriptedServer server(serverTls());
    const auto owned = botFor(server);
    BotUnderTest &bot = *owned;
    ConnectionSettings settings = LoginSettings(LoginMechanism::External, true);
    settings.Account.clear();
    settings.CertificateFile = m_ca->certFile(QStringLiteral("bot"));
    settings.KeyFile = m_ca->keyFile(QStringLiteral("bot"));
    bot.session.setConnectionSettings(settings);
    bot.session.OnlineButtonClick();
    QVERIFY(server.waitForConnection());
    QFile cert(settings.CertificateFile);
    QVERIFY(cert.open(QIODevice::ReadOnly));
    QCOMPARE(server.peerCertificate(), QSslCertificate(cert.readAll()));
    QVERIFY(receivedEnds(server, "CAP LS 302\r\n" + Login));
    server.write(":srv CAP * LS :sasl=EXTERNAL\r\n:srv CAP * ACK :sasl\r\n");
    QVERIFY(receivedEnds(server, "AUTHENTICATE EXTERNAL\r\n"));
    server.write("AUTHENTICATE +\r\n");
    QVERIFY(receivedEnds(server, "AUTHENTICATE EXTERNAL\r\nAUTHENTICATE +\r\n"));
    server.write(":srv 900 TvBot TvBot!u@h certbot :You are now logged in as certbot\r\n:srv 903 TvBot :ok\r\n");
    QVERIFY(receivedEnds(server, "CAP END\r\n"));
    QCOMPARE(bot.session.account(), QByteArray("certbot"));
}

void TestLoginScripted::reconnectionKeepsThePassword()
{
    ScriptedServer server(serverTls());
    const auto owned = botFor(server);
    BotUnderTest &bot = *owned;
    Session::Timeouts timeouts;
    timeouts.reconnect.firstMs = 50;
    timeouts.reconnect.longestMs = 50;
    bot.session.setTimeouts(timeouts);
    ConnectionSettings settings = LoginSettings(LoginMechanism::Plain);
    settings.Reconnect = true;
    bot.session.setConnectionSettings(settings);
    bot.session.OnlineButtonClick();
    for (int connection = 1; connection <= 2; ++connection) {
        QTRY_COMPARE(server.connectionCount(), connection);
        QVERIFY(server.waitForConnection());
        QVERIFY(receivedEnds(server, "CAP LS 302\r\n" + Login));
        server.write(":srv CAP * LS :sasl\r\n:srv CAP * ACK :sasl\r\nAUTHENTICATE +\r\n");
        QVERIFY(receivedEnds(server, ("tvbot" + QByteArray(1, '\0') + "tvbot" + '\0' + Password).toBase64() + "\r\n"));
        server.write(":srv 903 TvBot :ok\r\n" + Greeting);
        QVERIFY(receivedEnds(server, "JOIN #tervalon\r\n"));
        if (connection == 1)
            server.close(); // lost without the user asking: the bot comes back
    }
    QCOMPARE(m_passwordAsks, 1);
    bot.session.OfflineButtonClick();
}

QTEST_GUILESS_MAIN(TestLoginScripted)
#include "tst_login_scripted.moc"
