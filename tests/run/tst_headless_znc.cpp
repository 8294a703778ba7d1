// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/FilesHolding.h"
#include "tests/support/HeadlessProcess.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ZncServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The headless program behind ZNC with the server password as the service
// manager's credential "server-password": it logs in and answers, and the
// password is in no file of the bot's, no line it wrote, no argument and no
// variable of its process.
class TestHeadlessZnc : public QObject
{
    Q_OBJECT
private slots:
    void passwordOnlyInTheCredential();
    void plainTcpWithoutPermissionRefused();
};

namespace {
QByteArray ProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

void TestHeadlessZnc::passwordOnlyInTheCredential()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    NgircdServer::Options options;
    options.ident = false;
    options.penalty = false;
    NgircdServer ircd(options);
    QVERIFY2(ircd.start(), qPrintable(ircd.errorString()));
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(ircd.port(), "Watcher"));
    QVERIFY(watcher.join("#tervalon"));
    ZncServer::Options zncOptions;
    zncOptions.ircPort = ircd.port();
    zncOptions.password = "z3nc:horse battery";
    ZncServer znc(zncOptions);
    QVERIFY2(znc.start(), qPrintable(znc.errorString()));
    const QByteArray password = znc.clientPassword();

    HeadlessProcess bot;
    // Over plain TCP to the bouncer on this machine, as the user allowed.
    QVERIFY(bot.addProfile(Record("bouncer", "127.0.0.1", znc.port(), "TvBot", "#tervalon"), "bouncer",
                           "[Connection]\nPaceOutput=false\nUseServerPassword=true\nPasswordOverPlain=true\n",
                           "C!rules\r\nMBe nice\r\n"));
    QTemporaryDir credentials;
    QFile credential(credentials.filePath(QStringLiteral("server-password")));
    QVERIFY(credential.open(QIODevice::WriteOnly));
    credential.write(password + '\n');
    credential.close();
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    QVERIFY(bot.start("bouncer", {QStringLiteral("--ident-port"), QStringLiteral("0")}, env));
    QVERIFY2(bot.waitForLine(QStringLiteral("Joined #tervalon"), 20'000), qPrintable(bot.lines().join(u'\n')));
    watcher.send("PRIVMSG #tervalon :!rules");
    QVERIFY2(!watcher.waitForLine([](const QByteArray &line) { return line.endsWith(" PRIVMSG #tervalon :Be nice"); },
                                  10'000)
                  .isEmpty(),
             qPrintable(bot.lines().join(u'\n')));

    // Its folder (profiles, settings, the log), its lines, its arguments and its variables.
    QCOMPARE(FilesHolding(bot.tempDir(), password), QStringList());
    QCOMPARE(FilesHolding(bot.tempDir(), zncOptions.password), QStringList());
    QVERIFY(!bot.lines().join(u'\n').contains(QString::fromLatin1(zncOptions.password)));
    QVERIFY(!bot.process().arguments().join(u' ').contains(QString::fromLatin1(zncOptions.password)));
    const QByteArray cmdline = ProcFile(bot.pid(), "cmdline");
    QVERIFY(cmdline.contains("bouncer")); // the file was read
    QVERIFY(!cmdline.contains(zncOptions.password));
    const QByteArray environ = ProcFile(bot.pid(), "environ");
    QVERIFY(environ.contains("CREDENTIALS_DIRECTORY="));
    QVERIFY(!environ.contains(zncOptions.password));
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
}

// Without the user's permission the password never reaches a plain
// connection: the bot says why and ends, as nothing will change on its own.
void TestHeadlessZnc::plainTcpWithoutPermissionRefused()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("bouncer", "127.0.0.1", 6667, "TvBot", "#tervalon"), "bouncer",
                           "[Connection]\nUseServerPassword=true\n"));
    QTemporaryDir credentials;
    QFile credential(credentials.filePath(QStringLiteral("server-password")));
    QVERIFY(credential.open(QIODevice::WriteOnly));
    credential.write("never-sent\n");
    credential.close();
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    QVERIFY(bot.start("bouncer", {QStringLiteral("--ident-port"), QStringLiteral("0")}, env));
    QVERIFY(bot.waitForExit(10'000));
    QVERIFY2(bot.lines().contains(QStringLiteral("The server password is sent only over TLS: begin the server "
                                                 "with \"ircs://\", or allow it over plain TCP in Options, Connection")),
             qPrintable(bot.lines().join(u'\n')));
    QCOMPARE(bot.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestHeadlessZnc)
#include "tst_headless_znc.moc"
