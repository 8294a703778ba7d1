// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

// The bot's ident service on the real port 113, queried by a real ngircd.
class TestSessionPort113 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverSeesIdentifiedUser();

private:
    // Shared by the whole test object: started once in initTestCase and still running when the
    // test slot reads its port and name.
    NgircdServer m_server;
};

void TestSessionPort113::initTestCase()
{
    // Qt Test runs initTestCase before the test slots, and a failure here keeps them from running
    // against a server that never started.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void TestSessionPort113::serverSeesIdentifiedUser()
{
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, 113))
            QSKIP(qPrintable(QStringLiteral("port 113 cannot be bound here (root or cap_net_bind_service "
                                            "needed, and the port free): %1").arg(probe.errorString())));
    }

    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(m_server.port(), "Watcher"));
    QVERIFY(watcher.join(BotUnderTest::Channel));

    BotUnderTest bot("127.0.0.1", m_server.port(), "TvBot", BotUnderTest::Channel, 113);
    QSignalSpy answered(bot.session.identServer(), &IdentResponder::answered);
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::online(), 10'000);
    QVERIFY(!bot.session.identServer()->isListening());

    // The server asked about the bot's connection, and got its answer, once.
    // Servers of other tests on this machine may ask the port about their own
    // clients meanwhile; those answers name other ports.
    const QByteArray ours = QByteArray::number(bot.session.ircClient()->localPort()) + " , "
                            + QByteArray::number(m_server.port()) + " : USERID : Tervalon : Tervalon\r\n";
    QCOMPARE(std::count_if(answered.cbegin(), answered.cend(),
                           [&](const QList<QVariant> &answer) { return answer.at(0).toByteArray() == ours; }),
             1);

    // No "~" before the user name: the ident lookup succeeded.
    QCOMPARE(watcher.waitForLine(IrcTestClient::from("TvBot")),
             ":TvBot!Tervalon@" + watcher.host() + " JOIN :" + BotUnderTest::Channel);
    QCOMPARE(watcher.whois("TvBot"),
             ":" + m_server.name() + " 311 Watcher TvBot Tervalon " + watcher.host() + " * :" + Product::Banner);
}

QTEST_GUILESS_MAIN(TestSessionPort113)
#include "tst_session_port113.moc"
