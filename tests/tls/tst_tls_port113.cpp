// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/TestCa.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <memory>

// The bot's ident service on the real port 113 while it connects over TLS:
// ngircd asks it over plain TCP about the bot's TLS connection.
class TestTlsPort113 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverSeesIdentifiedUser();

private:
    TestCa m_ca{QStringLiteral("Tervalon Test CA")};
    // Stays null when an earlier step of initTestCase() fails. Qt Test then runs no test function,
    // so the test can dereference it unchecked.
    std::unique_ptr<NgircdServer> m_server;
};

void TestTlsPort113::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "no TLS backend");
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(QStringLiteral("loopback"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca.errorString()));
    // The ident option stays at its default here: the test needs a server that asks, or no answer
    // would be counted below.
    NgircdServer::Options options;
    options.tlsCertFile = m_ca.certFile(QStringLiteral("loopback"));
    options.tlsKeyFile = m_ca.keyFile(QStringLiteral("loopback"));
    m_server = std::make_unique<NgircdServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestTlsPort113::serverSeesIdentifiedUser()
{
    {
        // Only tries the port. The enclosing block destroys the probe and so frees port 113 before
        // the bot's own responder has to listen there.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, 113))
            QSKIP(qPrintable(QStringLiteral("port 113 cannot be bound here (root or cap_net_bind_service "
                                            "needed, and the port free): %1").arg(probe.errorString())));
    }

    // Joins before the bot goes online, because a server relays a JOIN only to clients already in
    // the channel.
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(m_server->port(), "Watcher"));
    QVERIFY(watcher.join(BotUnderTest::Channel));

    BotUnderTest bot("ircs://127.0.0.1", m_server->tlsPort(), "TvBot", BotUnderTest::Channel, 113);
    bot.session.setExtraCaCertificates({m_ca.certificate()});
    // Attached before Online, since the query arrives during login and an earlier signal would be
    // missed.
    QSignalSpy answered(bot.session.identServer(), &IdentResponder::answered);
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::online(), 10'000);
    QVERIFY(qobject_cast<QSslSocket *>(bot.session.ircClient()) && qobject_cast<QSslSocket *>(bot.session.ircClient())->isEncrypted());
    QVERIFY(!bot.session.identServer()->isListening());

    // The server asked about the bot's TLS connection, and got its answer.
    QCOMPARE(answered.size(), 1);
    // Ports as the bot's side sees them, its own first: local port 50000 and TLS port 6697 would
    // give "50000 , 6697 : USERID".
    QCOMPARE(answered.at(0).at(0).toByteArray(),
             QByteArray::number(bot.session.ircClient()->localPort()) + " , " +
                 QByteArray::number(m_server->tlsPort()) + " : USERID : Tervalon : Tervalon\r\n");

    // No "~" before the user name: the ident lookup succeeded.
    QCOMPARE(watcher.waitForLine(IrcTestClient::from("TvBot")),
             ":TvBot!Tervalon@" + watcher.host() + " JOIN :" + BotUnderTest::Channel);
    QCOMPARE(watcher.whois("TvBot"),
             ":" + m_server->name() + " 311 Watcher TvBot Tervalon " + watcher.host() + " * :" + Product::Banner);
}

QTEST_GUILESS_MAIN(TestTlsPort113)
#include "tst_tls_port113.moc"
