// SPDX-License-Identifier: GPL-3.0-or-later
// The bot's manners on each of the four test servers (ngircd, InspIRCd,
// ircd-hybrid, the ircu model), each with its default flood limits: long
// replies paced and whole, a flood of "!info", nicknames cut (or refused as
// too long), taken and regained, bot mode, a user on IPv6, and the servers'
// refusals shown.
// A second client watches the channel and sends the commands.
//
// TERVALON_TEST_SERVER (a kind, or several separated by commas) keeps the
// rows of those servers only, so ctest runs each server's part on its own.

#include "bot/InfoBox.h"
#include "bot/SendQueue.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NothingMore.h"
#include "tests/support/PaceSchedule.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestIrcd.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTest>
#include <QTestData>

#include <memory>

namespace {

const QByteArray Channel = BotUnderTest::Channel;

// Those of the given kinds that TERVALON_TEST_SERVER asks for; all when it is unset.
QByteArrayList Kinds(const QByteArrayList &applies = TestIrcd::kinds())
{
    const QByteArray only = qgetenv("TERVALON_TEST_SERVER");
    QByteArrayList kinds;
    for (const QByteArray &kind : applies)
        if (only.isEmpty() || only.split(',').contains(kind))
            kinds += kind;
    return kinds;
}

// A data table with no row for the servers asked for gets this one, so the
// test says why it did not run (an empty table is not allowed).
QTestData &NoRowHere()
{
    return QTest::newRow("not on this server") << QByteArray();
}

#define SKIP_WHEN_NO_SERVER(kind)                                                                                   \
    if ((kind).isEmpty())                                                                                           \
        QSKIP("no case of this test on the servers asked for")

// How each server shows the bot's user@host with ident off: InspIRCd adds no
// "~" without its ident module, ngircd resolves 127.0.0.1 through /etc/hosts.
QByteArray BotUserHost(const QByteArray &kind)
{
    if (kind == "ngircd")
        return "~Tervalon@localhost";
    if (kind == "inspircd")
        return "Tervalon@127.0.0.1";
    return "~Tervalon@127.0.0.1";
}

QByteArray Mask(const QByteArray &kind, const QByteArray &nick)
{
    return ":" + nick + "!" + BotUserHost(kind);
}

// Nick, user and host of the bot as the server's WHOIS line 311 gives them.
QByteArrayList WhoisUser(const QByteArray &kind, const QByteArray &nick)
{
    return QByteArrayList{nick} + BotUserHost(kind).split('@');
}

// What the watcher sees when the bot joins: the ircu model sends the channel
// as a plain parameter, the others as a trailing one.
QByteArray JoinLine(const QByteArray &kind, const QByteArray &nick)
{
    return Mask(kind, nick) + (kind == "ircu" ? " JOIN " : " JOIN :") + Channel;
}

std::unique_ptr<TestIrcd> Start(const QByteArray &kind, const TestIrcd::Options &options = {})
{
    std::unique_ptr<TestIrcd> server = TestIrcd::make(kind, options);
    if (server && !server->start()) {
        qWarning() << kind << "did not start:" << server->errorString();
        return nullptr;
    }
    return server;
}

// Collects the bot's lines until count have come, enough() says so, or one
// does not come within lineMs; in arrival order, with the milliseconds since
// clock started.
QByteArrayList Collect(IrcTestClient &watcher, const QByteArray &nick, qsizetype count, int lineMs,
                       const QElapsedTimer &clock, QList<qint64> *arrived = nullptr,
                       const std::function<bool(qsizetype got)> &enough = {})
{
    QByteArrayList got;
    while (got.size() < count && !(enough && enough(got.size()))) {
        const QByteArray line = watcher.waitForLine(IrcTestClient::from(nick), lineMs);
        if (line.isEmpty())
            break;
        got += line;
        if (arrived)
            *arrived += clock.elapsed();
    }
    return got;
}

QByteArrayList InfoLines(const QByteArray &kind, const QByteArray &nick)
{
    QByteArrayList lines;
    for (const QByteArray &boxLine : InfoBox())
        lines += Mask(kind, nick) + " PRIVMSG " + Channel + " :" + boxLine;
    return lines;
}

} // namespace

class TestPolite : public QObject
{
    Q_OBJECT
private slots:
    void pacedReplies_data();
    void pacedReplies();
    void infoTenTimes_data();
    void infoTenTimes();
    void nickCut_data();
    void nickCut();
    void nickTakenThenRegained_data();
    void nickTakenThenRegained();
    void botMode_data();
    void botMode();
    void ipv6User_data();
    void ipv6User();
    void serverBan_data();
    void serverBan();
    void cannotJoin_data();
    void cannotJoin();
};

void TestPolite::pacedReplies_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bytes"); // of each line on the wire, LF included
    for (const QByteArray &kind : Kinds()) {
        QTest::addRow("%s, 30 lines of 60 bytes", kind.constData()) << kind << 30 << 60;
        QTest::addRow("%s, 10 lines of 400 bytes", kind.constData()) << kind << 10 << 400;
    }
}

// Answered whole and in order, the bot still there, and no line earlier than
// the pace model the bot chose for this server by its 004 version allows (it
// may be later: the login and JOIN spent some of the burst, and the server
// adds its own delay).
void TestPolite::pacedReplies()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, lines);
    QFETCH(int, bytes);
    std::unique_ptr<TestIrcd> server = Start(kind);
    QVERIFY(server);

    const QByteArray nick = "TvPace";
    const QByteArray head = "PRIVMSG " + Channel + " :";
    QByteArrayList replies;
    QByteArrayList wire;
    for (int i = 0; i < lines; ++i) {
        const QByteArray number = QByteArray::number(i).rightJustified(3, '0') + ' ';
        replies += number + QByteArray(bytes - int(head.size()) - 1 - 4, char('a' + i % 26));
        wire += head + replies.last() + "\r\n";
    }

    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(server->port(), "Watch"));
    QVERIFY(watcher.join(Channel));
    QVERIFY(!watcher.version().isEmpty());
    BotUnderTest bot("127.0.0.1", server->port(), nick);
    bot.session.setReplyLookup([&replies](const QByteArray &text) {
        return text == "!many" ? replies : QByteArrayList();
    });
    bot.pace(true);
    QCOMPARE(bot.enterSeenBy(watcher), JoinLine(kind, nick));

    const QList<qint64> earliest = EarliestDepartures(PaceModel::ForServer(watcher.version()), wire);
    QCOMPARE(earliest.size(), lines);

    QElapsedTimer clock;
    watcher.send("PRIVMSG " + Channel + " :!many");
    clock.start();
    QList<qint64> arrived;
    const QByteArrayList got = Collect(watcher, nick, lines, 30'000, clock, &arrived);
    if (got.size() < lines)
        qWarning() << "line" << got.size() << "did not come; bot connected:" << bot.session.isConnected()
                   << "queued:" << bot.session.queuedLines() << "errors:" << bot.errors();
    QByteArrayList expected;
    for (const QByteArray &reply : replies)
        expected += Mask(kind, nick) + " PRIVMSG " + Channel + " :" + reply;
    QCOMPARE(got, expected);

    QStringList spacing;
    for (int i = 0; i < lines; ++i) {
        spacing += QString::number(arrived[i] - (i ? arrived[i - 1] : 0));
        QVERIFY2(arrived[i] + 50 >= earliest[i], qPrintable(QStringLiteral("line %1 at %2 ms, model allows %3 ms")
                                                                 .arg(i).arg(arrived[i]).arg(earliest[i])));
    }
    qInfo("%s (%s), %d lines of %d bytes: arrived after %s ms (gaps); all in %lld ms", kind.constData(),
          watcher.version().constData(), lines, bytes, qPrintable(spacing.join(u' ')), arrived.last());
    QCOMPARE(watcher.whois(nick).split(' ').value(3), nick);
    QVERIFY(bot.session.isConnected());
    QCOMPARE(bot.session.droppedLines(), 0);
    QCOMPARE(bot.errors(), QStringList());
}

void TestPolite::infoTenTimes_data()
{
    QTest::addColumn<QByteArray>("kind");
    for (const QByteArray &kind : Kinds())
        QTest::newRow(kind.constData()) << kind;
}

// Ten "!info" in a row make 70 lines, more than the queue holds: the bot may
// drop some, but it stays connected, what it sends comes in order, and its
// count of dropped lines is exactly what did not come.
void TestPolite::infoTenTimes()
{
    QFETCH(QByteArray, kind);
    std::unique_ptr<TestIrcd> server = Start(kind);
    QVERIFY(server);
    const QByteArray nick = "TvInfo";
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(server->port(), "Watch"));
    QVERIFY(watcher.join(Channel));
    BotUnderTest bot("127.0.0.1", server->port(), nick);
    bot.pace(true);
    QCOMPARE(bot.enterSeenBy(watcher), JoinLine(kind, nick));

    constexpr int Asks = 10;
    const QByteArrayList answer = InfoLines(kind, nick);
    const qsizetype total = Asks * answer.size();
    for (int i = 0; i < Asks; ++i)
        watcher.send("PRIVMSG " + Channel + " :!info");
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrived;
    const QByteArrayList got = Collect(watcher, nick, total, 30'000, clock, &arrived, [&](qsizetype came) {
        // Every line either came or was dropped: nothing is left to come.
        return came + bot.session.droppedLines() >= total;
    });
    const qint64 dropped = bot.session.droppedLines();
    qInfo("%s: %lld of %lld lines came in %lld ms, %lld dropped", kind.constData(), qint64(got.size()),
          qint64(total), arrived.isEmpty() ? 0 : arrived.last(), dropped);
    QVERIFY(bot.session.isConnected());
    QCOMPARE(bot.errors(), QStringList());
    QCOMPARE(bot.session.queuedLines(), 0);
    QCOMPARE(got.size() + dropped, total);

    // In order: the lines that came are the 70 in their order with the
    // dropped ones left out. Dropping never reorders, so matching each line
    // to the next equal one of the 70 must not run past the tenth answer.
    qsizetype next = 0;
    for (qsizetype i = 0; i < got.size(); ++i) {
        while (next < total && answer.at(next % answer.size()) != got.at(i))
            ++next;
        QVERIFY2(next < total, qPrintable(QStringLiteral("line %1 out of order: %2").arg(i).arg(QString::fromLatin1(got.at(i)))));
        ++next;
    }
    // The first answer met an empty queue: it comes whole.
    QCOMPARE(got.mid(0, answer.size()), answer);
    if (dropped == 0) {
        QByteArrayList all;
        for (int i = 0; i < Asks; ++i)
            all += answer;
        QCOMPARE(got, all);
    }
}

void TestPolite::nickCut_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("nickLength"); // the server's limit where the test sets one; 0 keeps its own
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("registered");
    // ngircd set to 9 refuses a longer nick with 432 and the bot cuts it;
    // hybrid's NICKLEN is 9 and it cuts the nick itself; the ircu model's 12
    // takes the whole nick.
    if (Kinds().contains("ngircd"))
        QTest::newRow("ngircd refuses, the bot cuts to 9") << QByteArray("ngircd") << 9 << QByteArray("TervalonBot1")
                                                           << QByteArray("TervalonB");
    if (Kinds().contains("hybrid"))
        QTest::newRow("hybrid cuts to 9") << QByteArray("hybrid") << 0 << QByteArray("TervalonBot1")
                                          << QByteArray("TervalonB");
    if (Kinds().contains("ircu"))
        QTest::newRow("ircu keeps 12") << QByteArray("ircu") << 0 << QByteArray("TervalonBot1")
                                       << QByteArray("TervalonBot1");
    if (Kinds({"ngircd", "hybrid", "ircu"}).isEmpty())
        NoRowHere() << 0 << QByteArray() << QByteArray();
}

void TestPolite::nickCut()
{
    QFETCH(QByteArray, kind);
    SKIP_WHEN_NO_SERVER(kind);
    QFETCH(int, nickLength);
    QFETCH(QByteArray, nick);
    QFETCH(QByteArray, registered);
    TestIrcd::Options options;
    options.nickLength = nickLength;
    std::unique_ptr<TestIrcd> server = Start(kind, options);
    QVERIFY(server);
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(server->port(), "Watch"));
    QVERIFY(watcher.join(Channel));
    BotUnderTest bot("127.0.0.1", server->port(), nick);
    bot.session.setReplyLookup([](const QByteArray &text) {
        return text == "!hello" ? QByteArrayList{"hello from the bot"} : QByteArrayList();
    });
    bot.pace(true);
    QCOMPARE(bot.enterSeenBy(watcher), JoinLine(kind, registered));
    QCOMPARE(bot.session.nick(), registered);
    QCOMPARE(watcher.whois(registered).split(' ').mid(3, 3), WhoisUser(kind, registered));
    watcher.send("PRIVMSG " + Channel + " :!hello");
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(registered), 10'000),
             Mask(kind, registered) + " PRIVMSG " + Channel + " :hello from the bot");
    QVERIFY(bot.session.isConnected());
    QCOMPARE(bot.errors(), QStringList());
}

void TestPolite::nickTakenThenRegained_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("altNick"); // in the settings; empty: the bot derives one
    QTest::addColumn<QByteArray>("alternative"); // the nick it registers with while "TvHeld" is taken
    for (const QByteArray &kind : Kinds({"ngircd", "inspircd", "hybrid"})) {
        QTest::addRow("%s, alternative from the settings", kind.constData())
            << kind << QByteArray("TvAlt") << QByteArray("TvAlt");
        QTest::addRow("%s, derived", kind.constData()) << kind << QByteArray() << QByteArray("TvHeld_");
    }
    if (Kinds({"ngircd", "inspircd", "hybrid"}).isEmpty())
        NoRowHere() << QByteArray() << QByteArray();
}

void TestPolite::nickTakenThenRegained()
{
    QFETCH(QByteArray, kind);
    SKIP_WHEN_NO_SERVER(kind);
    QFETCH(QByteArray, altNick);
    QFETCH(QByteArray, alternative);
    std::unique_ptr<TestIrcd> server = Start(kind);
    QVERIFY(server);
    const QByteArray nick = "TvHeld";

    IrcTestClient holder;
    QVERIFY(holder.registerAs(server->port(), nick));
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(server->port(), "Watch"));
    QVERIFY(watcher.join(Channel));
    BotUnderTest bot("127.0.0.1", server->port(), nick);
    bot.settings.AltNick = altNick;
    bot.pace(true);
    bot.session.setNickRetryInterval(300);
    QCOMPARE(bot.enterSeenBy(watcher), JoinLine(kind, alternative));
    QCOMPARE(bot.session.nick(), alternative);
    QCOMPARE(watcher.whois(alternative).split(' ').mid(3, 3), WhoisUser(kind, alternative));

    // The holder leaves; within an interval or two the bot takes its nick back.
    holder.send("QUIT :bye");
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(alternative), 10'000),
             Mask(kind, alternative) + " NICK :" + nick);
    QTRY_COMPARE(bot.session.nick(), nick);
    QCOMPARE(watcher.whois(nick).split(' ').mid(3, 3), WhoisUser(kind, nick));
    QVERIFY(bot.session.isConnected());
    QCOMPARE(bot.errors(), QStringList());
}

void TestPolite::botMode_data()
{
    QTest::addColumn<QByteArray>("kind");
    // The server's WHOIS line saying so, SERVER for its name; empty where the
    // server offers no bot mode (the WHOIS then ends without one).
    QTest::addColumn<QByteArray>("shown");
    const QHash<QByteArray, QByteArray> shown{
        {"inspircd", ":SERVER 335 Watch TvBot :is a bot on TervalonTest"},
        {"hybrid", ":SERVER 335 Watch TvBot :is a Bot"},
    };
    for (const QByteArray &kind : Kinds())
        QTest::newRow(kind.constData()) << kind << shown.value(kind);
}

void TestPolite::botMode()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, shown);
    std::unique_ptr<TestIrcd> server = Start(kind);
    QVERIFY(server);
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(server->port(), "Watch"));
    QVERIFY(watcher.join(Channel));
    BotUnderTest bot("127.0.0.1", server->port(), "TvBot");
    bot.pace(true);
    // The bot sends its MODE before its JOIN: once the JOIN is seen, the mode is set.
    QCOMPARE(bot.enterSeenBy(watcher), JoinLine(kind, "TvBot"));
    watcher.send("WHOIS TvBot");
    const QByteArray line = watcher.waitForLine([](const QByteArray &line) {
        const QByteArrayList words = line.split(' ');
        return words.value(1) == "335" || words.value(1) == "318";
    });
    if (shown.isEmpty())
        QCOMPARE(line.split(' ').value(1), QByteArray("318"));
    else
        QCOMPARE(QByteArray(line).replace(server->name(), "SERVER"), shown);
    QCOMPARE(bot.errors(), QStringList());
}

void TestPolite::ipv6User_data()
{
    QTest::addColumn<QByteArray>("kind");
    for (const QByteArray &kind : Kinds({"ngircd", "inspircd", "hybrid"}))
        QTest::newRow(kind.constData()) << kind;
    if (Kinds({"ngircd", "inspircd", "hybrid"}).isEmpty())
        NoRowHere();
}

// The user's host holds colons ("0::1"): the bot still reads the text.
void TestPolite::ipv6User()
{
    QFETCH(QByteArray, kind);
    SKIP_WHEN_NO_SERVER(kind);
    if (!ServerProcess::HasIpv6Loopback())
        QSKIP("::1 cannot be bound on this machine");
    TestIrcd::Options options;
    options.ipv6 = true;
    std::unique_ptr<TestIrcd> server = Start(kind, options);
    QVERIFY(server);
    IrcTestClient sixer;
    QVERIFY(sixer.registerAs(QHostAddress::LocalHostIPv6, server->port(), "Sixer"));
    QCOMPARE(sixer.host(), QByteArray("0::1"));
    QVERIFY(sixer.join(Channel));
    BotUnderTest bot("127.0.0.1", server->port(), "TvSix");
    bot.session.setReplyLookup([](const QByteArray &text) {
        return text == "!hello" ? QByteArrayList{"hello from the bot"} : QByteArrayList();
    });
    bot.pace(true);
    QCOMPARE(bot.enterSeenBy(sixer), JoinLine(kind, "TvSix"));

    QElapsedTimer clock;
    clock.start();
    sixer.send("PRIVMSG " + Channel + " :!info");
    QCOMPARE(Collect(sixer, "TvSix", 7, 10'000, clock), InfoLines(kind, "TvSix"));
    sixer.send("PRIVMSG " + Channel + " :!hello");
    QCOMPARE(sixer.waitForLine(IrcTestClient::from("TvSix"), 10'000),
             Mask(kind, "TvSix") + " PRIVMSG " + Channel + " :hello from the bot");
    QCOMPARE(bot.errors(), QStringList());
}

void TestPolite::serverBan_data()
{
    QTest::addColumn<QByteArray>("kind");
    // What the bot reports, in order: the server's words.
    QTest::addColumn<QStringList>("reported");
    const QHash<QByteArray, QStringList> reported{
        {"inspircd",
         {QStringLiteral("You're banned!"),
          QStringLiteral("Closing link: (Tervalon@127.0.0.1) [K-lined: Banned by the Tervalon tests]")}},
        {"hybrid", {QStringLiteral("Closing Link: 127.0.0.1 (Connection rejected - banned from server)")}},
    };
    for (const QByteArray &kind : Kinds({"inspircd", "hybrid"}))
        QTest::newRow(kind.constData()) << kind << reported.value(kind);
    if (Kinds({"inspircd", "hybrid"}).isEmpty())
        NoRowHere() << QStringList();
}

void TestPolite::serverBan()
{
    QFETCH(QByteArray, kind);
    SKIP_WHEN_NO_SERVER(kind);
    QFETCH(QStringList, reported);
    TestIrcd::Options options;
    options.bannedMask = "*Tervalon@127.0.0.1"; // the bot's user, with or without "~"
    std::unique_ptr<TestIrcd> server = Start(kind, options);
    QVERIFY(server);
    BotUnderTest bot("127.0.0.1", server->port(), "TvBanned");
    bot.pace(true);
    // Reconnecting on, with a short first delay: a ban must still end it all.
    bot.reconnect(true);
    Session::Timeouts timeouts;
    timeouts.reconnect.firstMs = 200;
    bot.session.setTimeouts(timeouts);
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::offline(), 10'000);
    QTRY_VERIFY_WITH_TIMEOUT(bot.errors().size() >= reported.size(), 5'000);
    QCOMPARE(bot.errors(), reported);
    // Well past the first delay: no new attempt, no countdown.
    QVERIFY(NothingMore([&bot] { return bot.session.isWaitingToReconnect() || bot.view() != BotUnderTest::offline(); },
                        1'000));
}

void TestPolite::cannotJoin_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("mode"); // set on the channel before the bot comes
    QTest::addColumn<QString>("reported");
    const QHash<QByteArray, QStringList> texts{
        // banned, invite only
        {"ngircd",
         {QStringLiteral("#tervalon: Cannot join channel (+b) -- You are banned"),
          QStringLiteral("#tervalon: Cannot join channel (+i) -- Invited users only")}},
        {"inspircd",
         {QStringLiteral("#tervalon: Cannot join channel (you're banned)"),
          QStringLiteral("#tervalon: Cannot join channel (invite only)")}},
        {"hybrid",
         {QStringLiteral("#tervalon: Cannot join channel (+b)"), QStringLiteral("#tervalon: Cannot join channel (+i)")}},
    };
    for (const QByteArray &kind : Kinds({"ngircd", "inspircd", "hybrid"})) {
        QTest::addRow("%s, banned", kind.constData()) << kind << QByteArray("+b *!*Tervalon@*") << texts[kind][0];
        QTest::addRow("%s, invite only", kind.constData()) << kind << QByteArray("+i") << texts[kind][1];
    }
    if (Kinds({"ngircd", "inspircd", "hybrid"}).isEmpty())
        NoRowHere() << QByteArray() << QString();
}

// A failed JOIN is shown with the server's text, and the bot stays online.
void TestPolite::cannotJoin()
{
    QFETCH(QByteArray, kind);
    SKIP_WHEN_NO_SERVER(kind);
    QFETCH(QByteArray, mode);
    QFETCH(QString, reported);
    std::unique_ptr<TestIrcd> server = Start(kind);
    QVERIFY(server);
    IrcTestClient op;
    QVERIFY(op.registerAs(server->port(), "Op"));
    QVERIFY(op.join(Channel)); // the first in is the channel's operator
    op.send("MODE " + Channel + " " + mode);
    QVERIFY(!op.waitForLine(IrcTestClient::command("MODE")).isEmpty());
    BotUnderTest bot("127.0.0.1", server->port(), "TvBot");
    bot.pace(true);
    bot.session.OnlineButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(!bot.errors().isEmpty(), 10'000);
    QCOMPARE(bot.errors(), QStringList{reported});
    QCOMPARE(bot.view(), BotUnderTest::online());
    QVERIFY(bot.session.isConnected());
}

QTEST_GUILESS_MAIN(TestPolite)
#include "tst_polite.moc"
