// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestCa.h"

#include "bot/IdentResponder.h"
#include "common/AppError.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/LoginLines.h"
#include "tests/support/NothingMore.h"
#include "tests/support/ScriptedServer.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

// The server password (PASS) as the session sends it, against a hand-driven
// server: first on the connection and in the write of CAP LS, NICK and USER;
// the trailing form where the password needs it; refused before connecting
// where it cannot go; and a 464 ends the series with the server's text.
class TestServerPassScripted : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests; the certificate made here serves each TLS server that serverFor
    // builds.
    void initTestCase();

    // Each _data slot fills the rows for the test of the same name, which then runs once per row.
    void refusedBeforeConnecting_data();
    void refusedBeforeConnecting();
    void passGoesFirst_data();
    void passGoesFirst();
    void reconnectionSendsItAgain();
    void wrongPasswordEndsTheSeries();

private:
    std::unique_ptr<ScriptedServer> serverFor(bool tls) const;
    std::unique_ptr<BotUnderTest> botFor(const ScriptedServer &server, bool tls, QByteArray password);

    std::unique_ptr<TestCa> m_ca;
    // Counts calls to the server password source of the current bot; botFor sets it back to 0, so
    // a test must build its bot before it looks at the count.
    int m_asks = 0;
};

namespace {
// Settings shared by the tests: the server password is on and reconnection off, so a test about
// coming back has to switch Reconnect on itself. The account is filled in even with no login
// mechanism.
ConnectionSettings PassSettings(bool overPlain, LoginMechanism mechanism = LoginMechanism::None)
{
    ConnectionSettings settings;
    settings.PaceOutput = false;
    settings.Reconnect = false;
    settings.UseServerPassword = true;
    settings.PasswordOverPlain = overPlain;
    settings.Mechanism = mechanism;
    settings.Account = "tvbot";
    return settings;
}

// Waits until the bytes received end with the given text, whatever came before them, and gives
// false on a timeout. Callers that care about the earlier bytes compare the whole buffer
// afterwards.
bool ReceivedEnds(ScriptedServer &server, const QByteArray &end)
{
    return QTest::qWaitFor([&] { return server.received().endsWith(end); }, ScriptedServer::TimeoutMs);
}
} // namespace

void TestServerPassScripted::initTestCase()
{
    m_ca = std::make_unique<TestCa>(QStringLiteral("Tervalon server password test CA"));
    QVERIFY2(m_ca->create(), qPrintable(m_ca->errorString()));
    // The certificate names the address that botFor connects to, so verification passes without a
    // pin.
    QVERIFY2(m_ca->issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca->errorString()));
}

std::unique_ptr<ScriptedServer> TestServerPassScripted::serverFor(bool tls) const
{
    return tls ? std::make_unique<ScriptedServer>(m_ca->serverConfiguration(QStringLiteral("server")))
               : std::make_unique<ScriptedServer>();
}

// The bot on this server; its server password source gives password
// (throwing when it is null, as a cancelled prompt) and counts the asks.
std::unique_ptr<BotUnderTest> TestServerPassScripted::botFor(const ScriptedServer &server, bool tls, QByteArray password)
{
    // Starts the count afresh for this bot, so the expected values of 0 and 1 hold for each data
    // row.
    m_asks = 0;
    auto bot = std::make_unique<BotUnderTest>(tls ? "ircs://127.0.0.1" : "127.0.0.1", server.port());
    // The test CA is not one the system knows; without this the TLS rows would fail on the
    // certificate before any PASS was sent.
    bot->session.setExtraCaCertificates({m_ca->certificate()});
    // The password is captured by value because the source is called long after botFor has
    // returned. The captured this means that the test object must outlive the bot.
    bot->session.setServerPasswordSource([this, password]() -> QByteArray {
        ++m_asks;
        // Null and empty differ here: a null password throws, while QByteArray("") is handed to
        // the session like any other.
        if (password.isNull())
            throw AppError(QStringLiteral("No server password given: not connecting"));
        return password;
    });
    // The account password has its own source and is not counted in m_asks, so a PLAIN login
    // cannot blur the count of server password asks.
    bot->session.setPasswordSource([] { return QByteArray("account-pw"); });
    return bot;
}

void TestServerPassScripted::refusedBeforeConnecting_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("overPlain");
    QTest::addColumn<QByteArray>("password"); // null: the source gives none
    QTest::addColumn<QString>("error");

    const QString lineEnd = QStringLiteral("The server password cannot hold a line end or a NUL byte: not connecting");
    // The one row with neither TLS nor permission, so the only one where the source must not be
    // asked at all.
    QTest::newRow("plain TCP without the user's permission")
        << false << false << QByteArray("secret")
        << QStringLiteral("The server password is sent only over TLS: begin the server with \"ircs://\", or allow "
                          "it over plain TCP in Options, Connection");
    QTest::newRow("none given") << true << false << QByteArray()
                                << QStringLiteral("No server password given: not connecting");
    // Not null, so the source returns it and the session itself has to refuse it, with the same
    // words as the source's own error.
    QTest::newRow("empty") << true << false << QByteArray("") << QStringLiteral("No server password given: not connecting");
    QTest::newRow("CR") << true << false << QByteArray("pass\rQUIT") << lineEnd;
    QTest::newRow("LF") << true << false << QByteArray("pass\nQUIT") << lineEnd;
    // Plain TCP is allowed here, so the transport check passes and the refusal can only come from
    // the password's content.
    QTest::newRow("CR LF over plain TCP allowed") << false << true << QByteArray("pass\r\nQUIT :x") << lineEnd;
    // The length is given because the constructor would otherwise stop at the NUL and leave "pa",
    // a password that could be sent.
    QTest::newRow("NUL") << true << false << QByteArray("pa\0ss", 5) << lineEnd;
}

// The refusal must come as an exception out of the click itself, and leave the session as if
// Online had never been pressed.
void TestServerPassScripted::refusedBeforeConnecting()
{
    QFETCH(bool, tls);
    QFETCH(bool, overPlain);
    QFETCH(QByteArray, password);
    QFETCH(QString, error);

    const auto server = serverFor(tls);
    const auto bot = botFor(*server, tls, password);
    bot->session.setConnectionSettings(PassSettings(overPlain));
    // Set up before the click, so an event sent while the attempt is being refused is counted too.
    QSignalSpy happened(&bot->session, &Session::happened);
    try {
        bot->session.OnlineButtonClick();
        // Reached only if nothing was thrown; QFAIL then returns from the test.
        QFAIL("Online went ahead");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), error);
    }
    QCOMPARE(bot->view(), BotUnderTest::offline());
    QVERIFY(!bot->session.identServer()->isListening());
    // Watches for a while, as a connection begun by the click would only be noticed once the event
    // loop runs.
    QVERIFY(NothingMore([&] { return server->connectionCount() > 0; }, 200));
    QCOMPARE(server->connectionCount(), 0); // nothing at all reached the server
    QCOMPARE(happened.count(), 0); // no connection that never began is told as closed
    // The transport is checked before anyone is asked for a password that could not go.
    QCOMPARE(m_asks, !tls && !overPlain ? 0 : 1);
}

void TestServerPassScripted::passGoesFirst_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ConnectionSettings>("settings");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("passLine");

    QTest::newRow("one word over TLS") << true << PassSettings(false) << QByteArray("s3cret")
                                       << QByteArray("PASS s3cret\r\n");
    // A slash or a colon inside the word needs no trailing form; only a space or a colon at the
    // start does.
    QTest::newRow("ZNC's user/network:password") << true << PassSettings(false) << QByteArray("tvbot/libera:pw")
                                                 << QByteArray("PASS tvbot/libera:pw\r\n");
    QTest::newRow("a space: trailing") << true << PassSettings(false) << QByteArray("two words")
                                       << QByteArray("PASS :two words\r\n");
    // The first colon marks the trailing parameter and the second belongs to the password; with
    // one alone the server would read "colon".
    QTest::newRow("a leading colon: trailing") << true << PassSettings(false) << QByteArray(":colon")
                                               << QByteArray("PASS ::colon\r\n");
    // E9 FF is not valid UTF-8 and must pass through unchanged; taken as Latin-1 and encoded again
    // it would become C3 A9 C3 BF.
    QTest::newRow("one byte a character") << true << PassSettings(false) << QByteArray("p\xE9\xFF")
                                          << QByteArray("PASS p\xE9\xFF\r\n");
    QTest::newRow("plain TCP, allowed") << false << PassSettings(true) << QByteArray("s3cret")
                                        << QByteArray("PASS s3cret\r\n");
    // The opening after PASS is the same as without a login, so the expected bytes need no SASL
    // lines.
    QTest::newRow("ahead of a PLAIN login") << true << PassSettings(false, LoginMechanism::Plain)
                                            << QByteArray("s3cret") << QByteArray("PASS s3cret\r\n");
    // Plain TCP is allowed, so a missing PASS can only be due to UseServerPassword being off.
    ConnectionSettings none = PassSettings(true);
    none.UseServerPassword = false;
    QTest::newRow("none used: no PASS") << false << none << QByteArray("s3cret") << QByteArray();
}

void TestServerPassScripted::passGoesFirst()
{
    QFETCH(bool, tls);
    QFETCH(ConnectionSettings, settings);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, passLine);

    const auto server = serverFor(tls);
    const auto bot = botFor(*server, tls, password);
    bot->session.setConnectionSettings(settings);
    bot->session.OnlineButtonClick();
    QVERIFY(server->waitForConnection());
    // The first bytes to arrive are the whole opening: one write, PASS first.
    QVERIFY(QTest::qWaitFor([&] { return !server->received().isEmpty(); }, ScriptedServer::TimeoutMs));
    // An exact comparison: "s3cret" gives "PASS s3cret\r\n" and then the login lines, while the
    // row without PASS expects the login lines alone.
    QCOMPARE(server->received(), passLine + LoginLines());
    QCOMPARE(m_asks, settings.UseServerPassword ? 1 : 0);
    bot->session.OfflineButtonClick();
}

void TestServerPassScripted::reconnectionSendsItAgain()
{
    const auto server = serverFor(true);
    const auto bot = botFor(*server, true, "s3cret");
    Session::Timeouts timeouts;
    // First and longest are equal, so the wait before a reconnection stays at 50 ms and the second
    // connection comes well within the test's waits.
    timeouts.reconnect.firstMs = 50;
    timeouts.reconnect.longestMs = 50;
    bot->session.setTimeouts(timeouts);
    ConnectionSettings settings = PassSettings(false);
    settings.Reconnect = true;
    bot->session.setConnectionSettings(settings);
    bot->session.OnlineButtonClick();
    // Two rounds of the same opening: the first connection is dropped by the server, the second
    // must begin with the same PASS and is left open.
    for (int connection = 1; connection <= 2; ++connection) {
        QTRY_COMPARE(server->connectionCount(), connection);
        QVERIFY(server->waitForConnection());
        QVERIFY(ReceivedEnds(*server, LoginLines()));
        QCOMPARE(server->takeReceived(), "PASS s3cret\r\n" + LoginLines());
        // The greeting lets the bot go on to its JOIN, so the connection lost below is one that
        // was fully registered, not a failed attempt.
        server->write(Greeting());
        QVERIFY(ReceivedEnds(*server, "JOIN #tervalon\r\n"));
        if (connection == 1)
            server->close(); // lost without the user asking: the bot comes back
    }
    QCOMPARE(m_asks, 1); // asked at Online, kept for the reconnection
    bot->session.OfflineButtonClick();
}

// ZNC and ircds answer a wrong PASS with 464 and close: the series ends with
// the server's words, and no reconnection tries the same password again.
void TestServerPassScripted::wrongPasswordEndsTheSeries()
{
    const auto server = serverFor(true);
    const auto bot = botFor(*server, true, "wrong");
    ConnectionSettings settings = PassSettings(false);
    // Reconnection is on, so that the absence of a second connection is the work of the 464 and
    // not of the settings.
    settings.Reconnect = true;
    Session::Timeouts timeouts;
    timeouts.reconnect.firstMs = 50;
    timeouts.reconnect.longestMs = 50;
    bot->session.setTimeouts(timeouts);
    bot->session.setConnectionSettings(settings);
    bot->session.OnlineButtonClick();
    QVERIFY(server->waitForConnection());
    QVERIFY(ReceivedEnds(*server, LoginLines()));
    // The 464, the ERROR and the close follow one another at once, so the bot must still act on
    // the 464 although the connection is already going.
    server->write(":irc.znc.in 464 TvBot :Invalid Password\r\nERROR :Closing link: Invalid Password\r\n");
    server->close();
    QTRY_COMPARE(bot->session.state(), SessionState::Ended);
    // 300 ms is six times the reconnection delay of 50 ms, time enough for a wrong second attempt
    // to show.
    QVERIFY(NothingMore([&] { return server->connectionCount() > 1; }, 300));
    QCOMPARE(server->connectionCount(), 1);
    // The list is searched for a whole entry, so the server's text must be reported by itself,
    // without the numeric or the nick; further errors beside it are allowed.
    QVERIFY2(bot->errors().contains(QStringLiteral("Invalid Password")), qPrintable(bot->errors().join(u'\n')));
}

QTEST_GUILESS_MAIN(TestServerPassScripted)
#include "tst_serverpass_scripted.moc"
