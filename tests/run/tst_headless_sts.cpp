// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/HeadlessProcess.h"
#include "tests/support/InspircdServer.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/TestCa.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The headless program against InspIRCd's ircv3_sts: the first run is sent
// from the plain port to the TLS one and keeps the policy in its folder; the
// program started again goes over TLS at once, never plain. The program
// trusts the system's certificates alone, so it runs in a mount namespace
// whose folder of them holds the test's authority (root only, as CI runs).
class TestHeadlessSts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keptAcrossARestart();

private:
    // Starts the program on the profile "home" of bot's folder, trusting the test's authority.
    bool start(HeadlessProcess &bot);

    TestCa m_ca{QStringLiteral("Tervalon headless STS CA")};
    QTemporaryDir m_trusted;
    std::unique_ptr<InspircdServer> m_server;
};

void TestHeadlessSts::initTestCase()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    if (::geteuid() != 0
        || QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
        QSKIP("A mount namespace for the test's authority needs root (as CI runs the tests) and unshare");
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(QStringLiteral("localhost"), {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")}),
             qPrintable(m_ca.errorString()));
    QVERIFY(QFile::copy(m_ca.certFile(QStringLiteral("ca")), m_trusted.filePath(QStringLiteral("ca.pem"))));
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"), {QStringLiteral("rehash"), m_trusted.path()}), 0);
    InspircdServer::Options options;
    options.ident = false;
    options.tlsCertFile = m_ca.certFile(QStringLiteral("localhost"));
    options.tlsKeyFile = m_ca.keyFile(QStringLiteral("localhost"));
    options.stsDuration = "600";
    m_server = std::make_unique<InspircdServer>(options);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

bool TestHeadlessSts::start(HeadlessProcess &bot)
{
    // unshare execs, so the PID stays the program's.
    return bot.startWith(QStringLiteral("unshare"),
                         {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                          QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$@\""), m_trusted.path(),
                          HeadlessProcess::program(), QStringLiteral("--headless"), QStringLiteral("--data"),
                          bot.dataDir(), QStringLiteral("--profile"), QStringLiteral("home"),
                          QStringLiteral("--ident-port"), QStringLiteral("0")});
}

void TestHeadlessSts::keptAcrossARestart()
{
    const QString plain = QString::number(m_server->port());
    const QString tls = QString::number(m_server->tlsPort());
    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("home", "localhost", m_server->port(), "TvSts", "#sts"), "home",
                           "[Connection]\nPaceOutput=false\n"));
    QVERIFY(start(bot));
    QVERIFY2(bot.waitForLine(QStringLiteral("Joined #sts"), 20'000), qPrintable(bot.lines().join(u'\n')));
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
    const QStringList first = bot.lines();
    QCOMPARE(first.filter(QStringLiteral("Connecting to ")),
             (QStringList{QStringLiteral("Connecting to localhost port ") + plain,
                          QStringLiteral("Connecting to localhost port %1 (TLS)").arg(tls)}));
    QVERIFY2(first.contains(QStringLiteral("The server asks for TLS on port %1 (STS): connecting again over TLS").arg(tls)),
             qPrintable(first.join(u'\n')));
    QFile policy(bot.dataDir() + QStringLiteral("/PROFILES/home.sts"));
    QVERIFY(policy.open(QIODevice::ReadOnly));
    QVERIFY2(policy.readAll().startsWith("localhost " + tls.toLatin1() + ' '), "no policy for localhost kept");

    // Started again over the same folder.
    QVERIFY(start(bot));
    QVERIFY2(QTest::qWaitFor([&] { return bot.lines().mid(first.size()).contains(QStringLiteral("Joined #sts")); }, 20'000),
             qPrintable(bot.lines().join(u'\n')));
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
    const QStringList second = bot.lines().mid(first.size());
    QCOMPARE(second.filter(QStringLiteral("Connecting to ")),
             QStringList{QStringLiteral("Connecting to localhost port %1 (TLS)").arg(tls)});
    QVERIFY2(!second.filter(QStringLiteral("Connecting over TLS on port %1: localhost asked for TLS only until ").arg(tls)).isEmpty(),
             qPrintable(second.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestHeadlessSts)
#include "tst_headless_sts.moc"
