// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/AppError.h"
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/LoginLines.h"
#include "tests/support/ScriptedServer.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

// The session against a server of the test's own, compared byte for byte.
class TestSessionScripted : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs these private slots in the order they are declared and calls a slot ending in
    // _data before its namesake, so the two names of a pair must stay matched.
    void login();
    void reactions_data();
    void reactions();
    void hugeLineThenPing();
    void manyReadChunksInOneWrite();
    void closeBehindManyReadChunks();
    void resetMidLine();
    void serverCloses();
    void sendFailsAfterUnseenReset();
    void refusedConnection();
    void unresolvableHost();
    void emptyServer();
    void onlineWhileOnline_data();
    void onlineWhileOnline();
    void offlineWhileConnected();
    void offlineDuringAttempt();
    void identPortTaken();
};

namespace {

// The literal is split after \x03 because a hex escape swallows every hex digit behind it;
// unsplit, the 8 would become part of the escape.
const QByteArray Quit = "QUIT :\x02\x03" "8,1 Tervalon IRC bot by Valkenaar\r\n";

// Builds the exact bytes the bot must send when it says texts in the channel: one CRLF-ended line
// for each text, in list order, and nothing at all for an empty list. An empty text is not turned
// into a space here, so expectations pass " " themselves where the bot replaces an empty line.
QByteArray ToChannel(const QByteArrayList &texts)
{
    QByteArray out;
    for (const QByteArray &text : texts)
        out += "PRIVMSG #tervalon :" + text + "\r\n";
    return out;
}

// The NOTICE counterpart of ToChannel(), for replies that must reach one sender alone.
QByteArray ToNick(const QByteArray &nick, const QByteArrayList &texts)
{
    QByteArray out;
    for (const QByteArray &text : texts)
        out += "NOTICE " + nick + " :" + text + "\r\n";
    return out;
}

// Stored replies as the command files give them: matched without regard to case.
QByteArrayList StoredReplies(const QByteArray &text)
{
    // Only case is ignored. "!INFO" matches, but "!info " with a trailing space does not, and the
    // reaction rows rely on both.
    if (text.toLower() == "!info")
        return {"stored info"};
    // The empty second line is deliberate: the rows using this reply expect the session to send it
    // as a single space.
    if (text.toLower() == "!rules")
        return {"rule one", ""};
    // An empty list means no stored reply, so nothing is sent for ordinary talk.
    return {};
}

// A port on which nobody listens (taken and given back at once).
quint16 DeadPort()
{
    // Port 0 lets the system choose a free port. The listener closes when probe is destroyed on
    // return, so a later connection to that port finds nobody. If listening fails, the result is
    // 0.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The text this platform gives for a connection to host and port that fails.
QString ConnectError(const QString &host, quint16 port)
{
    // Expected messages are obtained by letting a plain socket fail in the same way, so the tests
    // hold whatever wording the platform uses. The spy is attached before connectToHost() so that
    // an error raised early is recorded too.
    QTcpSocket probe;
    QSignalSpy failed(&probe, &QAbstractSocket::errorOccurred);
    probe.connectToHost(host, port);
    failed.wait(5000);
    return probe.errorString();
}

} // namespace

// Clicks Online directly instead of using goOnline(), because the states on the way matter here:
// the ident listener is already up when the click returns, while the login lines come only after
// the connection is made.
void TestSessionScripted::login()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.session.OnlineButtonClick();
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(bot.session.identServer()->isListening());
    QVERIFY(server.waitForConnection());
    QTRY_COMPARE(server.received(), LoginLines());
    QCOMPARE(bot.view(), BotUnderTest::connecting()); // no status change before the greeting ends
}

void TestSessionScripted::reactions_data()
{
    // The values streamed into each row must follow this column order and these exact types. A
    // bare string literal would be stored as a QString and not fit "sent", hence the
    // QByteArray(...) around lone literals; sums with join or box already are byte arrays.
    QTest::addColumn<QByteArrayList>("reads"); // each one read by the bot before the next is written
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("status");

    const QString offline = QStringLiteral("Status: Offline");
    const QString online = QStringLiteral("Status: Online");
    // Expected whenever the text is exactly "!info"; the stored reply for the same text follows
    // it, so the order in the sums below matters.
    const QByteArray box = ToChannel(InfoBox());
    const QByteArray join = "JOIN #tervalon\r\n";

    QTest::newRow("ping") << QByteArrayList{"PING :tok\r\n"} << QByteArray("PONG tok\r\n") << offline;
    QTest::newRow("ping bare parameter") << QByteArrayList{"PING abcdef\r\n"} << QByteArray("PONG abcdef\r\n") << offline;
    // The CR is removed only if it is there. Cutting two bytes off every line would turn this
    // answer into "PONG to".
    QTest::newRow("bare LF keeps last byte") << QByteArrayList{"PING :tok\n"} << QByteArray("PONG tok\r\n") << offline;
    QTest::newRow("ping then 376 in one read")
        << QByteArrayList{"PING :tok\r\n:srv 376 TvBot :End of MOTD command\r\n"} << "PONG tok\r\n" + join << online;
    QTest::newRow("422 ends the greeting") << QByteArrayList{":srv 422 TvBot :MOTD file is missing\r\n"} << join << online;
    QTest::newRow("376 with bare LF") << QByteArrayList{":srv 376 TvBot :End\n"} << join << online;
    // Either numeric triggers a JOIN and neither remembers the other, so a server sending both
    // gets two.
    QTest::newRow("376 and 422 join twice")
        << QByteArrayList{":srv 422 TvBot :MOTD file is missing\r\n:srv 376 TvBot :End\r\n"} << join + join << online;
    // The first read has no line feed, so it must be kept and joined with the second: one PONG
    // with the whole token, none for "to".
    QTest::newRow("line split over two reads") << QByteArrayList{"PING :to", "ken\r\n"} << QByteArray("PONG token\r\n") << offline;
    QTest::newRow("greeting end split over reads")
        << QByteArrayList{":srv 37", "6 TvBot :End", " of MOTD\r\n"} << join << online;
    // The CR ends one read and the LF starts the next. The answer must be "PONG a" without the
    // stray CR, and the line behind the LF must still be recognised.
    QTest::newRow("split between CR and LF")
        << QByteArrayList{"PING :a\r", "\n:srv 376 TvBot :End of MOTD command\r\n"} << "PONG a\r\n" + join << online;
    // The LF opening the second read closes an empty line, which must not disturb the 376 that
    // follows it.
    QTest::newRow("read starting with LF")
        << QByteArrayList{"PING :a\n", "\n:srv 376 TvBot :End of MOTD command\r\n"} << "PONG a\r\n" + join << online;
    QTest::newRow("empty lines") << QByteArrayList{"\r\n\n\r\n"} << QByteArray() << offline;
    // Near misses. 376 counts only as the command, not inside the text of a 372; PING counts only
    // in upper case and without a prefix; 001 and 375 do not end the greeting, so the status stays
    // offline.
    QTest::newRow("no reaction")
        << QByteArrayList{":srv NOTICE * :*** Looking up your hostname\r\n", ":TvBot!~u@h JOIN :#tervalon\r\n",
                          ":srv 001 TvBot :Welcome\r\n:srv 375 TvBot :- srv message of the day\r\n",
                          ":srv 372 TvBot :- 376\r\n:srv 451 * :Connection not registered\r\n",
                          ":srv PING :prefixed\r\n", "ping :lower\r\n", "PIN\r\n"}
        << QByteArray() << offline;
    // Commands are answered even though no greeting has ended: the status stays offline while the
    // replies go out.
    QTest::newRow("!info in the channel")
        << QByteArrayList{":al!u@h PRIVMSG #tervalon :!info\r\n"} << box + ToChannel({"stored info"}) << offline;
    // Said to the bot, answered to the sender alone: nobody outside the
    // channel can make the bot speak in it.
    QTest::newRow("!info in private comes back by NOTICE")
        << QByteArrayList{":al!u@h PRIVMSG TvBot :!info\r\n"} << ToNick("al", InfoBox() + QByteArrayList{"stored info"})
        << offline;
    // The target is compared with the bot's nick without regard to case; otherwise this line would
    // count as said in a channel and be answered there.
    QTest::newRow("private, the nick in another case")
        << QByteArrayList{":al!u@h PRIVMSG tvbot :!rules\r\n"} << ToNick("al", {"rule one", " "}) << offline;
    // By IRC convention an automatic reply never follows a NOTICE, which keeps two bots from
    // answering each other without end.
    QTest::newRow("a NOTICE is never answered")
        << QByteArrayList{":al!u@h NOTICE #tervalon :!info\r\n", ":al!u@h NOTICE TvBot :!rules\r\n"} << QByteArray()
        << offline;
    // Ignoring its own nick keeps the bot from being set off by a reply that happens to read like
    // a command.
    QTest::newRow("its own line is never answered")
        << QByteArrayList{":TvBot!u@h PRIVMSG #tervalon :!info\r\n"} << QByteArray() << offline;
    // Neither a prefix without a user part nor a missing prefix names a user to answer.
    QTest::newRow("a server's line is never answered")
        << QByteArrayList{":irc.example PRIVMSG #tervalon :!info\r\n", "PRIVMSG #tervalon :!rules\r\n"} << QByteArray()
        << offline;
    QTest::newRow("CTCP VERSION")
        << QByteArrayList{":al!u@h PRIVMSG TvBot :\x01VERSION\x01\r\n"}
        << QByteArray("NOTICE al :\x01VERSION Tervalon 1.00\x01\r\n") << offline;
    // The CTCP word is matched without regard to case, and the answer goes to the nick by NOTICE
    // although the question was put in the channel.
    QTest::newRow("CTCP VERSION to the channel: the sender alone")
        << QByteArrayList{":al!u@h PRIVMSG #tervalon :\x01version\x01\r\n"}
        << QByteArray("NOTICE al :\x01VERSION Tervalon 1.00\x01\r\n") << offline;
    QTest::newRow("CTCP PING echoed")
        << QByteArrayList{":al!u@h PRIVMSG TvBot :\x01PING 1767340800 123\x01\r\n"}
        << QByteArray("NOTICE al :\x01PING 1767340800 123\x01\r\n") << offline;
    // Split after \x01 because C is a hex digit and would be drawn into the escape. VERSION and
    // PING need no split, as V and P are not hex digits.
    QTest::newRow("CTCP CLIENTINFO")
        << QByteArrayList{":al!u@h PRIVMSG TvBot :\x01" "CLIENTINFO\x01\r\n"}
        << QByteArray("NOTICE al :\x01" "CLIENTINFO CLIENTINFO PING TIME VERSION\x01\r\n") << offline;
    // The third read wraps a real command in CTCP marks: it must be taken neither as a known
    // request nor as "!info".
    QTest::newRow("CTCP ACTION and others left alone, never a command")
        << QByteArrayList{":al!u@h PRIVMSG #tervalon :\x01" "ACTION !info\x01\r\n",
                          ":al!u@h PRIVMSG TvBot :\x01" "FINGER\x01\r\n", ":al!u@h PRIVMSG TvBot :\x01!info\x01\r\n",
                          ":al!u@h NOTICE TvBot :\x01VERSION\x01\r\n"}
        << QByteArray() << offline;
    // The reply does not follow the message's target: text from any channel is answered in the
    // configured one.
    QTest::newRow("!info in another channel goes to ours")
        << QByteArrayList{":al!u@h PRIVMSG #other :!info\r\n"} << box + ToChannel({"stored info"}) << offline;
    // The text is the last parameter: colons in the sender's host start nothing.
    QTest::newRow("sender on IPv6") << QByteArrayList{":Sixer!~sixer@0::1 PRIVMSG #tervalon :!rules\r\n"}
                                    << ToChannel({"rule one", " "}) << offline;
    QTest::newRow("!info from IPv6") << QByteArrayList{":Sixer!~sixer@2001:db8::7 PRIVMSG #tervalon :!info\r\n"}
                                     << box + ToChannel({"stored info"}) << offline;
    // The box needs the exact lower-case text, while the stored lookup ignores case, so only the
    // second half of the usual answer appears.
    QTest::newRow("!INFO gives no box") << QByteArrayList{":al!u@h PRIVMSG #tervalon :!INFO\r\n"}
                                        << ToChannel({"stored info"}) << offline;
    QTest::newRow("!info with a space gives nothing")
        << QByteArrayList{":al!u@h PRIVMSG #tervalon :!info \r\n"} << QByteArray() << offline;
    QTest::newRow("stored reply, empty line as a space")
        << QByteArrayList{":al!u@h PRIVMSG #tervalon :!Rules\r\n"} << ToChannel({"rule one", " "}) << offline;
    // The cuts fall inside the command word and between CR and LF, and the answer must still come
    // exactly once.
    QTest::newRow("!info split over reads")
        << QByteArrayList{":al!u@h PRIVMSG #tervalon :!in", "fo\r", "\n"} << box + ToChannel({"stored info"}) << offline;
    // Both lines arrive in one read and are handled in order, so the JOIN goes out ahead of the
    // box.
    QTest::newRow("!info after the greeting")
        << QByteArrayList{":srv 376 TvBot :End\r\n:al!u@h PRIVMSG #tervalon :!info\r\n"}
        << join + box + ToChannel({"stored info"}) << online;
}

void TestSessionScripted::reactions()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, sent);
    QFETCH(QString, status);

    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.session.setReplyLookup(StoredReplies);
    QVERIFY(bot.goOnline(server));

    // TCP may merge separate writes into one read. Counting readyRead on the bot's socket and
    // waiting for it after each write keeps the pieces apart; without that, the split rows would
    // not test splitting.
    QSignalSpy botReads(bot.session.ircClient(), &QIODevice::readyRead);
    for (const QByteArray &read : reads) {
        const qsizetype before = botReads.size();
        server.write(read);
        QTRY_VERIFY(botReads.size() > before);
    }
    // A last ping marks the end: everything before it has been handled.
    server.write("PING :end\r\n");
    // Comparing the whole record proves that nothing unexpected was sent, also for rows that
    // expect silence, without waiting for a fixed time. Each row must therefore end on a complete
    // line, or this ping would be glued to its remainder.
    QTRY_COMPARE(server.received(), sent + "PONG end\r\n");
    QCOMPARE(bot.session.status(), status);
    QVERIFY(server.isPeerConnected());
    QCOMPARE(bot.errors(), QStringList());
}

void TestSessionScripted::hugeLineThenPing()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));

    // The CRLF of the next write ends this line, and the PING behind it must be answered as if the
    // long one had never come.
    server.write(QByteArray(1024 * 1024, 'x')); // 1 MiB without a line feed
    server.write("\r\nPING :after\r\n");
    // The limit is far below the 10 seconds used elsewhere, so handling that slows down badly as
    // an unfinished line grows would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("PONG after\r\n"), 1000);

    // Lines go on being handled whole after the dropped one.
    server.write(":srv 376 TvBot :End\r\n");
    // received() keeps accumulating until it is taken, so the earlier PONG is still part of the
    // expected bytes.
    QTRY_COMPARE(server.received(), QByteArray("PONG after\r\nJOIN #tervalon\r\n"));
    QVERIFY(bot.session.isConnected());
    QVERIFY(server.isPeerConnected());
    QCOMPARE(bot.errors(), QStringList());
}

// The session takes at most Session::ReadChunk bytes per read event; what is
// beyond comes with the next ones, every line whole and in order.
void TestSessionScripted::manyReadChunksInOneWrite()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));

    QByteArray pings;
    QByteArray pongs;
    // Fills at least four times ReadChunk, so no single read event can take everything. The
    // running number makes a lost, doubled or swapped line visible in the comparison.
    for (int i = 0; pings.size() < 4 * Session::ReadChunk; ++i) {
        pings += "PING :" + QByteArray::number(i) + "\r\n";
        pongs += "PONG " + QByteArray::number(i) + "\r\n";
    }
    server.write(pings);
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), pongs, 10'000);
    QCOMPARE(bot.errors(), QStringList());
}

// The server sends more than one read takes and closes at once: every line
// before the close is still handled, then the session goes offline.
void TestSessionScripted::closeBehindManyReadChunks()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QByteArrayList asked;
    // Records each text it is asked about and gives no reply, so the bot has nothing to send into
    // the closing connection and the record alone shows what was handled.
    bot.session.setReplyLookup([&asked](const QByteArray &text) {
        asked += text;
        return QByteArrayList();
    });
    QVERIFY(bot.goOnline(server));
    // The session is brought online first so that reaching the offline view later is a real change
    // caused by the close.
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(bot.view(), BotUnderTest::online());

    QByteArray lines;
    QByteArrayList texts;
    for (int i = 0; lines.size() < 3 * Session::ReadChunk; ++i) {
        // One word each, so each line is looked up once, whole.
        texts += "chatter-" + QByteArray::number(i);
        lines += ":a!b@c PRIVMSG #tervalon :" + texts.last() + "\r\n";
    }
    server.write(lines);
    server.close();
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::offline(), 10'000);
    // Equality of the lists covers everything at once: no line lost, none cut at a chunk border,
    // none looked up twice, and the order kept.
    QCOMPARE(asked, texts);
    QCOMPARE(bot.errors(), QStringList());
}

void TestSessionScripted::resetMidLine()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(bot.view(), BotUnderTest::online());

    // Without a line feed this stays an unfinished line on the bot's side when the reset comes.
    server.write("PING :half a li");
    server.reset();
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QVERIFY(!bot.session.isConnected());
    QCoreApplication::processEvents(); // a queued error report would be delivered here
    QCOMPARE(bot.errors(), QStringList());

    // The half line is gone with the connection: the next one starts clean.
    server.takeReceived();
    // Uses the same session again. Had the old remainder survived, it would be put in front of the
    // first line received now, and that line would be misread.
    QVERIFY(bot.goOnline(server));
    server.write("PING :fresh\r\n");
    QTRY_COMPARE(server.received(), QByteArray("PONG fresh\r\n"));
}

void TestSessionScripted::serverCloses()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(bot.view(), BotUnderTest::online());

    // An orderly close by the server is a normal end as well: the view returns to offline and no
    // error is reported, even after pending events have run.
    server.close();
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QCoreApplication::processEvents();
    QCOMPARE(bot.errors(), QStringList());
}

void TestSessionScripted::sendFailsAfterUnseenReset()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(bot.view(), BotUnderTest::online());
    // Drops the events of going online, so the comparison at the end sees only what the reset and
    // the click caused.
    bot.events.clear();

    // The reset arrives while no event is handled; Offline's QUIT is the first to meet it.
    server.reset();
    QVERIFY(!server.isPeerConnected());
    // Nothing that runs the event loop, such as a QTRY macro, may come between the reset and this
    // click, or the client would notice the reset first and the case would be lost.
    bot.session.OfflineButtonClick();
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QCoreApplication::processEvents();
    // A reset counts as an ordinary end of the connection: offline, and no error.
    QCOMPARE(bot.events, QStringList{QStringLiteral("view: Status: Offline, Online enabled, Offline disabled")});
    QVERIFY(!bot.session.identServer()->isListening());
}

void TestSessionScripted::refusedConnection()
{
    // The expected text must be fetched before the bot tries, from the same dead port, so that
    // both failures have the same cause.
    const quint16 port = DeadPort();
    const QString refused = ConnectError(QStringLiteral("127.0.0.1"), port);
    BotUnderTest bot("127.0.0.1", port);

    bot.session.OnlineButtonClick();
    QTRY_COMPARE(bot.errors(), QStringList{refused});
    // Only the error: the window stays as going online left it.
    QCOMPARE(bot.events, QStringList{QStringLiteral("view: Status: Offline, Online disabled, Offline enabled")} +
                             QStringList{QStringLiteral("error: ") + refused});
    // After a refusal the user still sees Online disabled and Offline enabled, and the ident
    // listener keeps running until Offline is clicked.
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(bot.session.identServer()->isListening());

    bot.session.OfflineButtonClick();
    // There is no connection to end, so the click changes no button; it only stops the ident
    // listener.
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(!bot.session.identServer()->isListening());
}

void TestSessionScripted::unresolvableHost()
{
    // A name with an empty label, under the reserved .invalid domain: Qt
    // refuses it before asking a resolver, so no query leaves the machine (a
    // well-formed .invalid name would go to the configured name server), and
    // the session sees the same host-not-found failure.
    const QString host = QStringLiteral("tervalon..invalid");
    const QString notFound = ConnectError(host, 6667);
    BotUnderTest bot(host.toLatin1(), 6667);

    bot.session.OnlineButtonClick();
    // The error is awaited with a longer limit because a failed lookup may be reported late.
    QTRY_COMPARE_WITH_TIMEOUT(bot.errors(), QStringList{notFound}, 10'000);
    // The disconnect effects come first, then the error.
    QCOMPARE(bot.events, (QStringList{QStringLiteral("view: Status: Offline, Online disabled, Offline enabled"),
                                      QStringLiteral("view: Status: Offline, Online enabled, Offline disabled"),
                                      QStringLiteral("error: ") + notFound}));
    // Unlike a refused connection, this failure resets the buttons, yet it leaves the ident
    // listener running too.
    QVERIFY(bot.session.identServer()->isListening());
}

void TestSessionScripted::emptyServer()
{
    BotUnderTest bot("", 6667);
    bool thrown = false;
    // The error leaves OnlineButtonClick() as an exception. The flag is needed because the check
    // inside the catch block would simply not run if nothing were thrown.
    try {
        bot.session.OnlineButtonClick();
    } catch (const AppError &error) {
        thrown = true;
        QCOMPARE(error.message(), QStringLiteral("No server address given"));
    }
    QVERIFY(thrown);
    QCOMPARE(bot.view(), BotUnderTest::offline());
    // The ident listener is started before the address is checked, so it is already up when the
    // exception comes, while the socket has not been touched.
    QVERIFY(bot.session.identServer()->isListening());
    QCOMPARE(bot.session.ircClient()->state(), QAbstractSocket::UnconnectedState);
}

void TestSessionScripted::onlineWhileOnline_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("otherPort");
    QTest::addColumn<bool>("refused");

    QTest::newRow("same server and port") << QByteArray("127.0.0.1") << false << false;
    QTest::newRow("other port") << QByteArray("127.0.0.1") << true << true;
    // "localhost" is refused although it usually means the same machine: the name differs from the
    // one connected to.
    QTest::newRow("other server") << QByteArray("localhost") << false << true;
}

void TestSessionScripted::onlineWhileOnline()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, otherPort);
    QFETCH(bool, refused);

    ScriptedServer server;
    // A live second server, so that a connection wrongly made to the other port would succeed and
    // be counted.
    ScriptedServer other;
    BotUnderTest bot("127.0.0.1", server.port());
    QVERIFY(bot.goOnline(server));
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(server.received(), QByteArray("JOIN #tervalon\r\n"));
    QVERIFY(!bot.session.identServer()->isListening());

    // The profiles dialog closes with a profile loaded: Online is enabled again.
    bot.profile.Server = host;
    bot.profile.Port = otherPort ? other.port() : server.port();
    bot.session.setOnlineEnabled(true);
    // Taken after Online is enabled again, because a refused click must leave exactly this view.
    const QStringList before = bot.view();

    bool thrown = false;
    try {
        bot.session.OnlineButtonClick();
    } catch (const AppError &error) {
        thrown = true;
        QCOMPARE(error.message(), QStringLiteral("Cannot change the server or port while connected"));
    }
    QCOMPARE(thrown, refused);
    QCOMPARE(bot.view(), refused ? before : BotUnderTest::online());
    // An accepted click starts the ident listener again although it makes no new connection; a
    // refused one leaves it closed.
    QCOMPARE(bot.session.identServer()->isListening(), !refused);

    // The connection stays, nothing more is sent and no new one is made.
    server.write("PING :still\r\n");
    // The PONG shows the old connection still works. The record was never emptied, so a second
    // login or JOIN would show up between the two lines.
    QTRY_COMPARE(server.received(), QByteArray("JOIN #tervalon\r\nPONG still\r\n"));
    QVERIFY(server.isPeerConnected());
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(other.connectionCount(), 0);
}

void TestSessionScripted::offlineWhileConnected()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    // Done by hand so that the login lines stay in the server's record and the whole conversation
    // can be compared at the end.
    bot.session.OnlineButtonClick();
    QVERIFY(server.waitForConnection());
    QTRY_COMPARE(server.received(), LoginLines());
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(bot.view(), BotUnderTest::online());

    bot.session.OfflineButtonClick();
    // Once the peer has closed, no more bytes can arrive, so the comparison that follows needs no
    // retry.
    QVERIFY(server.waitForPeerClosed());
    QCOMPARE(server.received(), LoginLines() + "JOIN #tervalon\r\n" + Quit);
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QVERIFY(!bot.session.identServer()->isListening());
    QCoreApplication::processEvents();
    QCOMPARE(bot.errors(), QStringList());
}

void TestSessionScripted::offlineDuringAttempt()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.session.OnlineButtonClick();
    // Compared at once and without a retry: the connection completes only when events are handled,
    // and this test needs the moment before that.
    QCOMPARE(bot.session.ircClient()->state(), QAbstractSocket::ConnectingState);

    // Offline only stops the ident listener; the buttons stay and the attempt goes on.
    bot.session.OfflineButtonClick();
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QVERIFY(!bot.session.identServer()->isListening());
    QVERIFY(server.waitForConnection());
    QTRY_COMPARE(server.received(), LoginLines());
    server.write(":srv 376 TvBot :End\r\n");
    QTRY_COMPARE(server.received(), LoginLines() + "JOIN #tervalon\r\n");
    QTRY_COMPARE(bot.view(), BotUnderTest::online());
}

void TestSessionScripted::identPortTaken()
{
    // Holds a port the system picked. The second listener then fails on it, which yields the
    // platform's own text for the expected message.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    const quint16 port = holder.serverPort();
    QTcpServer second;
    QVERIFY(!second.listen(QHostAddress::Any, port));
    const QString expected = QStringLiteral("Ident server on port %1: %2").arg(port).arg(second.errorString());

    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port(), "TvBot", BotUnderTest::Channel, port);
    bool thrown = false;
    try {
        bot.session.OnlineButtonClick();
    } catch (const AppError &error) {
        thrown = true;
        QCOMPARE(error.message(), expected);
    }
    QVERIFY(thrown);
    QCOMPARE(bot.view(), BotUnderTest::offline());
    // The ident listener comes before the connection, so its failure stops the attempt before the
    // socket starts.
    QCOMPARE(bot.session.ircClient()->state(), QAbstractSocket::UnconnectedState);
    QCoreApplication::processEvents();
    QCOMPARE(server.connectionCount(), 0);
    // Not even a view change is told: the exception is the only report of this failure.
    QCOMPARE(bot.events, QStringList());
}

QTEST_GUILESS_MAIN(TestSessionScripted)
#include "tst_session_scripted.moc"
