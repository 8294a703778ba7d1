// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestCa.h"

#include "bot/IdentResponder.h"
#include "common/AppError.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/LoginLines.h"
#include "tests/support/NothingMore.h"
#include "tests/support/ScriptedServer.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>

#include <functional>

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
    void strictServerDialogues_data();
    void strictServerDialogues();
    void longLoginAtTheStrictPace();
    void scramDialogues_data();
    void scramDialogues();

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
const QByteArray Password = "pa ss:\xE9\x01word";

// The lines as a strict server reads them (irctest's does so): those ended by
// CR LF, without it; a line ended by a bare LF is not read at all.
QByteArrayList StrictLines(const QByteArray &received)
{
    QByteArrayList lines;
    qsizetype start = 0;
    for (qsizetype lf; (lf = received.indexOf('\n', start)) >= 0; start = lf + 1) {
        if (lf > start && received[lf - 1] == '\r')
            lines += received.mid(start, lf - 1 - start);
    }
    return lines;
}

// A scripted server that answers each line it waits for as soon as it has
// read it, and notes when that was.
struct Dialogue
{
    struct Step
    {
        QByteArray awaited; // a whole line of the bot's
        QByteArray answer; // written when it has come
        std::function<void()> onArrival = {};
    };

    ScriptedServer &server;
    QList<Step> steps;
    QElapsedTimer clock;
    QList<qint64> arrivedMs; // per step, on clock
    qsizetype read = 0; // the lines looked at

    // Takes the next steps whose lines have come; true when all have.
    bool advance()
    {
        const QByteArrayList lines = StrictLines(server.received());
        while (arrivedMs.size() < steps.size() && read < lines.size()) {
            const Step &step = steps[arrivedMs.size()];
            if (lines[read++] != step.awaited)
                continue;
            arrivedMs += clock.elapsed();
            if (step.onArrival)
                step.onArrival();
            if (!step.answer.isEmpty())
                server.write(step.answer);
        }
        return arrivedMs.size() == steps.size();
    }
};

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

Q_DECLARE_METATYPE(Dialogue::Step)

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
    QTest::newRow("scram, plain connection") << false << LoginSettings(LoginMechanism::ScramSha256) << true << useTls;
    QTest::newRow("scram, no password") << true << LoginSettings(LoginMechanism::ScramSha256) << false
                                        << QStringLiteral("cancelled by the test");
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
    QVERIFY(NothingMore([&] { return server->connectionCount() > 0; }, 200));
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
    QVERIFY(receivedEnds(server, LoginLines()));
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
    server.write(Greeting());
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
    QVERIFY(receivedEnds(server, LoginLines()));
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
        QVERIFY(NothingMore([&] { return server.connectionCount() > 1 || bot.session.isWaitingToReconnect(); }, 300));
        QCOMPARE(server.connectionCount(), 1);
        QVERIFY(!bot.session.isWaitingToReconnect());
        return;
    }
    QVERIFY(receivedEnds(server, "CAP END\r\n"));
    server.write(Greeting());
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
    QVERIFY(receivedEnds(server, LoginLines()));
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
        QVERIFY(receivedEnds(server, LoginLines()));
        server.write(":srv CAP * LS :sasl\r\n:srv CAP * ACK :sasl\r\nAUTHENTICATE +\r\n");
        QVERIFY(receivedEnds(server, ("tvbot" + QByteArray(1, '\0') + "tvbot" + '\0' + Password).toBase64() + "\r\n"));
        server.write(":srv 903 TvBot :ok\r\n" + Greeting());
        QVERIFY(receivedEnds(server, "JOIN #tervalon\r\n"));
        if (connection == 1)
            server.close(); // lost without the user asking: the bot comes back
    }
    QCOMPARE(m_passwordAsks, 1);
    bot.session.OfflineButtonClick();
}

void TestLoginScripted::strictServerDialogues_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QList<Dialogue::Step>>("script"); // after CAP LS 302, NICK and USER
    QTest::addColumn<QByteArrayList>("lines"); // all the bot wrote
    QTest::addColumn<QString>("error");

    const QByteArrayList registration{"CAP LS 302", "NICK TvBot", "USER Tervalon 0 0 :Tervalon IRC bot by Valkenaar"};
    const QString failed = QStringLiteral("The login to the account \"tvbot\" failed: ");
    const Dialogue::Step listed{"CAP LS 302", ":srv CAP * LS :sasl\r\n"};
    const Dialogue::Step acked{"CAP REQ :sasl", ":srv CAP TvBot ACK :sasl\r\n"};
    const Dialogue::Step plain{"AUTHENTICATE PLAIN", "AUTHENTICATE +\r\n"};
    const QByteArray success = ":srv 900 TvBot TvBot!u@h tvbot :You are now logged in as tvbot\r\n"
                               ":srv 903 TvBot :SASL authentication successful\r\n";
    const QByteArray shortCredentials = ("tvbot" + QByteArray(1, '\0') + "tvbot" + '\0' + Password).toBase64();
    const QByteArray password288(288, 'p'); // 300 bytes of credentials, 400 of base64: then a lone "+"
    const QByteArray fullPiece = ("tvbot" + QByteArray(1, '\0') + "tvbot" + '\0' + password288).toBase64();

    QTest::newRow("empty CAP LS: CAP END") << Password << QList<Dialogue::Step>{{"CAP LS 302", ":srv CAP * LS :\r\n"}}
                                          << registration + QByteArrayList{"CAP END"}
                                          << failed + QStringLiteral("the server offers no login (no sasl capability)");
    QTest::newRow("sasl refused: CAP END")
        << Password << QList<Dialogue::Step>{listed, {"CAP REQ :sasl", ":srv CAP TvBot NAK :sasl\r\n"}}
        << registration + QByteArrayList{"CAP REQ :sasl", "CAP END"}
        << failed + QStringLiteral("the server refused the login capability (sasl)");
    QTest::newRow("PLAIN in one piece")
        << Password << QList<Dialogue::Step>{listed, acked, plain, {"AUTHENTICATE " + shortCredentials, success}}
        << registration + QByteArrayList{"CAP REQ :sasl", "AUTHENTICATE PLAIN", "AUTHENTICATE " + shortCredentials, "CAP END"}
        << QString();
    QTest::newRow("exactly 400 bytes, then a lone +")
        << password288 << QList<Dialogue::Step>{listed, acked, plain, {"AUTHENTICATE +", success}}
        << registration
               + QByteArrayList{"CAP REQ :sasl", "AUTHENTICATE PLAIN", "AUTHENTICATE " + fullPiece, "AUTHENTICATE +",
                                "CAP END"}
        << QString();
    QTest::newRow("no answer: the abort, then CAP END")
        << Password << QList<Dialogue::Step>{listed, acked, plain}
        << registration
               + QByteArrayList{"CAP REQ :sasl", "AUTHENTICATE PLAIN", "AUTHENTICATE " + shortCredentials,
                                "AUTHENTICATE *", "CAP END"}
        << failed + QStringLiteral("the server did not answer within 0.3 s (are its services down?)");
}

// The dialogues a conformance suite holds a client to, against a server that
// reads only lines ended by CR LF: a bare LF from the bot would stall each.
void TestLoginScripted::strictServerDialogues()
{
    QFETCH(QByteArray, password);
    QFETCH(QList<Dialogue::Step>, script);
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, error);

    ScriptedServer server(serverTls());
    const auto owned = botFor(server);
    BotUnderTest &bot = *owned;
    bot.session.setPasswordSource([&password] { return password; });
    Session::Timeouts timeouts;
    timeouts.login = {300, 300};
    bot.session.setTimeouts(timeouts);
    bot.session.setConnectionSettings(LoginSettings(LoginMechanism::Plain));
    Dialogue dialogue{server, script};
    dialogue.clock.start();
    bot.session.OnlineButtonClick();
    QVERIFY(QTest::qWaitFor([&] { return dialogue.advance(); }, ScriptedServer::TimeoutMs));
    QVERIFY(QTest::qWaitFor([&] { return StrictLines(server.received()).size() >= lines.size(); },
                            ScriptedServer::TimeoutMs));
    QCOMPARE(StrictLines(server.received()), lines);
    QCOMPARE(lines.join("\r\n") + "\r\n", server.received()); // nothing the server would not read
    QTRY_COMPARE(bot.errors(), error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(bot.session.account(), error.isEmpty() ? QByteArray("tvbot") : QByteArray());
}

// 1,200 bytes of credentials at the pace of the strictest server: 1,600
// bytes of base64 in four full pieces and a lone "+", the last of them leaving
// half a minute after CAP REQ. The login's wait (2 s here) runs from then, so
// a server that answers at once logs the bot in without a word of failure,
// and one that stays silent gets the abort 2 s after the last line left,
// ahead of a NICK that waits its turn; what it says after that is not taken.
// Both connections run side by side: the pace takes real time.
void TestLoginScripted::longLoginAtTheStrictPace()
{
    constexpr int WaitMs = 2'000; // for the server's answer, scaled down from 15 s
    const QByteArray account = "tvbot";
    const QByteArray password = QByteArray("correct horse battery staple ").repeated(41).left(1'188);
    const QByteArray credentials = account + '\0' + account + '\0' + password;
    QCOMPARE(credentials.size(), 1'200);
    const QByteArray base64 = credentials.toBase64();
    QCOMPARE(base64.size(), 4 * AccountLogin::ChunkBytes);
    QByteArrayList toCredentials{"CAP LS 302", "NICK TvBot", "USER Tervalon 0 0 :Tervalon IRC bot by Valkenaar",
                                 "CAP REQ :sasl", "AUTHENTICATE PLAIN"};
    for (int piece = 0; piece < 4; ++piece)
        toCredentials += "AUTHENTICATE " + base64.mid(piece * AccountLogin::ChunkBytes, AccountLogin::ChunkBytes);
    toCredentials += "AUTHENTICATE +";

    ScriptedServer answering(serverTls());
    answering.setIrcuFloodModel(true); // takes the lines as ircu would: none may be too early
    ScriptedServer silent(serverTls());
    std::unique_ptr<BotUnderTest> bots[2];
    ScriptedServer *servers[2] = {&answering, &silent};
    for (int i = 0; i < 2; ++i) {
        bots[i] = botFor(*servers[i]);
        bots[i]->session.setPasswordSource([&password] { return password; });
        Session::Timeouts timeouts;
        timeouts.login = {5'000, WaitMs};
        bots[i]->session.setTimeouts(timeouts);
        ConnectionSettings settings = LoginSettings(LoginMechanism::Plain);
        settings.PaceOutput = true; // before 004 at the strictest pace there is
        bots[i]->session.setConnectionSettings(settings);
    }

    const QList<Dialogue::Step> opening{{"CAP LS 302", ":srv CAP * LS :sasl=PLAIN,EXTERNAL\r\n"},
                                        {"CAP REQ :sasl", ":srv CAP TvBot ACK :sasl\r\n"},
                                        {"AUTHENTICATE PLAIN", "AUTHENTICATE +\r\n"}};
    Dialogue toAnswer{answering, opening};
    toAnswer.steps += {{"AUTHENTICATE +", ":srv 900 TvBot TvBot!u@h tvbot :You are now logged in as tvbot\r\n"
                                          ":srv 903 TvBot :SASL authentication successful\r\n"},
                       {"CAP END", ""}};
    qsizetype queuedAtAbort = -1;
    Dialogue toSilence{silent, opening};
    toSilence.steps += {// The last line of the credentials: a refused nick makes the bot queue another.
                        {"AUTHENTICATE +", ":srv 433 * TvBot :Nickname is already in use\r\n"},
                        // What the server says after the abort comes too late to count.
                        {"AUTHENTICATE *",
                         ":srv 906 TvBot :SASL authentication aborted\r\n"
                         ":srv 900 TvBot TvBot!u@h tvbot :You are now logged in as tvbot\r\n"
                         ":srv 903 TvBot :SASL authentication successful\r\nPING :late\r\n",
                         [&] { queuedAtAbort = bots[1]->session.queuedLines(); }},
                        {"PONG late", ""}};

    toAnswer.clock.start();
    toSilence.clock.start();
    for (const auto &bot : bots)
        bot->session.OnlineButtonClick();
    // Both advance on every look (no short cut of &&).
    QVERIFY(QTest::qWaitFor([&] { return (toAnswer.advance() & toSilence.advance()); }, 60'000));

    // Answered: logged in, no failure, and the credentials whole and in order.
    const QByteArrayList answered = StrictLines(answering.received());
    QCOMPARE(answered, toCredentials + QByteArrayList{"CAP END"});
    QCOMPARE(answered.join("\r\n") + "\r\n", answering.received()); // no line ignored
    QVERIFY(!answering.excessFlood());
    QCOMPARE(bots[0]->session.account(), account);
    QCOMPARE(bots[0]->errors(), QStringList());
    // The old wait, from CAP REQ, would have run out long before the last piece left.
    QVERIFY(toAnswer.arrivedMs[3] - toAnswer.arrivedMs[1] > 4 * WaitMs);

    // Silent: the abort 2 s after the last line, ahead of the NICK that waited.
    const QByteArrayList toldSilence = StrictLines(silent.received());
    QCOMPARE(toldSilence, (toCredentials + QByteArrayList{"AUTHENTICATE *", "PONG late"}));
    QCOMPARE(queuedAtAbort, 2); // NICK TvBot_, and CAP END behind it
    const qint64 waited = toSilence.arrivedMs[4] - toSilence.arrivedMs[3];
    QVERIFY2(waited >= WaitMs - 100 && waited < WaitMs + 900, QByteArray::number(waited).constData());
    const QStringList silentError{QStringLiteral("The login to the account \"tvbot\" failed: the server did not "
                                                 "answer within 2 s (are its services down?)")};
    QCOMPARE(bots[1]->errors(), silentError);
    QCOMPARE(bots[1]->session.account(), QByteArray());
    for (const auto &bot : bots)
        bot->session.OfflineButtonClick();
}


void TestLoginScripted::scramDialogues_data()
{
    QTest::addColumn<QList<Dialogue::Step>>("script"); // after CAP LS 302, NICK and USER
    QTest::addColumn<QByteArrayList>("lines"); // all the bot wrote after them
    QTest::addColumn<QString>("error");

    // RFC 7677, section 3, on the SASL wire.
    const QByteArray clientFirst = "AUTHENTICATE " + QByteArray("n,,n=user,r=rOprNGfwEbeRWgbNEkqO").toBase64();
    const QByteArray serverFirst =
        "AUTHENTICATE "
        + QByteArray("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096").toBase64()
        + "\r\n";
    const QByteArray clientFinal = "AUTHENTICATE "
        + QByteArray("c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=")
              .toBase64();
    const auto serverFinal = [](const QByteArray &message) { return "AUTHENTICATE " + message.toBase64() + "\r\n"; };
    const QByteArray rightSignature = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";
    const QByteArray success = ":srv 900 TvBot TvBot!u@h user :You are now logged in as user\r\n"
                               ":srv 903 TvBot :SASL authentication successful\r\n";
    const Dialogue::Step listed{"CAP LS 302", ":srv CAP * LS :sasl=PLAIN,SCRAM-SHA-256\r\n"};
    const Dialogue::Step acked{"CAP REQ :sasl", ":srv CAP TvBot ACK :sasl\r\n"};
    const Dialogue::Step mechanism{"AUTHENTICATE SCRAM-SHA-256", "AUTHENTICATE +\r\n"};
    const Dialogue::Step challenged{clientFirst, serverFirst};
    const QByteArrayList exchange{"CAP REQ :sasl", "AUTHENTICATE SCRAM-SHA-256", clientFirst, clientFinal};
    const QString failed = QStringLiteral("The login to the account \"user\" failed: ");

    QTest::newRow("RFC 7677 exchange")
        << QList<Dialogue::Step>{listed, acked, mechanism, challenged, {clientFinal, serverFinal(rightSignature)},
                                 {"AUTHENTICATE +", success}}
        << exchange + QByteArrayList{"AUTHENTICATE +", "CAP END"} << QString();
    QTest::newRow("success without a signature")
        << QList<Dialogue::Step>{listed, acked, mechanism, challenged, {clientFinal, success}}
        << exchange + QByteArrayList{"AUTHENTICATE *", "CAP END"}
        << failed + QStringLiteral("the server said the login succeeded without proving that it knows the password");
    QTest::newRow("wrong signature, then success")
        << QList<Dialogue::Step>{listed, acked, mechanism, challenged,
                                 {clientFinal, serverFinal("v=" + QByteArray(32, 'x').toBase64()) + success}}
        << exchange + QByteArrayList{"AUTHENTICATE *", "CAP END"}
        << failed + QStringLiteral("the server's signature is wrong, so it does not know the password");
    QTest::newRow("server error")
        << QList<Dialogue::Step>{listed, acked, mechanism, challenged,
                                 {clientFinal, serverFinal("e=invalid-proof") + ":srv 904 TvBot :SASL authentication failed\r\n"}}
        << exchange + QByteArrayList{"AUTHENTICATE *", "CAP END"} << failed + QStringLiteral("the server says \"invalid-proof\"");
    QTest::newRow("not offered")
        << QList<Dialogue::Step>{{"CAP LS 302", ":srv CAP * LS :sasl=PLAIN,EXTERNAL\r\n"}} << QByteArrayList{"CAP END"}
        << failed + QStringLiteral("the server offers no SCRAM-SHA-256 login, only PLAIN, EXTERNAL");
}

// SCRAM-SHA-256 as the session drives it, against a server that reads only
// lines ended by CR LF: the exchange of RFC 7677 byte for byte (the client
// nonce fixed by the test), and a server that does not prove it knows the
// password gets the abort and goes on without the login.
void TestLoginScripted::scramDialogues()
{
    QFETCH(QList<Dialogue::Step>, script);
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, error);

    ScriptedServer server(serverTls());
    const auto owned = botFor(server);
    BotUnderTest &bot = *owned;
    bot.session.setPasswordSource([] { return QByteArray("pencil"); });
    bot.session.setScramNonce("rOprNGfwEbeRWgbNEkqO");
    ConnectionSettings settings = LoginSettings(LoginMechanism::ScramSha256);
    settings.Account = "user";
    bot.session.setConnectionSettings(settings);
    Dialogue dialogue{server, script};
    dialogue.clock.start();
    bot.session.OnlineButtonClick();
    QVERIFY(QTest::qWaitFor([&] { return dialogue.advance(); }, ScriptedServer::TimeoutMs));
    const QByteArrayList registration{"CAP LS 302", "NICK TvBot", "USER Tervalon 0 0 :Tervalon IRC bot by Valkenaar"};
    QVERIFY(QTest::qWaitFor([&] { return StrictLines(server.received()).size() >= registration.size() + lines.size(); },
                            ScriptedServer::TimeoutMs));
    QCOMPARE(StrictLines(server.received()), registration + lines);
    QCOMPARE((registration + lines).join("\r\n") + "\r\n", server.received());
    QTRY_COMPARE(bot.errors(), error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(bot.session.account(), error.isEmpty() ? QByteArray("user") : QByteArray());
    QVERIFY(!server.received().contains("pencil"));
    QVERIFY(!server.received().contains(QByteArray("pencil").toBase64()));
    // Registration goes on: the server's welcome brings the bot online.
    server.write(Greeting());
    QVERIFY(receivedEnds(server, "JOIN #tervalon\r\n"));
    QTRY_COMPARE(bot.view(), BotUnderTest::online());
}

QTEST_GUILESS_MAIN(TestLoginScripted)
#include "tst_login_scripted.moc"
