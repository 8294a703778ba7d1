// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/EventLog.h"
#include "storage/ProfileFolder.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/FilesHolding.h"
#include "tests/support/LoginLines.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCa.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// A session writing its events to the profile's log file, against a
// scripted server: what a hostile sender can do to the log (nothing: one
// escaped, bounded line), a password that stays out of every file, and a log
// that cannot be written, told once while the bot goes on answering.
class TestActivityLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostileTextIsOneLine();
    void passwordInNoFile_data();
    void passwordInNoFile();
    void serverPasswordInNoFile();
    void unwritableLogKeepsAnswering();
    void thousandAnswersOneOpen();

private:
    // The bot as the program runs it: every event into the log of "home".
    std::unique_ptr<BotUnderTest> botFor(const QByteArray &server, quint16 port);

    std::unique_ptr<ScratchDir> m_dir;
    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<EventLog> m_log;
};

namespace {
QByteArrayList Rules(const QByteArray &text)
{
    return text.toLower().startsWith("!rules") ? QByteArrayList{"rule one"} : QByteArrayList{};
}

// The log's lines without their times: "severity kind: text".
QStringList LoggedLines()
{
    const QByteArray bytes = ReadBytes(EventLogFile("home"));
    QStringList lines;
    for (const QByteArray &line : bytes.split('\n'))
        if (!line.isEmpty())
            lines += QString::fromUtf8(line).section(u' ', 1);
    return lines;
}

const QByteArray Password = "s3cret pass\xC3\xA9word";
} // namespace

void TestActivityLog::initTestCase()
{
    m_ca = std::make_unique<TestCa>(QStringLiteral("Tervalon activity test CA"));
    QVERIFY2(m_ca->create(), qPrintable(m_ca->errorString()));
    QVERIFY2(m_ca->issue(QStringLiteral("server"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca->errorString()));
}

void TestActivityLog::init()
{
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    m_log = std::make_unique<EventLog>();
    m_log->setProfile("home");
}

void TestActivityLog::cleanup()
{
    m_log.reset();
    m_dir.reset();
}

std::unique_ptr<BotUnderTest> TestActivityLog::botFor(const QByteArray &server, quint16 port)
{
    auto bot = std::make_unique<BotUnderTest>(server, port);
    bot->profile.Name = "home";
    bot->session.setReplyLookup(Rules);
    EventLog *log = m_log.get();
    QObject::connect(&bot->session, &Session::happened, log, &EventLog::write);
    return bot;
}

// CR alone (a line end cannot be in a line), colour codes and 400 bytes in a
// command: the log holds one line for it, escaped and cut.
void TestActivityLog::hostileTextIsOneLine()
{
    ScriptedServer server;
    const auto bot = botFor("127.0.0.1", server.port());
    QVERIFY(bot->goOnline(server));
    const QByteArray text = "!rules\rx\x03" "4,1red\x02" + QByteArray(400, 'y');
    server.write(Greeting() + ":ann\x03" "4!~a@evil\rhost PRIVMSG #tervalon :" + text + "\r\n");
    QVERIFY(QTest::qWaitFor([&] { return server.received().contains("PRIVMSG #tervalon :rule one"); }, 5'000));
    bot->session.OfflineButtonClick();
    QVERIFY(QTest::qWaitFor([] { return LoggedLines().size() == 6; }, 5'000));

    const QStringList lines = LoggedLines();
    QCOMPARE(lines.mid(2).join(u'\n'), (QStringList{
        QStringLiteral("info registered: Registered as TvBot"),
        QStringLiteral("info answered: Answered !rules\\x0Dx\\x034,1red\\x02") + QString(44, u'y')
            + QStringLiteral("... for ann\\x034!~a@evil\\x0Dhost in #tervalon"),
        QStringLiteral("info offline: Going offline: QUIT sent"),
        // The user's own Offline is no warning.
        QStringLiteral("info closed: Connection closed: the bot quit"),
    }).join(u'\n'));
    const QByteArray bytes = ReadBytes(EventLogFile("home"));
    QCOMPARE(bytes.count('\n'), 6);
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(!bytes.contains('\x03'));
    QVERIFY(!bytes.contains('\x02'));
}

void TestActivityLog::passwordInNoFile_data()
{
    QTest::addColumn<LoginMechanism>("mechanism");
    QTest::newRow("PLAIN") << LoginMechanism::Plain;
    QTest::newRow("SCRAM-SHA-256") << LoginMechanism::ScramSha256;
}

// A PLAIN or SCRAM login over TLS, logged: neither the password nor what
// AUTHENTICATE carried is in any file under the test's folders or in any
// event the session told.
void TestActivityLog::passwordInNoFile()
{
    QFETCH(LoginMechanism, mechanism);
    ScriptedServer server(m_ca->serverConfiguration(QStringLiteral("server")));
    const auto bot = botFor("ircs://127.0.0.1", server.port());
    bot->session.setExtraCaCertificates({m_ca->certificate()});
    bot->session.setPasswordSource([] { return Password; });
    ConnectionSettings settings;
    settings.PaceOutput = false;
    settings.Reconnect = false;
    settings.Mechanism = mechanism;
    settings.Account = "tvbot";
    bot->session.setConnectionSettings(settings);
    QStringList events;
    QObject::connect(&bot->session, &Session::happened, [&events](const SessionEvent &event) { events += event.text; });
    bot->session.OnlineButtonClick();
    QVERIFY(server.waitForConnection());
    const auto receivedEnds = [&](const QByteArray &end) {
        return QTest::qWaitFor([&] { return server.received().endsWith(end); }, ScriptedServer::TimeoutMs);
    };
    QVERIFY(receivedEnds(LoginLines()));
    server.write(":srv CAP * LS :sasl=PLAIN,SCRAM-SHA-256\r\n");
    QVERIFY(receivedEnds("CAP REQ :sasl\r\n"));
    server.write(":srv CAP TvBot ACK :sasl\r\n");
    const bool scram = mechanism == LoginMechanism::ScramSha256;
    QVERIFY(receivedEnds(scram ? "AUTHENTICATE SCRAM-SHA-256\r\n" : "AUTHENTICATE PLAIN\r\n"));
    server.write("AUTHENTICATE +\r\n");
    const QByteArray payload = ("tvbot" + QByteArray(1, '\0') + "tvbot" + '\0' + Password).toBase64();
    if (scram) {
        // The client's first message, then the server's challenge on its nonce and the proof.
        QVERIFY(QTest::qWaitFor([&] { return server.received().count("AUTHENTICATE ") == 2 && server.received().endsWith("\r\n"); },
                                ScriptedServer::TimeoutMs));
        const QByteArray first = QByteArray::fromBase64(server.received().split(' ').last().trimmed());
        QVERIFY2(first.startsWith("n,,n=tvbot,r="), first.constData());
        const QByteArray nonce = first.mid(13);
        server.write("AUTHENTICATE " + ("r=" + nonce + "srv,s=" + QByteArray("salt").toBase64() + ",i=4096").toBase64() + "\r\n");
        QVERIFY(QTest::qWaitFor([&] { return server.received().count("AUTHENTICATE ") == 3 && server.received().endsWith("\r\n"); },
                                ScriptedServer::TimeoutMs));
        QVERIFY(QByteArray::fromBase64(server.received().split(' ').last().trimmed()).startsWith("c=biws,r=" + nonce + "srv,p="));
        QVERIFY(!server.received().contains(Password));
        QVERIFY(!server.received().contains(payload));
        QVERIFY(!server.received().contains(Password.toBase64()));
    }
    // Refused the first time, so the failure is logged too; then accepted.
    server.write(":srv 904 TvBot :SASL authentication failed\r\n");
    QVERIFY(receivedEnds("CAP END\r\n"));
    server.write(Greeting());
    QVERIFY(receivedEnds("JOIN #tervalon\r\n"));
    bot->session.OfflineButtonClick();

    const QStringList lines = LoggedLines();
    QVERIFY2(lines.contains(QStringLiteral("error login-failed: The login to the account \"tvbot\" failed: SASL authentication failed")),
             qPrintable(lines.join(u'\n')));
    QVERIFY(QFile::exists(EventLogFile("home")));
    // The scratch folder with PROFILES, and the throwaway home of with-session-bus.
    QVERIFY2(qEnvironmentVariableIsSet("TERVALON_TEST_SESSION"), "run this through tests/support/with-session-bus");
    for (const QString &root : {QDir::currentPath(), qEnvironmentVariable("HOME")}) {
        QCOMPARE(FilesHolding(root, Password), QStringList());
        QCOMPARE(FilesHolding(root, payload), QStringList());
    }
    QCOMPARE(FilesHolding(QDir::currentPath(), "s3cret"), QStringList());
    QVERIFY(!events.isEmpty());
    for (const QString &event : std::as_const(events)) {
        QVERIFY2(!event.contains(u"s3cret"), qPrintable(event));
        QVERIFY2(!event.contains(QString::fromLatin1(payload)), qPrintable(event));
    }
}

// The server password (PASS) over TLS, refused once with the server's words
// and logged: it is in no file under the test's folders, no event and no
// line of the log, and it went out once, as PASS.
void TestActivityLog::serverPasswordInNoFile()
{
    const QByteArray serverPassword = "tvbot/net:z3nc pass";
    ScriptedServer server(m_ca->serverConfiguration(QStringLiteral("server")));
    const auto bot = botFor("ircs://127.0.0.1", server.port());
    bot->session.setExtraCaCertificates({m_ca->certificate()});
    bot->session.setServerPasswordSource([&] { return serverPassword; });
    QStringList eventTexts;
    QObject::connect(&bot->session, &Session::happened, &bot->session,
                     [&](const SessionEvent &event) { eventTexts += event.text; });
    ConnectionSettings settings;
    settings.PaceOutput = false;
    settings.Reconnect = false;
    settings.UseServerPassword = true;
    bot->session.setConnectionSettings(settings);
    bot->session.OnlineButtonClick();
    QVERIFY(server.waitForConnection());
    QVERIFY(QTest::qWaitFor([&] { return server.received().endsWith(LoginLines()); }, ScriptedServer::TimeoutMs));
    QCOMPARE(server.received(), "PASS :" + serverPassword + "\r\n" + LoginLines());
    server.write(":srv 464 TvBot :Password incorrect\r\nERROR :Closing link: Bad password\r\n");
    server.close();
    QTRY_COMPARE(bot->session.state(), SessionState::Ended);
    bot->session.OfflineButtonClick();

    const QStringList lines = LoggedLines();
    QVERIFY2(lines.contains(QStringLiteral("error ended: Not reconnecting: Password incorrect")), qPrintable(lines.join(u'\n')));
    QVERIFY(!eventTexts.join(u'\n').contains(QString::fromLatin1(serverPassword)));
    QVERIFY(!eventTexts.join(u'\n').contains(QStringLiteral("z3nc")));
    QVERIFY2(qEnvironmentVariableIsSet("TERVALON_TEST_SESSION"), "run this through tests/support/with-session-bus");
    for (const QString &root : {QDir::currentPath(), qEnvironmentVariable("HOME")}) {
        QCOMPARE(FilesHolding(root, serverPassword), QStringList());
        QCOMPARE(FilesHolding(root, "z3nc pass"), QStringList());
    }
}

// The log is a folder, so no line can be written: one failure comes out,
// the bot answers all the same, and nothing more is said.
void TestActivityLog::unwritableLogKeepsAnswering()
{
    QVERIFY(QDir().mkpath(EventLogFile("home")));
    QSignalSpy failed(m_log.get(), &EventLog::failed);
    ScriptedServer server;
    const auto bot = botFor("127.0.0.1", server.port());
    QVERIFY(bot->goOnline(server));
    server.write(Greeting() + ":TvBot!~u@h JOIN :#tervalon\r\n");
    for (int i = 1; i <= 3; ++i) {
        server.write(":ann!~a@h PRIVMSG #tervalon :!rules\r\n");
        QVERIFY(QTest::qWaitFor([&] { return server.received().count("PRIVMSG #tervalon :rule one") == i; }, 5'000));
    }
    QTRY_COMPARE(bot->view(), BotUnderTest::online());
    bot->session.OfflineButtonClick();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(),
             QStringLiteral("Cannot write the log file %1: Is a directory").arg(EventLogFile("home")));
}

// The per-event work of the log, counted rather than timed: 1,000 commands
// answered, arriving in blocks as a busy channel brings them, make 1,000
// Answered lines, each one write() on the file opened once for the whole
// connection; the file has every line when the reply has gone.
void TestActivityLog::thousandAnswersOneOpen()
{
    constexpr int Commands = 1000;
    constexpr int Block = 100;
    ScriptedServer server;
    const auto bot = botFor("127.0.0.1", server.port());
    QVERIFY(bot->goOnline(server));
    server.write(Greeting() + ":TvBot!~u@h JOIN :#tervalon\r\n");
    QVERIFY(QTest::qWaitFor([] { return LoggedLines().contains(u"info joined: Joined #tervalon"_qs); }, 5'000));
    const EventLog::Calls before = m_log->calls();
    const qsizetype linesBefore = LoggedLines().size();
    const QByteArray ask = ":ann!~ann@192.0.2.7 PRIVMSG #tervalon :!rules\r\n";
    for (int sent = 0; sent < Commands; sent += Block) {
        server.write(ask.repeated(Block));
        QVERIFY(QTest::qWaitFor([&] { return server.received().count("PRIVMSG #tervalon :rule one") == sent + Block; },
                                5'000));
        // Written at once: no line waits in memory behind the reply.
        QCOMPARE(LoggedLines().size(), linesBefore + sent + Block);
    }
    const EventLog::Calls after = m_log->calls();
    QCOMPARE(after.opens - before.opens, 0);
    QCOMPARE(after.writes - before.writes, Commands);
    QCOMPARE(after.checks - before.checks, Commands);
    QCOMPARE(LoggedLines().count(u"info answered: Answered !rules for ann!~ann@192.0.2.7 in #tervalon"_qs), Commands);
    // The whole connection on one open, its end included.
    bot->session.OfflineButtonClick();
    QVERIFY(QTest::qWaitFor([] { return LoggedLines().last().startsWith(u"info closed:"_qs); }, 5'000));
    QCOMPARE(m_log->calls().opens, 1);
    QCOMPARE(m_log->calls().writes, LoggedLines().size());
}

QTEST_GUILESS_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
