// SPDX-License-Identifier: GPL-3.0-or-later
// The IRC servers the tests run against: each starts, carries a message from
// one client to another in a channel, and stops with its process gone; users
// from ::1 are seen with their IPv6 host; a ban refuses a client with the
// server's own words.

#include "tests/support/InspircdServer.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestIrcd.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace {

bool ProcessGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool PortClosed(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return !probe.waitForConnected(1'000);
}

} // namespace

class TestServers : public QObject
{
    Q_OBJECT
private slots:
    void relay_data();
    void relay();
    void ipv6_data();
    void ipv6();
    void ban_data();
    void ban();
    void greetingEnd_data();
    void greetingEnd();
    void advertises_data();
    void advertises();
    void botMode_data();
    void botMode();
};

void TestServers::relay_data()
{
    QTest::addColumn<QByteArray>("kind");
    // The user@host each shows for a client on 127.0.0.1 with ident lookups
    // off: InspIRCd adds no "~" without its ident module, ngircd resolves
    // 127.0.0.1 through /etc/hosts.
    QTest::addColumn<QByteArray>("userHost");
    QTest::newRow("ngircd") << QByteArray("ngircd") << QByteArray("~tester@localhost");
    QTest::newRow("inspircd") << QByteArray("inspircd") << QByteArray("tester@127.0.0.1");
    QTest::newRow("hybrid") << QByteArray("hybrid") << QByteArray("~tester@127.0.0.1");
    QTest::newRow("ircu") << QByteArray("ircu") << QByteArray("~tester@127.0.0.1");
}

void TestServers::relay()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, userHost);
    std::unique_ptr<TestIrcd> server = TestIrcd::make(kind);
    QVERIFY(server);
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    QVERIFY(server->isRunning());
    {
        IrcTestClient alice;
        IrcTestClient bob;
        QVERIFY(alice.registerAs(server->port(), "alice"));
        QVERIFY(bob.registerAs(server->port(), "bob"));
        // The first to join a new channel is its operator, so tests may set modes.
        alice.send("JOIN #servers");
        QCOMPARE(alice.waitForLine(IrcTestClient::command("353")),
                 ":" + server->name() + " 353 alice = #servers :@alice");
        QVERIFY(bob.join("#servers"));
        alice.send("PRIVMSG #servers :hello from alice");
        QCOMPARE(bob.waitForLine(IrcTestClient::command("PRIVMSG")),
                 ":alice!" + userHost + " PRIVMSG #servers :hello from alice");
    }
    const qint64 pid = server->pid();
    const quint16 port = server->port();
    server->stop();
    QVERIFY(!server->isRunning());
    if (pid != 0)
        QVERIFY2(ProcessGone(pid), qPrintable(QStringLiteral("PID %1 still there").arg(pid)));
    QVERIFY(PortClosed(port));
}

void TestServers::ipv6_data()
{
    QTest::addColumn<QByteArray>("kind");
    // How each writes a user on ::1: a host may not begin with a colon, so
    // all three put a 0 first. The colons stay, and the bot must cope.
    QTest::addColumn<QByteArray>("userHost");
    QTest::newRow("ngircd") << QByteArray("ngircd") << QByteArray("~tester@0::1");
    QTest::newRow("inspircd") << QByteArray("inspircd") << QByteArray("tester@0::1");
    QTest::newRow("hybrid") << QByteArray("hybrid") << QByteArray("~tester@0::1");
}

void TestServers::ipv6()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, userHost);
    if (!ServerProcess::HasIpv6Loopback())
        QSKIP("::1 cannot be bound on this machine");
    TestIrcd::Options options;
    options.ipv6 = true;
    std::unique_ptr<TestIrcd> server = TestIrcd::make(kind, options);
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    IrcTestClient sixer;
    IrcTestClient listener;
    QVERIFY(listener.registerAs(server->port(), "listener"));
    QVERIFY(sixer.registerAs(QHostAddress::LocalHostIPv6, server->port(), "Sixer"));
    QCOMPARE(sixer.host(), userHost.mid(userHost.indexOf('@') + 1));
    QVERIFY(listener.join("#tervalon"));
    QVERIFY(sixer.join("#tervalon"));
    sixer.send("PRIVMSG #tervalon :!hi");
    QCOMPARE(listener.waitForLine(IrcTestClient::command("PRIVMSG")),
             ":Sixer!" + userHost + " PRIVMSG #tervalon :!hi");
}

void TestServers::ban_data()
{
    QTest::addColumn<QByteArray>("kind");
    // Everything the server sends a banned client after its NICK and USER.
    QTest::addColumn<QByteArrayList>("refusal");
    // InspIRCd names the client by its UID: its server ID is fixed, and this
    // is the second client since start (the fixture's probe was the first).
    QTest::newRow("inspircd") << QByteArray("inspircd")
                              << QByteArrayList{":SERVER 465 * :You're banned!",
                                                "ERROR :Closing link: (0TVAAAAAB@127.0.0.1) [K-lined: Banned by the "
                                                "Tervalon tests]"};
    QTest::newRow("hybrid") << QByteArray("hybrid")
                            << QByteArrayList{":SERVER NOTICE banned :*** Banned: Banned by the Tervalon tests",
                                              "ERROR :Closing Link: 127.0.0.1 (Connection rejected - banned from "
                                              "server)"};
}

void TestServers::ban()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArrayList, refusal);
    TestIrcd::Options options;
    options.bannedMask = "*@127.0.0.1";
    std::unique_ptr<TestIrcd> server = TestIrcd::make(kind, options);
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(client.waitForConnected(5'000));
    client.write("NICK banned\r\nUSER tester 0 0 :Tervalon test client\r\n");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll(), client.state() == QAbstractSocket::UnconnectedState),
                             10'000);
    received += client.readAll();
    QByteArrayList lines = received.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    lines.removeAll(QByteArray());
    // Notices about lookups come first on some servers; the refusal is what follows.
    while (!lines.isEmpty() && lines.first().contains(" NOTICE * :*** "))
        lines.removeFirst();
    QCOMPARE(lines.join('\n').replace(server->name(), "SERVER"), refusal.join('\n'));
}

// The MOTD option: with one the greeting ends with 376, without one with 422.
void TestServers::greetingEnd_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("motd");
    QTest::addColumn<QByteArray>("end");
    for (const QByteArray &kind : TestIrcd::kinds()) {
        QTest::addRow("%s with MOTD", kind.constData()) << kind << true << QByteArray("376");
        QTest::addRow("%s without MOTD", kind.constData()) << kind << false << QByteArray("422");
    }
}

void TestServers::greetingEnd()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, motd);
    QFETCH(QByteArray, end);
    TestIrcd::Options options;
    options.motd = motd;
    std::unique_ptr<TestIrcd> server = TestIrcd::make(kind, options);
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    IrcTestClient client;
    client.socket()->connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(client.socket()->waitForConnected(5'000));
    client.send("NICK greeter");
    client.send("USER tester 0 0 :Tervalon test client");
    const QByteArray prefix = ":" + server->name() + " ";
    const QByteArray last = client.waitForLine([&](const QByteArray &line) {
        return line.startsWith(prefix + "376 ") || line.startsWith(prefix + "422 ");
    });
    QCOMPARE(last.mid(prefix.size(), 3), end);
}

// What the bot reads from 005 on each, as the fixtures start them.
void TestServers::advertises_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("token"); // empty: not advertised
    QTest::newRow("ngircd NICKLEN") << QByteArray("ngircd") << QByteArray("NICKLEN") << QByteArray("NICKLEN=30");
    QTest::newRow("ngircd no BOT") << QByteArray("ngircd") << QByteArray("BOT") << QByteArray();
    QTest::newRow("inspircd NICKLEN") << QByteArray("inspircd") << QByteArray("NICKLEN") << QByteArray("NICKLEN=30");
    QTest::newRow("inspircd BOT") << QByteArray("inspircd") << QByteArray("BOT") << QByteArray("BOT=B");
    QTest::newRow("inspircd without botmode") << QByteArray("inspircd-nobot") << QByteArray("BOT") << QByteArray();
    QTest::newRow("hybrid NICKLEN") << QByteArray("hybrid") << QByteArray("NICKLEN") << QByteArray("NICKLEN=9");
    QTest::newRow("hybrid BOT") << QByteArray("hybrid") << QByteArray("BOT") << QByteArray("BOT=B");
    QTest::newRow("ircu NICKLEN") << QByteArray("ircu") << QByteArray("NICKLEN") << QByteArray("NICKLEN=12");
    QTest::newRow("ircu no BOT") << QByteArray("ircu") << QByteArray("BOT") << QByteArray();
}

void TestServers::advertises()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, token);
    std::unique_ptr<TestIrcd> server;
    if (kind == "inspircd-nobot") {
        InspircdServer::Options options;
        options.ident = false;
        options.botMode = false;
        server = std::make_unique<InspircdServer>(options);
    } else {
        server = TestIrcd::make(kind);
    }
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    IrcTestClient client;
    QVERIFY(client.registerAs(server->port(), "reader"));
    QCOMPARE(client.isupport(name), token);
}

// Where 005 offers BOT, a user who sets the mode is shown as a bot by WHOIS.
void TestServers::botMode_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("shown"); // the WHOIS line, SERVER for the server's name
    QTest::newRow("inspircd") << QByteArray("inspircd") << QByteArray(":SERVER 335 asker robot :is a bot on TervalonTest");
    QTest::newRow("hybrid") << QByteArray("hybrid") << QByteArray(":SERVER 335 asker robot :is a Bot");
}

void TestServers::botMode()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, shown);
    std::unique_ptr<TestIrcd> server = TestIrcd::make(kind);
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    IrcTestClient bot;
    IrcTestClient asker;
    QVERIFY(bot.registerAs(server->port(), "robot"));
    QVERIFY(asker.registerAs(server->port(), "asker"));
    const QByteArray mode = bot.isupport("BOT").mid(4);
    QCOMPARE(mode, QByteArray("B"));
    bot.send("MODE robot +" + mode);
    QVERIFY(!bot.waitForLine(IrcTestClient::command("MODE")).isEmpty());
    asker.send("WHOIS robot");
    QCOMPARE(asker.waitForLine(IrcTestClient::command("335")).replace(server->name(), "SERVER"), shown);
}

QTEST_GUILESS_MAIN(TestServers)
#include "tst_servers.moc"
