// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/ScriptedServer.h"

#include <QSignalSpy>
#include <QTest>

// How the session behaves on servers that refuse things and punish floods:
// nick refusals, bot mode, the server's refusals shown, and the paced queue
// around PONG, QUIT and the end of a connection. Exact bytes, scripted server.
class TestSessionPolite : public QObject
{
    Q_OBJECT
private slots:
    void nickRefused_data();
    void nickRefused();
    void tenRefusalsFail();
    void regainsNick();
    void botMode();
    void refusalsShown_data();
    void refusalsShown();
    void errorAfterOwnQuitIsNoRefusal();
    void pongAheadAndQuitDropsTheQueue();
    void queueClearedWhenConnectionEnds();
    void boundedQueueCountsDropped();
};

namespace {

const QByteArray Quit = "QUIT :\x02\x03" "8,1 Tervalon IRC bot by Valkenaar\r\n";

QByteArray InUse(const QByteArray &nick)
{
    return ":srv 433 * " + nick + " :Nickname is already in use.\r\n";
}

// Waits until the bot has handled everything written so far.
bool Settle(ScriptedServer &server, const QByteArray &expected)
{
    server.write("PING :end\r\n");
    const bool settled = QTest::qWaitFor([&] { return server.received().endsWith("PONG end\r\n"); }, 5000);
    if (!settled || server.received() != expected + "PONG end\r\n")
        qWarning() << "expected" << expected + "PONG end\r\n" << "got" << server.received();
    return settled && server.received() == expected + "PONG end\r\n";
}

} // namespace

void TestSessionPolite::nickRefused_data()
{
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("altNick");
    QTest::addColumn<QByteArrayList>("refusals"); // numerics, one per nick tried
    QTest::addColumn<QByteArrayList>("tried"); // the NICKs that follow the login

    QTest::newRow("alternative from the settings") << QByteArray("TvBot") << QByteArray("Helper")
                                                   << QByteArrayList{"433"} << QByteArrayList{"Helper"};
    QTest::newRow("derived: underscore, then digits") << QByteArray("TvBot") << QByteArray()
                                                      << QByteArrayList{"433", "433", "433"}
                                                      << QByteArrayList{"TvBot_", "TvBo1", "TvBo2"};
    QTest::newRow("alternative, then digits") << QByteArray("TvBot") << QByteArray("Helper")
                                              << QByteArrayList{"433", "433"} << QByteArrayList{"Helper", "TvBo1"};
    QTest::newRow("436 and 437 alike") << QByteArray("TvBot") << QByteArray() << QByteArrayList{"436", "437"}
                                       << QByteArrayList{"TvBot_", "TvBo1"};
    // Nine bytes and an underscore cut to nine is the same nick: skipped.
    QTest::newRow("underscore cut away") << QByteArray("Tervalon9") << QByteArray() << QByteArrayList{"433"}
                                         << QByteArrayList{"Tervalon1"};
    QTest::newRow("alternative cut to 9") << QByteArray("TvBot") << QByteArray("LongHelperName")
                                          << QByteArrayList{"433"} << QByteArrayList{"LongHelpe"};
    QTest::newRow("432 cuts to 9") << QByteArray("TervalonBot1") << QByteArray() << QByteArrayList{"432"}
                                   << QByteArrayList{"TervalonB"};
    // "TervalonB_" cut to 9 is the nick just refused: the digits come next.
    QTest::newRow("432, then taken") << QByteArray("TervalonBot1") << QByteArray() << QByteArrayList{"432", "433"}
                                     << QByteArrayList{"TervalonB", "Tervalon1"};
}

void TestSessionPolite::nickRefused()
{
    QFETCH(QByteArray, nick);
    QFETCH(QByteArray, altNick);
    QFETCH(QByteArrayList, refusals);
    QFETCH(QByteArrayList, tried);

    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port(), nick);
    bot.settings.AltNick = altNick;
    bot.pace(false);
    QVERIFY(bot.goOnline(server));

    QByteArray refused = nick;
    QByteArray expected;
    for (qsizetype i = 0; i < refusals.size(); ++i) {
        server.write(":srv " + refusals[i] + " * " + refused + " :No\r\n");
        expected += "NICK " + tried[i] + "\r\n";
        QTRY_COMPARE(server.received(), expected);
        refused = tried[i];
    }
    QCOMPARE(bot.session.nick(), tried.last());
    // Registered under the last one: from now on that is the bot's nick.
    server.write(":srv 001 " + tried.last() + " :Welcome\r\n:srv 376 " + tried.last() + " :End\r\n");
    QVERIFY(Settle(server, expected + "JOIN #tervalon\r\n"));
    QCOMPARE(bot.session.nick(), tried.last());
    QCOMPARE(bot.view(), BotUnderTest::online());
    QCOMPARE(bot.errors(), QStringList());
}

void TestSessionPolite::tenRefusalsFail()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));

    const QByteArrayList tried{"TvBot", "TvBot_", "TvBo1", "TvBo2", "TvBo3", "TvBo4", "TvBo5", "TvBo6", "TvBo7", "TvBo8"};
    QByteArray expected;
    for (qsizetype i = 0; i + 1 < tried.size(); ++i) {
        server.write(InUse(tried[i]));
        expected += "NICK " + tried[i + 1] + "\r\n";
        QTRY_COMPARE(server.received(), expected);
    }
    server.write(InUse(tried.last()));
    QVERIFY(server.waitForPeerClosed());
    QCOMPARE(server.received(), expected); // nothing more: no NICK, no QUIT
    QTRY_COMPARE(bot.errors(), QStringList{QStringLiteral("TvBo8: Nickname is already in use.")});
    // As after a failed attempt: only the error, the window as Online left it.
    QCOMPARE(bot.events, (QStringList{QStringLiteral("view: Status: Offline, Online disabled, Offline enabled"),
                                      QStringLiteral("error: TvBo8: Nickname is already in use.")}));
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(!bot.session.isConnected());
    QVERIFY(bot.session.identServer()->isListening());
}

void TestSessionPolite::regainsNick()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.session.setNickRetryInterval(100);
    QVERIFY(bot.goOnline(server));

    server.write(InUse("TvBot"));
    QTRY_COMPARE(server.received(), QByteArray("NICK TvBot_\r\n"));
    server.write(":srv 001 TvBot_ :Welcome\r\n");
    // Every interval it asks again; refused, it waits for the next one.
    QTRY_COMPARE(server.received(), QByteArray("NICK TvBot_\r\nNICK TvBot\r\n"));
    server.write(":srv 433 TvBot_ TvBot :Nickname is already in use.\r\n");
    QTRY_COMPARE(server.received(), QByteArray("NICK TvBot_\r\nNICK TvBot\r\nNICK TvBot\r\n"));
    QCOMPARE(bot.session.nick(), QByteArray("TvBot_"));
    // Someone else's change is not the bot's.
    server.write(":Other!o@h NICK :TvBot\r\n:TvBot_!~Tervalon@h NICK :TvBot\r\n");
    QTRY_COMPARE(bot.session.nick(), QByteArray("TvBot"));
    server.takeReceived();
    QVERIFY(Settle(server, QByteArray()));
    QCOMPARE(bot.errors(), QStringList()); // a refused regain is no error
}

void TestSessionPolite::botMode()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));
    server.write(":srv 001 TvBot :Welcome\r\n"
                 ":srv 005 TvBot NICKLEN=30 CHANTYPES=# :are supported by this server\r\n"
                 ":srv 005 TvBot BOT=B EXCEPTS :are supported by this server\r\n"
                 ":srv 005 TvBot BOT=B :are supported by this server\r\n");
    QVERIFY(Settle(server, "MODE TvBot +B\r\n"));
}

void TestSessionPolite::refusalsShown_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("banned from the channel")
        << QByteArray(":srv 474 TvBot #tervalon :Cannot join channel (+b)\r\n")
        << QStringList{QStringLiteral("#tervalon: Cannot join channel (+b)")};
    QTest::newRow("channel full, invite only, key, registered only")
        << QByteArray(":srv 471 TvBot #tervalon :Cannot join channel (+l)\r\n"
                      ":srv 473 TvBot #tervalon :Cannot join channel (+i)\r\n"
                      ":srv 475 TvBot #tervalon :Cannot join channel (+k)\r\n"
                      ":srv 477 TvBot #tervalon :You need to be identified\r\n")
        << QStringList{QStringLiteral("#tervalon: Cannot join channel (+l)"),
                       QStringLiteral("#tervalon: Cannot join channel (+i)"),
                       QStringLiteral("#tervalon: Cannot join channel (+k)"),
                       QStringLiteral("#tervalon: You need to be identified")};
    QTest::newRow("banned from the server, said twice")
        << QByteArray(":srv 465 TvBot :You are banned from this server- K-lined\r\n"
                      ":srv 465 TvBot :You are banned from this server- K-lined\r\n")
        << QStringList{QStringLiteral("You are banned from this server- K-lined")};
    QTest::newRow("password") << QByteArray(":srv 464 * :Password incorrect\r\n")
                              << QStringList{QStringLiteral("Password incorrect")};
    QTest::newRow("ERROR, said twice")
        << QByteArray("ERROR :Closing Link: 127.0.0.1 (Excess Flood)\r\nERROR :Closing Link: again\r\n")
        << QStringList{QStringLiteral("Closing Link: 127.0.0.1 (Excess Flood)")};
    QTest::newRow("other numerics are no refusal")
        << QByteArray(":srv 403 TvBot #x :No such channel\r\n:srv 442 TvBot #x :You're not on that channel\r\n")
        << QStringList{};
}

void TestSessionPolite::refusalsShown()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, errors);

    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));
    // The status still follows the greeting; a refused join is shown beside it.
    server.write(":srv 001 TvBot :Welcome\r\n:srv 376 TvBot :End\r\n" + lines);
    QVERIFY(Settle(server, "JOIN #tervalon\r\n"));
    QCoreApplication::processEvents(); // the reports are queued behind the view
    QCOMPARE(bot.errors(), errors);
    QCOMPARE(bot.view(), BotUnderTest::online());

    // The server says it again and closes: the disconnect first, nothing said twice.
    server.write(lines);
    server.close();
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QCoreApplication::processEvents();
    QCOMPARE(bot.errors(), errors);
}

void TestSessionPolite::errorAfterOwnQuitIsNoRefusal()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(server.received(), QByteArray("JOIN #tervalon\r\n"));
    bot.session.OfflineButtonClick();
    server.write("ERROR :Closing Link: TvBot[127.0.0.1] (Quit: bye)\r\n");
    QVERIFY(server.waitForPeerClosed());
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QCoreApplication::processEvents();
    QCOMPARE(bot.errors(), QStringList());
}

// Paced: the burst is spent on the login, the JOIN and the first box lines;
// the rest waits. A PING is answered at once, ahead of them; Offline's QUIT
// too, and what waited is dropped.
void TestSessionPolite::pongAheadAndQuitDropsTheQueue()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.pace(true);
    QVERIFY(bot.goOnline(server));
    server.write(":srv 376 TvBot :End\r\n:al!u@0::1 PRIVMSG #tervalon :!info\r\n");
    QTRY_VERIFY(server.received().contains("PRIVMSG"));
    QVERIFY(bot.session.queuedLines() > 0);
    const QByteArray before = server.received();

    server.write("PING :now\r\n");
    QTRY_COMPARE(server.received(), before + "PONG now\r\n");
    QVERIFY(bot.session.queuedLines() > 0);

    bot.session.OfflineButtonClick();
    QCOMPARE(bot.session.queuedLines(), 0);
    QVERIFY(server.waitForPeerClosed());
    QCOMPARE(server.received(), before + "PONG now\r\n" + Quit);
    // What did go out was the JOIN and the box's first lines, in order.
    QByteArray box;
    for (const QByteArray &line : InfoBox())
        box += "PRIVMSG #tervalon :" + line + "\r\n";
    QVERIFY(before.startsWith("JOIN #tervalon\r\nPRIVMSG"));
    QVERIFY(box.startsWith(before.mid(int(sizeof("JOIN #tervalon\r\n") - 1))));
    QCOMPARE(bot.session.droppedLines(), 0);
}

void TestSessionPolite::queueClearedWhenConnectionEnds()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.pace(true);
    QVERIFY(bot.goOnline(server));
    server.write(":srv 376 TvBot :End\r\n:al!u@h PRIVMSG #tervalon :!info\r\n");
    QTRY_VERIFY(server.received().contains("PRIVMSG"));
    QVERIFY(bot.session.queuedLines() > 0);

    server.close();
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QCOMPARE(bot.session.queuedLines(), 0);

    // The next connection starts with its login alone and a full burst.
    QVERIFY(bot.goOnline(server));
    QCOMPARE(bot.session.queuedLines(), 0);
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("JOIN #tervalon\r\n"), 1000); // not 3 s later
    QCOMPARE(server.connectionCount(), 2);
}

void TestSessionPolite::boundedQueueCountsDropped()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QByteArrayList replies;
    for (int i = 0; i < 70; ++i)
        replies += "line " + QByteArray::number(i);
    bot.session.setReplyLookup([&replies](const QByteArray &text) {
        return text == "!many" ? replies : QByteArrayList();
    });
    bot.pace(true);
    QVERIFY(bot.goOnline(server));
    QSignalSpy dropped(&bot.session, &Session::droppedLinesChanged);

    // All 70 are queued within one read; 64 fit.
    server.write(":al!u@h PRIVMSG #tervalon :!many\r\n");
    QTRY_COMPARE(bot.session.droppedLines(), qint64(70 - SendQueue::MaxLines));
    QCOMPARE(dropped.size(), 6);
    QCOMPARE(dropped.last().at(0).toLongLong(), qint64(6));
    // The first lines leave; the kept ones wait in order.
    QTRY_VERIFY(server.received().startsWith("PRIVMSG #tervalon :line 0\r\nPRIVMSG #tervalon :line 1\r\n"));
    QCOMPARE(bot.session.queuedLines() + server.received().count('\n'), SendQueue::MaxLines);
    bot.session.OfflineButtonClick();
}

QTEST_GUILESS_MAIN(TestSessionPolite)
#include "tst_session_polite.moc"
