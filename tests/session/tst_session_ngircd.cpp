// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IRC.h"
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <memory>

// The bot against a real ngircd, watched by a second client in its channel.
// Every test runs twice: once against a server with a MOTD (greeting ends with
// 376), once against one without (422).
class TestSessionNgircd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void init();

    void registersAndJoins();
    void answersPings();
    void commands_data();
    void commands();
    void longReplyIsSplit();
    void offlineQuits();

private:
    NgircdServer &server();
    // Brings the watcher into the channel and the bot online; checks the bot's JOIN.
    void enter(IrcTestClient &watcher, BotUnderTest &bot);
    // How the server relays the bot's lines: ":nick!~Tervalon@host".
    QByteArray botMask(const IrcTestClient &watcher, const BotUnderTest &bot) const;
    // The server's WHOIS line about the bot: nick, user name and real name as it took them.
    QByteArray botWhois(const IrcTestClient &watcher, const BotUnderTest &bot);

    std::unique_ptr<NgircdServer> m_withMotd;
    std::unique_ptr<NgircdServer> m_withoutMotd;
    int m_scene = 0;
    QByteArrayList m_asked; // texts the reply lookup was asked about
};

namespace {

// The server's pings come after 5 s of silence; a missing PONG costs the connection 5 s later.
// ngircd's flood penalty is off: the scenes here would wait on it (110 s instead
// of 27 s), and flooding is not what they test.
NgircdServer::Options Options(bool motd)
{
    NgircdServer::Options options;
    options.penalty = false;
    options.motd = motd;
    options.pingTimeout = NgircdServer::MinPingTimeout;
    options.pongTimeout = NgircdServer::MinPingTimeout;
    return options;
}

QByteArray LongText()
{
    QByteArray text;
    for (int i = 0; text.size() < 1500; ++i)
        text += QByteArray::number(i).rightJustified(4, '0') + '-';
    return text.left(1500);
}

} // namespace

void TestSessionNgircd::initTestCase_data()
{
    QTest::addColumn<bool>("motd");
    QTest::newRow("MOTD, greeting ends with 376") << true;
    QTest::newRow("no MOTD, greeting ends with 422") << false;
}

void TestSessionNgircd::initTestCase()
{
    m_withMotd = std::make_unique<NgircdServer>(Options(true));
    m_withoutMotd = std::make_unique<NgircdServer>(Options(false));
    QVERIFY2(m_withMotd->start(), qPrintable(m_withMotd->errorString()));
    QVERIFY2(m_withoutMotd->start(), qPrintable(m_withoutMotd->errorString()));
}

void TestSessionNgircd::cleanupTestCase()
{
    m_withMotd.reset();
    m_withoutMotd.reset();
}

void TestSessionNgircd::init()
{
    ++m_scene; // every test its own nicks and channel
    m_asked.clear();
}

NgircdServer &TestSessionNgircd::server()
{
    QFETCH_GLOBAL(bool, motd);
    return motd ? *m_withMotd : *m_withoutMotd;
}

QByteArray TestSessionNgircd::botMask(const IrcTestClient &watcher, const BotUnderTest &bot) const
{
    // Port 113 answers nobody here, so the server marks the user name with "~".
    return ":" + bot.profile.Nick + "!~Tervalon@" + watcher.host();
}

QByteArray TestSessionNgircd::botWhois(const IrcTestClient &watcher, const BotUnderTest &bot)
{
    return ":" + server().name() + " 311 " + watcher.nick() + " " + bot.profile.Nick + " ~Tervalon " + watcher.host() +
           " * :" + Product::Banner;
}

void TestSessionNgircd::enter(IrcTestClient &watcher, BotUnderTest &bot)
{
    QVERIFY(watcher.registerAs(server().port(), "Watcher" + QByteArray::number(m_scene)));
    QVERIFY(watcher.join(bot.profile.Channel));
    QVERIFY(!watcher.host().isEmpty());

    bot.session.setReplyLookup([this](const QByteArray &text) -> QByteArrayList {
        m_asked += text;
        if (text.toLower() == "!info")
            return {"stored info"};
        if (text.toLower() == "!rules")
            return {"rule one", ""};
        if (text == "!long")
            return {LongText()};
        if (text == "!marker")
            return {"marker"};
        return {};
    });
    bot.session.OnlineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::online(), 10'000);
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(bot.profile.Nick)),
             botMask(watcher, bot) + " JOIN :" + bot.profile.Channel);
    QVERIFY(!bot.session.identServer()->isListening());
}

void TestSessionNgircd::registersAndJoins()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", server().port(), "TvBot" + QByteArray::number(m_scene),
                     "#tv" + QByteArray::number(m_scene));
    QVERIFY(watcher.registerAs(server().port(), "Watcher" + QByteArray::number(m_scene)));
    QVERIFY(watcher.join(bot.profile.Channel));

    bot.session.OnlineButtonClick();
    QCOMPARE(bot.view(), BotUnderTest::connecting());
    QTRY_COMPARE_WITH_TIMEOUT(bot.view(), BotUnderTest::online(), 10'000);
    // Status, then nothing else: the view changed twice, straight to online.
    QCOMPARE(bot.events, (QStringList{QStringLiteral("view: Status: Offline, Online disabled, Offline enabled"),
                                      QStringLiteral("view: Status: Online, Online disabled, Offline enabled")}));
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(bot.profile.Nick)),
             botMask(watcher, bot) + " JOIN :" + bot.profile.Channel);
    QVERIFY(!bot.session.identServer()->isListening());

    // NICK and USER as the server took them: nick, user name and real name.
    QCOMPARE(watcher.whois(bot.profile.Nick), botWhois(watcher, bot));
}

void TestSessionNgircd::answersPings()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", server().port(), "TvBot" + QByteArray::number(m_scene),
                     "#tv" + QByteArray::number(m_scene));
    enter(watcher, bot);
    if (QTest::currentTestFailed())
        return;

    // From here on the bot only speaks to answer the server's pings ("PING :name").
    QSignalSpy written(bot.session.ircClient(), &QIODevice::bytesWritten);
    QSignalSpy disconnected(bot.session.ircClient(), &QAbstractSocket::disconnected);
    const qint64 pong = QByteArray("PONG " + server().name() + "\r\n").size();
    const auto sent = [&] {
        qint64 bytes = 0;
        for (const QList<QVariant> &event : written)
            bytes += event.at(0).toLongLong();
        return bytes;
    };
    // Two pings answered: the second comes only if the server kept the bot past the first one's pong timeout.
    QTRY_COMPARE_WITH_TIMEOUT(sent(), 2 * pong, 20'000);
    QCOMPARE(disconnected.size(), 0);
    QVERIFY(bot.session.isConnected());
    QCOMPARE(watcher.whois(bot.profile.Nick), botWhois(watcher, bot));
    QCOMPARE(bot.view(), BotUnderTest::online());
}

void TestSessionNgircd::commands_data()
{
    QTest::addColumn<bool>("toChannel"); // or privately to the bot
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("replies");

    const QByteArrayList box = InfoBox();
    QTest::newRow("!info in the channel") << true << QByteArray("!info") << box + QByteArrayList{"stored info"};
    QTest::newRow("!info in private") << false << QByteArray("!info") << box + QByteArrayList{"stored info"};
    QTest::newRow("!INFO reaches only the stored replies") << true << QByteArray("!INFO")
                                                           << QByteArrayList{"stored info"};
    // The empty stored line goes out as one space, which ngircd trims when it relays.
    QTest::newRow("stored reply in private") << false << QByteArray("!RULES") << QByteArrayList{"rule one", ""};
    QTest::newRow("unknown command") << true << QByteArray("!nothing") << QByteArrayList{};
}

void TestSessionNgircd::commands()
{
    QFETCH(bool, toChannel);
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, replies);

    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", server().port(), "TvBot" + QByteArray::number(m_scene),
                     "#tv" + QByteArray::number(m_scene));
    enter(watcher, bot);
    if (QTest::currentTestFailed())
        return;

    watcher.send("PRIVMSG " + (toChannel ? bot.profile.Channel : bot.profile.Nick) + " :" + text);
    // A marker after it shows that nothing else came in between or before.
    watcher.send("PRIVMSG " + bot.profile.Channel + " :!marker");
    // Said privately, answered privately: by NOTICE to the sender, nothing in the channel.
    QByteArrayList expected;
    for (const QByteArray &reply : replies)
        expected += botMask(watcher, bot) + (toChannel ? " PRIVMSG " + bot.profile.Channel : " NOTICE " + watcher.nick())
                    + " :" + reply;
    expected += botMask(watcher, bot) + " PRIVMSG " + bot.profile.Channel + " :marker";
    QCOMPARE(watcher.waitForLines(IrcTestClient::from(bot.profile.Nick), int(expected.size())), expected);
    QCOMPARE(m_asked, (QByteArrayList{text, "!marker"}));
    QVERIFY(bot.session.isConnected());
}

void TestSessionNgircd::longReplyIsSplit()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", server().port(), "TvBot" + QByteArray::number(m_scene),
                     "#tv" + QByteArray::number(m_scene));
    enter(watcher, bot);
    if (QTest::currentTestFailed())
        return;

    const QByteArray text = LongText();
    const int piece = IRC::MaxPrivMsgText(bot.profile.Channel);
    QVERIFY(piece < 400);
    QByteArrayList expected;
    for (qsizetype at = 0; at < text.size(); at += piece)
        expected += botMask(watcher, bot) + " PRIVMSG " + bot.profile.Channel + " :" + text.mid(at, piece);
    QVERIFY(expected.size() > 3);

    QSignalSpy disconnected(bot.session.ircClient(), &QAbstractSocket::disconnected);
    watcher.send("PRIVMSG " + bot.profile.Channel + " :!long");
    const QByteArrayList got = watcher.waitForLines(IrcTestClient::from(bot.profile.Nick), int(expected.size()));
    QCOMPARE(got, expected);
    for (const QByteArray &line : got)
        QVERIFY(line.size() + 2 <= 512); // as relayed, with its CR LF: no "[CUT]"

    // Still there: ngircd drops a client whose line passes 512 bytes.
    QCOMPARE(watcher.whois(bot.profile.Nick), botWhois(watcher, bot));
    QCOMPARE(disconnected.size(), 0);
    QVERIFY(bot.session.isConnected());
}

void TestSessionNgircd::offlineQuits()
{
    IrcTestClient watcher;
    BotUnderTest bot("127.0.0.1", server().port(), "TvBot" + QByteArray::number(m_scene),
                     "#tv" + QByteArray::number(m_scene));
    enter(watcher, bot);
    if (QTest::currentTestFailed())
        return;

    bot.session.OfflineButtonClick();
    // ngircd relays a client's own quit message in double quotes.
    QCOMPARE(watcher.waitForLine(IrcTestClient::from(bot.profile.Nick)),
             botMask(watcher, bot) + " QUIT :\"\x02\x03" "8,1 " + Product::Banner + '"');
    QTRY_COMPARE(bot.view(), BotUnderTest::offline());
    QVERIFY(!bot.session.identServer()->isListening());
    QCOMPARE(watcher.whois(bot.profile.Nick), QByteArray());
    QCoreApplication::processEvents();
    QCOMPARE(bot.errors(), QStringList());
}

QTEST_GUILESS_MAIN(TestSessionNgircd)
#include "tst_session_ngircd.moc"
