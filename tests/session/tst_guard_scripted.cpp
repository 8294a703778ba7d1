// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/SessionEvent.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/ScriptedServer.h"

#include <QTest>

// The session's guard against a server of the test's own, on a clock the
// test moves, compared byte for byte: what is answered of a flood, the one
// event that tells of the ignore, the repeat rule, the ignore list changed
// while online and read in the server's case mapping, and the further
// channels answered where they were asked.
class TestGuardScripted : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void floodOfOneUser();
    void repeatForTwoUsers();
    void ignoreListLiveInTheServersMapping();
    void answeredWhereAsked();

private:
    // Moves the guard's clock to ms, writes the line and returns what the
    // bot sent for it (a PING after it marks the end).
    QByteArray at(qint64 ms, const QByteArray &line);
    QStringList ignoredEvents() { return std::exchange(m_ignored, {}); }

    qint64 m_now = 0;
    std::unique_ptr<ScriptedServer> m_server;
    std::unique_ptr<BotUnderTest> m_bot;
    QStringList m_ignored;
    int m_marks = 0; // the PINGs that mark the end of each line's answer
};

namespace {
const QByteArray Ann = ":ann!a@flood.example";
const QByteArray Bob = ":bob!b@quiet.example";

QByteArrayList Echo(const QByteArray &text)
{
    return text.startsWith('!') ? QByteArrayList{"re " + text} : QByteArrayList{};
}

QByteArray Said(const QByteArray &who, const QByteArray &text, const QByteArray &where = "#tervalon")
{
    return who + " PRIVMSG " + where + " :" + text + "\r\n";
}

QByteArray Reply(const QByteArray &text, const QByteArray &where = "#tervalon")
{
    return "PRIVMSG " + where + " :re " + text + "\r\n";
}
} // namespace

void TestGuardScripted::init()
{
    m_now = 0;
    m_ignored.clear();
    m_server = std::make_unique<ScriptedServer>();
    m_bot = std::make_unique<BotUnderTest>("127.0.0.1", m_server->port());
    m_bot->settings.Channels = {{"#more", ""}};
    m_bot->guard(true); // 12 in 60 s, then 5 minutes; once in 10 s
    m_bot->session.setGuardClock([this] { return m_now; });
    m_bot->session.setReplyLookup(Echo);
    QObject::connect(&m_bot->session, &Session::happened, &m_bot->session, [this](const SessionEvent &event) {
        if (event.kind == SessionEvent::Kind::Ignored)
            m_ignored += event.text;
    });
    QVERIFY(m_bot->goOnline(*m_server));
}

void TestGuardScripted::cleanup()
{
    m_bot.reset();
    m_server.reset();
}

QByteArray TestGuardScripted::at(qint64 ms, const QByteArray &line)
{
    m_now = ms;
    const QByteArray mark = "PONG m" + QByteArray::number(++m_marks) + "\r\n";
    m_server->write(line + "PING :m" + QByteArray::number(m_marks) + "\r\n");
    if (!QTest::qWaitFor([&] { return m_server->received().endsWith(mark); }, 5'000))
        return "no answer to the mark after " + line;
    return m_server->takeReceived().chopped(mark.size());
}

// Ann gives 20 commands in 10 s, Bob one a second all the while.
void TestGuardScripted::floodOfOneUser()
{
    QByteArray expected;
    QByteArray got;
    for (int i = 0; i < 20; ++i) {
        const QByteArray command = "!c" + QByteArray::number(i);
        got += at(i * 500, Said(Ann, command));
        if (i < 12)
            expected += Reply(command);
        if (i % 2 == 1) {
            const QByteArray asked = "!b" + QByteArray::number(i);
            got += at(i * 500, Said(Bob, asked));
            expected += Reply(asked);
        }
    }
    QCOMPARE(got, expected);
    // Said once, at the 13th command (6 s); nothing in the channel.
    QCOMPARE(ignoredEvents(),
             QStringList{QStringLiteral("Ignoring ann!a@flood.example for 300 s: more than 12 commands within 60 s")});
    QCOMPARE(m_bot->session.ignoredHeld(), 8);

    // Another nick on the same host: still ignored, and silently.
    QCOMPARE(at(20'000, Ann + " NICK :ann2\r\n"), QByteArray());
    QCOMPARE(at(20'000, Said(":ann2!a@flood.example", "!new")), QByteArray());
    QCOMPARE(at(6'000 + 300'000 - 1, Said(":ann2!a@flood.example", "!late")), QByteArray());
    QCOMPARE(ignoredEvents(), QStringList());
    // The ignore over: answered again.
    QCOMPARE(at(6'000 + 300'000, Said(":ann2!a@flood.example", "!back")), Reply("!back"));
    QCOMPARE(m_bot->session.ignoredHeld(), 10);
    QCOMPARE(m_bot->session.repeatsHeld(), 0);
}

void TestGuardScripted::repeatForTwoUsers()
{
    QCOMPARE(at(0, Said(Ann, "!rules")), Reply("!rules"));
    QCOMPARE(at(3'000, Said(Bob, "!rules")), QByteArray());
    QCOMPARE(ignoredEvents(),
             QStringList{QStringLiteral("Not answering !rules for bob!b@quiet.example in #tervalon again within 10 s")});
    // Elsewhere and privately it is no repeat.
    QCOMPARE(at(3'000, Said(Bob, "!rules", "#more")), Reply("!rules", "#more"));
    QCOMPARE(at(3'000, Said(Bob, "!rules", "TvBot")), QByteArray("NOTICE bob :re !rules\r\n"));
    QCOMPARE(at(9'999, Said(Ann, "!rules")), QByteArray());
    QCOMPARE(at(10'000, Said(Bob, "!rules")), Reply("!rules"));
    QCOMPARE(m_bot->session.repeatsHeld(), 2);
    QCOMPARE(ignoredEvents().size(), 1);
}

// A mask added while online holds from the next line; "[tv]" is "{TV}" in
// rfc1459 until the server's 005 says its mapping is ascii.
void TestGuardScripted::ignoreListLiveInTheServersMapping()
{
    const QByteArray curly = ":{TV}x!u@h";
    QCOMPARE(at(0, Said(curly, "!a")), Reply("!a"));
    m_bot->settings.Guard.masks = {"[tv]*"};
    m_bot->session.setConnectionSettings(m_bot->settings);
    QCOMPARE(at(0, Said(curly, "!b")), QByteArray());
    QCOMPARE(at(0, Said(curly, "\x01VERSION\x01", "TvBot")), QByteArray());
    QCOMPARE(ignoredEvents(), QStringList{QStringLiteral("Ignoring {TV}x!u@h: on the ignore list")});
    QCOMPARE(at(0, ":srv 005 TvBot CHANTYPES=# CASEMAPPING=ascii :are supported by this server\r\n"), QByteArray());
    QCOMPARE(at(0, Said(curly, "!c")), Reply("!c"));
    QCOMPARE(at(0, Said(":[tv]y!u@h", "!d")), QByteArray());
    QCOMPARE(m_bot->session.ignoredHeld(), 3);
}

// The profile's channel, the further one in any case, privately by NOTICE,
// any other target in the profile's channel as before.
void TestGuardScripted::answeredWhereAsked()
{
    QCOMPARE(at(0, Said(Ann, "!a", "#more")), Reply("!a", "#more"));
    QCOMPARE(at(0, Said(Ann, "!a2", "#MORE")), Reply("!a2", "#MORE"));
    QCOMPARE(at(0, Said(Ann, "!a", "#MORE")), QByteArray()); // the same channel: a repeat
    QCOMPARE(at(0, Said(Ann, "!a", "tvbot")), QByteArray("NOTICE ann :re !a\r\n"));
    QCOMPARE(at(0, Said(Ann, "!b", "#elsewhere")), Reply("!b"));
    QCOMPARE(at(0, Said(Ann, "!c", "@#more")), Reply("!c"));
}

QTEST_GUILESS_MAIN(TestGuardScripted)
#include "tst_guard_scripted.moc"
