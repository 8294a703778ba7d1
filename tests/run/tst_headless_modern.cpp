// SPDX-License-Identifier: GPL-3.0-or-later
// The headless program on a modern server (InspIRCd 3 with its IRCv3
// modules and channel history): a command said in a +H channel before the
// bot came is replayed to it and left alone, and says so once in its log;
// a command after the join is answered once.
#include "tests/support/HeadlessProcess.h"
#include "tests/support/InspircdServer.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/ProfileBytes.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestHeadlessModern : public QObject
{
    Q_OBJECT
private slots:
    void historyIsLeftAlone();
};

void TestHeadlessModern::historyIsLeftAlone()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    InspircdServer::Options options;
    options.ident = false;
    options.modern = true;
    InspircdServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    const QByteArray channel = "#replayed";
    IrcTestClient user;
    QVERIFY(user.registerAs(server.port(), "Earlier"));
    QVERIFY(user.join(channel));
    user.send("MODE " + channel + " +H 10:3600");
    user.send("PRIVMSG " + channel + " :!rules");
    QVERIFY(!user.whois("Earlier").isEmpty()); // the server has taken the lines above

    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("modern", "127.0.0.1", server.port(), "TvModern", channel), "modern",
                           "[Connection]\nPaceOutput=false\n", "C!rules\r\nMBe nice\r\n"));
    QVERIFY(bot.start("modern", {u"--ident-port"_s, u"0"_s}));
    QVERIFY(!user.waitForLine(IrcTestClient::from("TvModern"), 15'000).isEmpty()); // its JOIN
    QVERIFY2(bot.waitForLine(u"Left alone 1 replayed command in #replayed"_s, 10'000),
             qPrintable(bot.lines().join(u'\n')));
    user.send("PRIVMSG " + channel + " :!rules");
    const QByteArrayList said = user.waitForLines(IrcTestClient::from("TvModern"), 2, 3'000);
    QCOMPARE(said.size(), 1); // the live command's answer, and no other
    QVERIFY(said.first().endsWith("PRIVMSG " + channel + " :Be nice"));
    QCOMPARE(bot.lines().filter(u"Answered !rules"_s).size(), 1);
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestHeadlessModern)
#include "tst_headless_modern.moc"
