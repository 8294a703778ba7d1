// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/SendQueue.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/PaceSchedule.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

// The bot's manners against a real ngircd: a taken or too long nickname, and
// long replies paced under the server's flood penalty. A second client holds
// nicks and watches the channel.
class TestPoliteNgircd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void nickTakenThenRegained_data();
    void nickTakenThenRegained();
    void nickTooLong();
    void pacedReplies_data();
    void pacedReplies();

private:
    // The bot online in its channel, the watcher there before it.
    bool enter(IrcTestClient &watcher, BotUnderTest &bot, const QByteArray &nick);

    std::unique_ptr<NgircdServer> m_server; // nicks up to 30
    std::unique_ptr<NgircdServer> m_short; // nicks up to 9
    int m_scene = 0;
};

namespace {

NgircdServer::Options Options(int nickLength)
{
    NgircdServer::Options options;
    options.ident = false; // no port 113 here: every user name gets its "~"
    options.nickLength = nickLength;
    return options;
}

QByteArray Mask(const QByteArray &nick, const IrcTestClient &watcher)
{
    return ":" + nick + "!~Tervalon@" + watcher.host();
}

} // namespace

void TestPoliteNgircd::initTestCase()
{
    m_server = std::make_unique<NgircdServer>(Options(30));
    m_short = std::make_unique<NgircdServer>(Options(9));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    QVERIFY2(m_short->start(), qPrintable(m_short->errorString()));
}

void TestPoliteNgircd::init()
{
    ++m_scene;
}

bool TestPoliteNgircd::enter(IrcTestClient &watcher, BotUnderTest &bot, const QByteArray &nick)
{
    if (!watcher.registerAs(bot.profile.Port, "Watch" + QByteArray::number(m_scene)) || !watcher.join(bot.profile.Channel))
        return false;
    return bot.enterSeenBy(watcher) == Mask(nick, watcher) + " JOIN :" + bot.profile.Channel;
}

void TestPoliteNgircd::nickTakenThenRegained_data()
{
    QTest::addColumn<QByteArray>("altNick");
    QTest::addColumn<QByteArray>("registeredAs"); // with the nick "TvHeld<scene>" taken

    QTest::newRow("alternative from the settings") << QByteArray("TvAlt") << QByteArray("TvAlt");
    QTest::newRow("derived") << QByteArray() << QByteArray("_");
}

void TestPoliteNgircd::nickTakenThenRegained()
{
    QFETCH(QByteArray, altNick);
    QFETCH(QByteArray, registeredAs);
    const QByteArray nick = "TvHeld" + QByteArray::number(m_scene);
    const QByteArray alternative = registeredAs == "_" ? nick + "_" : registeredAs + QByteArray::number(m_scene);

    IrcTestClient holder;
    QVERIFY(holder.registerAs(m_server->port(), nick));
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", m_server->port(), nick, "#tvnick" + QByteArray::number(m_scene));
    if (!altNick.isEmpty())
        bot.settings.AltNick = altNick + QByteArray::number(m_scene);
    bot.pace(true);
    bot.session.setNickRetryInterval(200);
    QVERIFY(enter(watcher, bot, alternative));
    QCOMPARE(bot.session.nick(), alternative);
    QCOMPARE(watcher.whois(alternative).split(' ').value(4), QByteArray("~Tervalon"));

    // The holder leaves; within an interval or two the bot takes its nick back.
    holder.send("QUIT :bye");
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(alternative), 5'000),
             Mask(alternative, watcher) + " NICK :" + nick);
    QTRY_COMPARE(bot.session.nick(), nick);
    QCOMPARE(watcher.whois(nick).split(' ').value(4), QByteArray("~Tervalon"));
    QCOMPARE(bot.errors(), QStringList());
}

// ngircd refuses a nick longer than its limit with 432: the bot cuts it to 9.
void TestPoliteNgircd::nickTooLong()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", m_short->port(), "TervalonBot" + QByteArray::number(m_scene % 10),
                     "#tvlong" + QByteArray::number(m_scene));
    QVERIFY(enter(watcher, bot, "TervalonB"));
    QCOMPARE(bot.session.nick(), QByteArray("TervalonB"));
    QCOMPARE(watcher.whois("TervalonB").split(' ').value(4), QByteArray("~Tervalon"));
    QCOMPARE(bot.errors(), QStringList());
}

void TestPoliteNgircd::pacedReplies_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bytes"); // of each line on the wire, LF included

    QTest::newRow("30 lines of 60 bytes") << 30 << 60;
    QTest::newRow("10 lines of 400 bytes") << 10 << 400;
}

// Answered whole and in order, the bot still there, and no line earlier than
// the pacing model allows (it may be later: the login and JOIN spent some of
// the burst, and the server adds its own delay).
void TestPoliteNgircd::pacedReplies()
{
    QFETCH(int, lines);
    QFETCH(int, bytes);

    const QByteArray nick = "TvPace" + QByteArray::number(m_scene);
    const QByteArray channel = "#tvpace" + QByteArray::number(m_scene);
    const QByteArray head = "PRIVMSG " + channel + " :";
    QByteArrayList replies;
    QByteArrayList wire;
    for (int i = 0; i < lines; ++i) {
        const QByteArray number = QByteArray::number(i).rightJustified(3, '0') + ' ';
        replies += number + QByteArray(bytes - int(head.size()) - 1 - 4, char('a' + i % 26));
        wire += head + replies.last() + "\r\n";
    }

    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", m_server->port(), nick, channel);
    bot.session.setReplyLookup([&replies](const QByteArray &text) {
        return text == "!many" ? replies : QByteArrayList();
    });
    bot.pace(true);
    QVERIFY(enter(watcher, bot, nick));

    // The earliest each line may leave by the model: a full burst at the command.
    const QList<qint64> earliest = EarliestDepartures(PaceModel::ForServer(watcher.version()), wire);
    QCOMPARE(earliest.size(), lines);

    QElapsedTimer clock;
    watcher.send("PRIVMSG " + channel + " :!many");
    clock.start();
    QByteArrayList got;
    QList<qint64> arrived;
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = watcher.waitForLine(IrcTestClient::from(nick), 30'000);
        if (line.isEmpty()) {
            qWarning() << "line" << i << "did not come; bot connected:" << bot.session.isConnected()
                       << "queued:" << bot.session.queuedLines() << "errors:" << bot.errors();
            break;
        }
        got += line;
        arrived += clock.elapsed();
    }
    QByteArrayList expected;
    for (const QByteArray &reply : replies)
        expected += Mask(nick, watcher) + " PRIVMSG " + channel + " :" + reply;
    QCOMPARE(got, expected);
    QStringList spacing;
    for (int i = 0; i < lines; ++i) {
        spacing += QString::number(arrived[i] - (i ? arrived[i - 1] : 0));
        QVERIFY2(arrived[i] + 50 >= earliest[i], qPrintable(QStringLiteral("line %1 at %2 ms, model allows %3 ms")
                                                                 .arg(i).arg(arrived[i]).arg(earliest[i])));
    }
    qInfo("ngircd, %d lines of %d bytes: arrived after %s ms (gaps); all in %lld ms", lines, bytes,
          qPrintable(spacing.join(u' ')), arrived.last());
    QCOMPARE(watcher.whois(nick).split(' ').value(3), nick);
    QVERIFY(bot.session.isConnected());
    QCOMPARE(bot.session.droppedLines(), 0);
    QCOMPARE(bot.errors(), QStringList());
}

QTEST_GUILESS_MAIN(TestPoliteNgircd)
#include "tst_polite_ngircd.moc"
