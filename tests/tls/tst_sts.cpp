// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestCa.h"

#include "storage/ProfileFolder.h"
#include "storage/StsPolicyFile.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/InspircdServer.h"
#include "tests/support/LoginLines.h"
#include "tests/support/NothingMore.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ScriptedServer.h"

#include <QDateTime>
#include <QTest>

// STS against InspIRCd's ircv3_sts module: a plain connection is upgraded
// to TLS on the policy's port, the policy is kept in the profile's folder
// and used by the next run without a plain connection, and a certificate
// that does not verify after an upgrade is refused, never answered by a
// plain connection. A hand-driven server shows the exact bytes: no REQ of
// sts, nothing more said on the plain connection, and duration=0 removing
// the policy.
class TestSts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void upgradedKeptAndUsedAfterARestart();
    void badCertificateAfterUpgradeRefused();
    void badCertificateWithAPolicyRefused();
    void scriptedUpgradeNeverAsksForSts();
    void durationZeroOverTlsRemoves();

private:
    std::unique_ptr<BotUnderTest> botFor(quint16 port, bool trusted = true, const QByteArray &server = "localhost");
    QStringList texts(SessionEvent::Kind kind) const;

    TestCa m_ca{QStringLiteral("Tervalon STS test CA")};
    TestCa m_otherCa{QStringLiteral("Tervalon STS other CA")};
    std::unique_ptr<InspircdServer> m_server;
    std::unique_ptr<ScratchDir> m_dir;
    QList<SessionEvent> m_events;
};

void TestSts::initTestCase()
{
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(QStringLiteral("localhost"), {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")}),
             qPrintable(m_ca.errorString()));
    QVERIFY2(m_otherCa.create(), qPrintable(m_otherCa.errorString()));
    InspircdServer::Options options;
    options.ident = false;
    options.tlsCertFile = m_ca.certFile(QStringLiteral("localhost"));
    options.tlsKeyFile = m_ca.keyFile(QStringLiteral("localhost"));
    options.stsDuration = "300";
    options.stsHost = "localhost";
    m_server = std::make_unique<InspircdServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestSts::init()
{
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    m_events.clear();
}

void TestSts::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<BotUnderTest> TestSts::botFor(quint16 port, bool trusted, const QByteArray &server)
{
    auto bot = std::make_unique<BotUnderTest>(server, port);
    bot->profile.Name = "home";
    bot->session.setExtraCaCertificates({(trusted ? m_ca : m_otherCa).certificate()});
    bot->reconnect(true);
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::RealServer);
    bot->session.setTimeouts(timeouts);
    QObject::connect(&bot->session, &Session::happened, &bot->session, [this](const SessionEvent &event) { m_events += event; });
    return bot;
}

QStringList TestSts::texts(SessionEvent::Kind kind) const
{
    QStringList result;
    for (const SessionEvent &event : m_events)
        if (event.kind == kind)
            result += event.text;
    return result;
}

void TestSts::upgradedKeptAndUsedAfterARestart()
{
    const QString plain = QString::number(m_server->port());
    const QString tls = QString::number(m_server->tlsPort());
    {
        const auto bot = botFor(m_server->port());
        bot->session.OnlineButtonClick();
        QVERIFY2(QTest::qWaitFor([&] { return bot->session.state() == SessionState::Online; }, 15'000),
                 qPrintable(bot->events.join(u'\n')));
        QVERIFY(bot->session.isTls());
        QCOMPARE(texts(SessionEvent::Kind::Connecting),
                 (QStringList{QStringLiteral("Connecting to localhost port ") + plain,
                              QStringLiteral("Connecting to localhost port %1 (TLS)").arg(tls)}));
        QCOMPARE(texts(SessionEvent::Kind::Sts).value(0),
                 QStringLiteral("The server asks for TLS on port %1 (STS): connecting again over TLS").arg(tls));
        QVERIFY2(texts(SessionEvent::Kind::Sts).value(1).startsWith(
                     QStringLiteral("Kept the server's STS policy: localhost only over TLS, on port %1, until ").arg(tls)),
                 qPrintable(texts(SessionEvent::Kind::Sts).join(u'\n')));
        bot->session.OfflineButtonClick();
        QTRY_COMPARE_WITH_TIMEOUT(bot->session.state(), SessionState::Offline, 5'000);
    }
    // In the profile's folder: the host, the TLS port, the expiry 300 s on.
    const StsPolicies kept = LoadStsPolicies("home");
    QCOMPARE(kept.warning, QString());
    QCOMPARE(kept.policies.size(), 1);
    QCOMPARE(kept.policies[0].host, QByteArray("localhost"));
    QCOMPARE(kept.policies[0].port, m_server->tlsPort());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(kept.policies[0].expiresAt > now + 280 && kept.policies[0].expiresAt <= now + 300,
             qPrintable(QString::number(kept.policies[0].expiresAt - now)));

    // The program started again: a new session over the same folder goes
    // over TLS at once, and never plain.
    m_events.clear();
    const auto bot = botFor(m_server->port());
    bot->session.OnlineButtonClick();
    QVERIFY2(QTest::qWaitFor([&] { return bot->session.state() == SessionState::Online; }, 15'000),
             qPrintable(bot->events.join(u'\n')));
    QCOMPARE(texts(SessionEvent::Kind::Connecting), QStringList{QStringLiteral("Connecting to localhost port %1 (TLS)").arg(tls)});
    QVERIFY2(texts(SessionEvent::Kind::Sts).value(0).startsWith(
                 QStringLiteral("Connecting over TLS on port %1: localhost asked for TLS only until ").arg(tls)),
             qPrintable(texts(SessionEvent::Kind::Sts).join(u'\n')));
    bot->session.OfflineButtonClick();
}

// Upgraded to TLS, the server's certificate is of an authority the bot does
// not trust: the connection is refused for good, the series ends, and no
// plain connection follows.
void TestSts::badCertificateAfterUpgradeRefused()
{
    const auto bot = botFor(m_server->port(), false);
    bot->session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot->session.state(), SessionState::Ended, 15'000);
    QVERIFY(NothingMore([&] { return texts(SessionEvent::Kind::Connecting).size() > 2; }, 1'500));
    QCOMPARE(texts(SessionEvent::Kind::Connecting),
             (QStringList{QStringLiteral("Connecting to localhost port %1").arg(m_server->port()),
                          QStringLiteral("Connecting to localhost port %1 (TLS)").arg(m_server->tlsPort())}));
    QVERIFY2(bot->errors().join(u'\n').contains(QStringLiteral("certificate")), qPrintable(bot->events.join(u'\n')));
    QCOMPARE(bot->session.state(), SessionState::Ended);
    QVERIFY(!QFile::exists(StsPolicyFile("home"))); // no policy from a connection that never was
}

void TestSts::badCertificateWithAPolicyRefused()
{
    SaveStsPolicies("home", {{"localhost", m_server->tlsPort(), QDateTime::currentSecsSinceEpoch() + 300}});
    const auto bot = botFor(m_server->port(), false);
    bot->session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot->session.state(), SessionState::Ended, 15'000);
    QVERIFY(NothingMore([&] { return texts(SessionEvent::Kind::Connecting).size() > 1; }, 1'500));
    QCOMPARE(texts(SessionEvent::Kind::Connecting),
             QStringList{QStringLiteral("Connecting to localhost port %1 (TLS)").arg(m_server->tlsPort())});
    QVERIFY2(bot->errors().join(u'\n').contains(QStringLiteral("certificate")), qPrintable(bot->events.join(u'\n')));
}

// The exact bytes: the plain connection gets the opening and nothing more
// (no REQ of sts, no END), is closed, and the TLS one on the policy's port
// is opened; there too sts is never asked for.
void TestSts::scriptedUpgradeNeverAsksForSts()
{
    ScriptedServer secure(m_ca.serverConfiguration(QStringLiteral("localhost")));
    ScriptedServer plain;
    const auto bot = botFor(plain.port(), true, "127.0.0.1");
    bot->session.OnlineButtonClick();
    QVERIFY(plain.waitForConnection());
    QVERIFY(QTest::qWaitFor([&] { return plain.received() == LoginLines(); }, ScriptedServer::TimeoutMs));
    plain.write(":srv CAP * LS :server-time sts=port=" + QByteArray::number(secure.port()) + ",duration=300 batch\r\n");
    QVERIFY(plain.waitForPeerClosed());
    QCOMPARE(plain.received(), LoginLines());
    QVERIFY(secure.waitForConnection());
    QVERIFY(QTest::qWaitFor([&] { return secure.received() == LoginLines(); }, ScriptedServer::TimeoutMs));
    secure.write(":srv CAP * LS :server-time sts=duration=300 batch\r\n");
    QVERIFY(QTest::qWaitFor([&] { return secure.received().endsWith("CAP REQ :server-time batch\r\n"); },
                            ScriptedServer::TimeoutMs));
    QCOMPARE(plain.connectionCount(), 1);
    QCOMPARE(LoadStsPolicies("home").policies.value(0).port, secure.port());
    bot->session.OfflineButtonClick();
}

void TestSts::durationZeroOverTlsRemoves()
{
    ScriptedServer secure(m_ca.serverConfiguration(QStringLiteral("localhost")));
    SaveStsPolicies("home", {{"127.0.0.1", secure.port(), QDateTime::currentSecsSinceEpoch() + 300}});
    const auto bot = botFor(6667, true, "127.0.0.1"); // the policy sends it to the TLS port
    bot->session.OnlineButtonClick();
    QVERIFY(secure.waitForConnection());
    QVERIFY(QTest::qWaitFor([&] { return secure.received() == LoginLines(); }, ScriptedServer::TimeoutMs));
    secure.write(":srv CAP * LS :sts=duration=0\r\n");
    QVERIFY(QTest::qWaitFor([&] { return secure.received().endsWith("CAP END\r\n"); }, ScriptedServer::TimeoutMs));
    QVERIFY(!QFile::exists(StsPolicyFile("home")));
    QCOMPARE(texts(SessionEvent::Kind::Sts).value(1), QStringLiteral("The server withdrew its STS policy for 127.0.0.1"));
    bot->session.OfflineButtonClick();
}

QTEST_GUILESS_MAIN(TestSts)
#include "tst_sts.moc"
