// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/SessionEvent.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/ScriptedServer.h"

#include <QSignalSpy>
#include <QTest>

// What the session tells of itself, one event at a time, in order, and
// network text in it shown so that nobody can forge a line.
class TestSessionEvents : public QObject
{
    Q_OBJECT
private slots:
    void visibleText_data();
    void visibleText();
    void road();
    void answerFollowsItsReply_data();
    void answerFollowsItsReply();
    void endsForGood();
    void statusText_data();
    void statusText();
};

namespace {

// Every event of the session as "kind: text", in order.
struct EventRecord
{
    // Must be built before going online, or the first events are missed. The connections capture
    // this, so a record must stay where it was built and must not be copied.
    explicit EventRecord(Session &session)
    {
        QObject::connect(&session, &Session::happened, &session, [this](const SessionEvent &event) {
            // A failed check in here leaves only the lambda; the test is marked as failed but goes
            // on running.
            QVERIFY(event.msecsSinceEpoch > 0);
            lines += SessionEvent::KindName(event.kind) + QStringLiteral(": ") + event.text;
        });
        QObject::connect(&session, &Session::stateChanged, &session, [this, &session](SessionState state) {
            // The session must already be in the new state when it tells of it, and must not tell
            // the same state twice in a row.
            QCOMPARE(session.state(), state);
            QVERIFY2(states.isEmpty() || states.last() != state, "told without a change");
            states += state;
        });
    }
    // Waits (bounded) until an event of this kind has come.
    bool waitFor(SessionEvent::Kind kind)
    {
        // The colon is part of the search text, so that one kind cannot match another that merely
        // starts with the same letters.
        const QString head = SessionEvent::KindName(kind) + QStringLiteral(": ");
        // Searches everything recorded so far, so an event that has already come ends the wait at
        // once. It cannot be used to wait for a second event of the same kind.
        return QTest::qWaitFor([&] {
            return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(head); });
        }, 5'000);
    }
    QStringList lines;
    QList<SessionState> states;
};

QByteArrayList Rules(const QByteArray &text)
{
    // Any other text gives an empty list, so plain talk leads to no reply and no Answered event.
    return text.toLower() == "!rules" ? QByteArrayList{"rule one"} : QByteArrayList{};
}

} // namespace

void TestSessionEvents::visibleText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Counts bytes of the input, not characters shown: an escaped byte takes four characters on
    // screen but only one from this limit.
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QByteArray("hello world") << 200 << QStringLiteral("hello world");
    QTest::newRow("CR LF cannot start a line") << QByteArray("a\r\nb") << 200 << QStringLiteral("a\\x0D\\x0Ab");
    // The literal is split because 4 is a hex digit and would otherwise extend the escape.
    QTest::newRow("colour and bold") << QByteArray("\x03" "4red\x02\x1F\x0F") << 200
                                     << QStringLiteral("\\x034red\\x02\\x1F\\x0F");
    // The length is given because the NUL would end the string after its first byte.
    QTest::newRow("NUL and DEL") << QByteArray("a\0b\x7F", 4) << 200 << QStringLiteral("a\\x00b\\x7F");
    // Doubling the backslash keeps typed text such as \x0D distinct from a real carriage return,
    // which is shown with a single one.
    QTest::newRow("backslash doubled") << QByteArray("a\\x0D") << 200 << QStringLiteral("a\\\\x0D");
    QTest::newRow("Latin-1 byte for byte") << QByteArray("caf\xE9") << 200 << QStringLiteral("caf\u00e9");
    QTest::newRow("cut") << QByteArray(400, 'x') << 10 << QStringLiteral("xxxxxxxxxx...");
    // The dots mark a real cut only, so a text of exactly the allowed length goes without them.
    QTest::newRow("exactly the limit") << QByteArray(10, 'x') << 10 << QStringLiteral("xxxxxxxxxx");
    // The first four of six bytes are kept: a, 0x01, the backslash and b. They show as 1 + 4 + 2 +
    // 1 = 8 characters, then the dots.
    QTest::newRow("escapes before the cut, none after it")
        << QByteArray("a\x01\\b\x02\\") << 4 << QStringLiteral("a\\x01\\\\b...");
    QTest::newRow("nothing shown of a text") << QByteArray("abc") << 0 << QStringLiteral("...");
    QTest::newRow("empty") << QByteArray() << 200 << QString();
}

void TestSessionEvents::visibleText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxBytes);
    QFETCH(QString, text);
    QCOMPARE(VisibleText(bytes, maxBytes), text);
}

// Follows one connection from the first attempt through kick, rejoin and loss to the user going
// offline, and checks the event lines and the states separately.
void TestSessionEvents::road()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.session.setTimeouts(ScaledTimeouts(TimeoutsFor::ScriptedServer));
    bot.session.setReplyLookup(Rules);
    // Reconnecting must be on, or the close further down would end the session without the
    // countdown that is waited for.
    bot.reconnect(true);
    EventRecord record(bot.session);
    const QString where = QStringLiteral("127.0.0.1 port %1").arg(server.port());

    QVERIFY(bot.goOnline(server));
    // The "just talk" line must leave no trace in the events. The colour byte in the kick reason
    // checks that network text is escaped there.
    server.write(":srv 001 TvBot :Welcome\r\n:srv 376 TvBot :End\r\n:TvBot!~u@h JOIN :#tervalon\r\n"
                 ":ann!~a@host.example PRIVMSG #tervalon :!rules\r\n"
                 ":ann!~a@host.example PRIVMSG #tervalon :just talk\r\n"
                 ":op!~o@h KICK #tervalon TvBot :go \x03" "4away\r\n");
    QVERIFY(record.waitFor(SessionEvent::Kind::Kicked));
    // The same JOIN line as before is now told as a rejoin because a kick came in between. The
    // ERROR text is kept and becomes the reason given when the connection closes.
    server.write(":TvBot!~u@h JOIN :#tervalon\r\nERROR :Closing Link: h (Ping timeout)\r\n");
    QVERIFY(record.waitFor(SessionEvent::Kind::Rejoined));
    server.close();
    QVERIFY(record.waitFor(SessionEvent::Kind::Reconnecting));
    bot.session.OfflineButtonClick();

    QCOMPARE(record.lines.first(6), (QStringList{
        QStringLiteral("connecting: Connecting to ") + where,
        QStringLiteral("connected: Connected to ") + where,
        QStringLiteral("registered: Registered as TvBot"),
        QStringLiteral("joined: Joined #tervalon"),
        QStringLiteral("answered: Answered !rules for ann!~a@host.example in #tervalon"),
        QStringLiteral("kicked: Kicked from #tervalon by op: go \\x034away"),
    }));
    QCOMPARE(record.lines.mid(6, 3), (QStringList{
        QStringLiteral("rejoined: Rejoined #tervalon"),
        QStringLiteral("closed: Connection closed: Closing Link: h (Ping timeout)"),
        QStringLiteral("reconnecting: Reconnecting in 1 s"),
    }));
    // Only the final line is checked, so events told between the countdown and the click do not
    // matter.
    QCOMPARE(record.lines.last(), QStringLiteral("offline: Going offline"));
    using S = SessionState;
    // Kick and rejoin do not appear: they are events, but the state stays Online throughout.
    QCOMPARE(record.states, (QList<S>{S::Connecting, S::Registering, S::Online, S::Reconnecting, S::Offline}));
}

// The Answered event of a command comes once the read's replies are with the
// system: whoever logs or shows it does so after the reply has left, and a
// burst read at once has all its replies out before its first answer is told.
void TestSessionEvents::answerFollowsItsReply_data()
{
    QTest::addColumn<int>("commands"); // in one read
    QTest::newRow("one command") << 1;
    QTest::newRow("three commands in one read") << 3;
}

void TestSessionEvents::answerFollowsItsReply()
{
    QFETCH(int, commands);
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    bot.session.setReplyLookup(Rules);
    QVERIFY(bot.goOnline(server));
    server.write(":srv 001 TvBot :Welcome\r\n:srv 376 TvBot :End\r\n:TvBot!~u@h JOIN :#tervalon\r\n");
    QTRY_COMPARE(bot.view(), BotUnderTest::online());
    server.takeReceived();
    QList<qsizetype> repliesOut; // at each Answered event, the replies the server has
    // The slot runs directly inside the emission, so the count it takes is what the server had at
    // that very moment.
    QObject::connect(&bot.session, &Session::happened, &server, [&](const SessionEvent &event) {
        if (event.kind != SessionEvent::Kind::Answered)
            return;
        // Only the first event needs to wait for the bytes to cross; by then all replies of the
        // read must already have been sent.
        if (repliesOut.isEmpty())
            server.waitForBytesNow(ScriptedServer::TimeoutMs);
        repliesOut += server.received().count("PRIVMSG #tervalon :rule one\r\n");
    });
    server.write(QByteArray(":ann!~a@h PRIVMSG #tervalon :!rules\r\n").repeated(commands));
    QTRY_COMPARE(repliesOut.size(), commands);
    // Every event must see all the replies. Three commands give 3, 3, 3; telling each answer right
    // after its own reply would give 1, 2, 3.
    QCOMPARE(repliesOut, QList<qsizetype>(commands, commands));
}

// An end that no later attempt mends is told once, with its reason.
void TestSessionEvents::endsForGood()
{
    ScriptedServer server;
    BotUnderTest bot("127.0.0.1", server.port());
    // Reconnecting is switched on so that staying offline can only come from the server's refusal.
    bot.reconnect(true);
    EventRecord record(bot.session);
    QVERIFY(bot.goOnline(server));
    server.write(":srv 465 TvBot :You are banned (spam)\r\nERROR :Closing Link: K-lined\r\n");
    QVERIFY(record.waitFor(SessionEvent::Kind::EndedForGood));
    server.close();
    QVERIFY(record.waitFor(SessionEvent::Kind::Closed));
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    // Skips the connecting and connected lines. The ending is told once with the reason of the
    // 465, and the later ERROR adds a refusal and supplies the reason for the close, but no second
    // ending.
    QCOMPARE(record.lines.mid(2), (QStringList{
        QStringLiteral("ended: Not reconnecting: You are banned (spam)"),
        QStringLiteral("refused: You are banned (spam)"),
        QStringLiteral("refused: Closing Link: K-lined"),
        QStringLiteral("closed: Connection closed: Closing Link: K-lined"),
    }));
    // The greeting never ended, so Online is missing, and the close leaves the state at Ended
    // rather than Offline.
    QCOMPARE(record.states, (QList<SessionState>{SessionState::Connecting, SessionState::Registering, SessionState::Ended}));
}

void TestSessionEvents::statusText_data()
{
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("quitting");
    // Rows without a countdown pass -1 here.
    QTest::addColumn<qint64>("reconnectInMs");
    QTest::addColumn<QString>("text");
    using S = SessionState;
    const QString offline = QStringLiteral("Status: Offline");
    QTest::newRow("offline") << S::Offline << false << false << qint64(-1) << offline;
    QTest::newRow("the user's attempt reads offline") << S::Connecting << false << false << qint64(-1) << offline;
    QTest::newRow("... until the greeting ends") << S::Registering << false << false << qint64(-1) << offline;
    // Same state as the user's attempt above; only the automatic flag makes it read as connecting.
    QTest::newRow("the session's own attempt") << S::Connecting << true << false << qint64(-1)
                                               << QStringLiteral("Status: Connecting");
    QTest::newRow("its registration") << S::Registering << true << false << qint64(-1)
                                      << QStringLiteral("Status: Connecting");
    QTest::newRow("online") << S::Online << true << false << qint64(-1) << QStringLiteral("Status: Online");
    // The quitting flag outweighs the state, which is still Online until the connection has
    // closed.
    QTest::newRow("QUIT sent: offline while it closes") << S::Online << false << true << qint64(-1) << offline;
    // 29,001 ms is just over 29 seconds and reads as 30, so the display does not reach 0 while
    // time is left.
    QTest::newRow("countdown, rounded up") << S::Reconnecting << true << false << qint64(29'001)
                                           << QStringLiteral("Status: Reconnecting in 30 s");
    QTest::newRow("countdown at its end") << S::Reconnecting << true << false << qint64(0)
                                          << QStringLiteral("Status: Reconnecting in 0 s");
    QTest::newRow("ended for good") << S::Ended << true << false << qint64(-1) << offline;
}

void TestSessionEvents::statusText()
{
    QFETCH(SessionState, state);
    QFETCH(bool, automatic);
    QFETCH(bool, quitting);
    QFETCH(qint64, reconnectInMs);
    QFETCH(QString, text);
    QCOMPARE(StatusText(state, automatic, quitting, reconnectInMs), text);
}

QTEST_GUILESS_MAIN(TestSessionEvents)
#include "tst_sessionevents.moc"
