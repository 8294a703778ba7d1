// SPDX-License-Identifier: GPL-3.0-or-later
// What a new user meets first: a profile that cannot work says so at once
// and ends its series instead of looping, a refused JOIN is told at once, the
// JOIN leaves as soon as the pace allows, and no line the bot writes passes
// 512 bytes. Against ngircd where the point is about a server, on a scripted
// server where it needs exact bytes.
#include "tests/support/BotUnderTest.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ScriptedServer.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFirstHour : public QObject
{
    Q_OBJECT
private slots:
    void joinGoesAtOnce_data();
    void joinGoesAtOnce();
    void pongFitsTheLine();
    void refusedJoinToldAtOnce();
    void ngircdRefusals_data();
    void ngircdRefusals();
};

void TestFirstHour::joinGoesAtOnce_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::newRow("ngircd, own nick")
        << QByteArray(":srv 001 TvBot :Welcome\r\n:srv 004 TvBot srv ngircd-26.1 abc def\r\n:srv 376 TvBot :End\r\n");
    QTest::newRow("ngircd, after an alternative nick")
        << QByteArray(":srv 433 * TvBot :in use\r\n:srv 001 TvBot_ :Welcome\r\n"
                      ":srv 004 TvBot_ srv ngircd-26.1 abc def\r\n:srv 376 TvBot_ :End\r\n");
    QTest::newRow("ircu's pace") << QByteArray(":srv 001 TvBot :Welcome\r\n:srv 004 TvBot srv u2.10.12.19 abc def\r\n"
                                               ":srv 376 TvBot :End\r\n");
}

// Paced, only NICK and USER (and an alternative NICK) went before the JOIN:
// well inside the burst every server allows, so it leaves with the read that
// ended the greeting instead of waiting in the queue.
void TestFirstHour::joinGoesAtOnce()
{
    QFETCH(QByteArray, greeting);
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.pace(true);
    QVERIFY(bot.goOnline(server));
    server.write(greeting);
    QTRY_COMPARE(bot.session.state(), SessionState::Online);
    QCOMPARE(bot.session.queuedLines(), 0);
    QVERIFY(QTest::qWaitFor([&] { return server.received().contains("JOIN #tervalon\r\n"); }, 5'000));
}

// A server's PING with a token longer than a line can answer: the PONG is
// cut to 512 bytes, the most a server reads.
void TestFirstHour::pongFitsTheLine()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));
    server.write("PING :" + QByteArray(600, 'p') + "\r\n");
    const QByteArray pong = "PONG " + QByteArray(505, 'p') + "\r\n";
    QVERIFY(QTest::qWaitFor([&] { return server.received().contains("\r\n"); }, 5'000));
    QCOMPARE(server.takeReceived(), pong);
    QCOMPARE(pong.size(), 512);
}

// A refused JOIN that will be tried again is told at once, once per
// channel, with the server's words; the box waits for the retries to run out.
void TestFirstHour::refusedJoinToldAtOnce()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.settings.Channels = {{"#club", {}}};
    bot.reconnect(true);
    QStringList refused;
    connect(&bot.session, &Session::happened, this, [&refused](const SessionEvent &event) {
        if (event.kind == SessionEvent::Kind::Refused)
            refused += event.text;
    });
    QVERIFY(bot.goOnline(server));
    server.write(":srv 001 TvBot :Welcome\r\n:srv 376 TvBot :End\r\n"
                 ":srv 473 TvBot #tervalon :Cannot join channel (+i)\r\n"
                 ":srv 473 TvBot #tervalon :Cannot join channel (+i)\r\n"
                 ":srv 474 TvBot #club :Cannot join channel (+b)\r\n");
    QTRY_COMPARE(refused, (QStringList{u"#tervalon: Cannot join channel (+i)"_s, u"#club: Cannot join channel (+b)"_s}));
    QCOMPARE(bot.errors(), QStringList());
    QCOMPARE(bot.session.state(), SessionState::Online);
}

void TestFirstHour::ngircdRefusals_data()
{
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<QString>("told");
    // ngircd answers "NICK my bot" with 461: no alternative mends that, and
    // the bot used to wait for a registration that never came, then reconnect forever.
    QTest::newRow("a nickname with a space") << QByteArray("my bot") << QByteArray("#tervalon") << SessionState::Ended
                                             << u"NICK: Syntax error"_s;
    QTest::newRow("a channel without its #") << QByteArray("TvBot") << QByteArray("tervalon") << SessionState::Online
                                             << u"tervalon: No such channel"_s;
}

void TestFirstHour::ngircdRefusals()
{
    QFETCH(QByteArray, nick);
    QFETCH(QByteArray, channel);
    QFETCH(SessionState, state);
    QFETCH(QString, told);
    NgircdServer::Options options;
    options.penalty = false;
    NgircdServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    BotUnderTest bot("127.0.0.1", server.port(), nick, channel);
    bot.reconnect(true);
    QStringList events;
    connect(&bot.session, &Session::happened, this, [&events](const SessionEvent &event) {
        events += SessionEvent::KindName(event.kind) + u": "_s + event.text;
    });
    bot.session.setConnectionSettings(bot.settings);
    bot.session.setOnlineEnabled(true);
    bot.session.OnlineButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(u"refused: "_s + told), 10'000);
    QTRY_COMPARE(bot.session.state(), state);
    QTRY_COMPARE(bot.errors(), QStringList{told});
    if (state == SessionState::Ended) {
        QVERIFY(events.contains(u"ended: Not reconnecting: "_s + told));
        QVERIFY(!events.contains(u"reconnecting: Reconnecting in 1 s"_s));
        QCOMPARE(bot.view(), BotUnderTest::connecting()); // as after a failed attempt: Offline is the way out
    } else {
        QCOMPARE(bot.session.status(), u"Status: Online"_s);
        QVERIFY(!events.contains(u"joined: Joined tervalon"_s));
    }
}

QTEST_GUILESS_MAIN(TestFirstHour)
#include "tst_firsthour.moc"
