// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/HeadlessProcess.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ServicesNetwork.h"
#include "tests/support/TestCa.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

// The system unit's own command, as systemd would run it: its ExecStart line
// read from desktop/systemd/system/tervalon@.service, %I and %S filled in and
// the packaged program replaced by the built one. The account password is
// the service manager's credential (CREDENTIALS_DIRECTORY), never an argument
// or a variable, and the bot logs in with it to Anope over TLS.
class TestSystemUnit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void execStartLogsIn();

private:
    TestCa m_ca{QStringLiteral("Tervalon unit CA")};
    std::unique_ptr<ServicesNetwork> m_network;
};

namespace {
const QByteArray Account = "TvUnit";
const QByteArray Password = "unit:horse+battery";

// The words of the unit's ExecStart line; empty when it has none.
QStringList ExecStart(const QString &unitFile)
{
    QFile file(unitFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("ExecStart="))
            return QString::fromUtf8(line.mid(10)).split(u' ', Qt::SkipEmptyParts);
    return {};
}
} // namespace

void TestSystemUnit::initTestCase()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    if (::geteuid() != 0
        || QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
        QSKIP("A mount namespace for the test's authority needs root (as CI runs the tests) and unshare");
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(QStringLiteral("loopback"), {QStringLiteral("IP:127.0.0.1")}), qPrintable(m_ca.errorString()));
    m_network = std::make_unique<ServicesNetwork>(m_ca.certFile(QStringLiteral("loopback")),
                                                  m_ca.keyFile(QStringLiteral("loopback")));
    QVERIFY2(m_network->start(), qPrintable(m_network->errorString()));
    QVERIFY2(m_network->registerAccount(Account, Password), qPrintable(m_network->errorString()));
}

void TestSystemUnit::execStartLogsIn()
{
    QStringList command = ExecStart(qEnvironmentVariable("TERVALON_SYSTEM_UNIT"));
    QVERIFY2(!command.isEmpty(), "no ExecStart line in the system unit");
    QCOMPARE(command.first(), QStringLiteral("/usr/bin/tervalon"));
    HeadlessProcess bot(QStringLiteral("tervalon")); // --data %S/tervalon, %S the state folders' root
    for (QString &word : command)
        word.replace(QLatin1String("%I"), QLatin1String("libera")).replace(QLatin1String("%S"), bot.tempDir());
    // The ident port of the tests, not 113, which another test may hold.
    command += {QStringLiteral("--ident-port"), QStringLiteral("0")};

    const QByteArray nick = "TvUnitBot";
    QVERIFY(bot.addProfile(Record("libera", "ircs://127.0.0.1", m_network->tlsPort(), nick, "#units"), "libera",
                           "[Login]\nMechanism=PLAIN\nAccount=" + Account + "\nRequired=true\n"));
    QTemporaryDir credentials;
    QVERIFY(WriteBytes(credentials.filePath(QStringLiteral("password")), Password + '\n'));
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    // The test's authority, as the system's trusted certificates would hold a network's.
    // The program trusts the system's certificates alone: in a mount
    // namespace of its own, the system's folder of them holds the test's
    // authority instead (unshare execs, so the PID stays the program's).
    QTemporaryDir trusted;
    QVERIFY(QFile::copy(m_ca.certFile(QStringLiteral("ca")), trusted.filePath(QStringLiteral("ca.pem"))));
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"), {QStringLiteral("rehash"), trusted.path()}), 0);
    const QStringList inNamespace{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                  QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$@\""), trusted.path(),
                                  HeadlessProcess::program()};

    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(m_network->port(), "WatchUnit"));
    QVERIFY(watcher.join("#units"));
    QVERIFY(bot.startWith(QStringLiteral("unshare"), inNamespace + command.mid(1), env));
    QVERIFY2(!watcher.waitForLine(IrcTestClient::from(nick), 20'000).isEmpty(), qPrintable(bot.lines().join(u'\n')));
    QCOMPARE(watcher.whoisAccount(nick), Account);
    QVERIFY2(bot.lines().contains(QStringLiteral("Logged in to the account ") + QString::fromLatin1(Account)),
             qPrintable(bot.lines().join(u'\n')));
    QVERIFY(!bot.lines().join(u'\n').contains(QString::fromLatin1(Password)));
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSystemUnit)
#include "tst_systemunit.moc"
