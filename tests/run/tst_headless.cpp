// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/InfoBox.h"
#include "common/Product.h"
#include "tests/support/HeadlessProcess.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestIrcd.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The real program without a window, as a service runs it: against ngircd it
// joins, answers, and leaves with QUIT on SIGTERM; a ban ends it with status
// 1 and the server's reason; two bots that want the same ident port both get
// into their channel, and the one that had to go without ident says so.
class TestHeadless : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void joinsAnswersAndQuits_data();
    void joinsAnswersAndQuits();
    void banEndsWithStatus1();
    void unknownProfileEndsWithStatus2();
    void stopWhileConnectingEndsAtOnce();
    void commandOptionsWrittenByHand();
    void twoBotsOnOneIdentPort_data();
    void twoBotsOnOneIdentPort();

private:
    std::unique_ptr<NgircdServer> m_ngircd;
};

namespace {
const QByteArray Channel = "#service";
const QByteArray QuitText = "\x02\x03" "8,1 " + QByteArray(Product::Banner);

// What follows the prefix of a line, for lines whose user and host the test does not set.
QByteArray AfterPrefix(const QByteArray &line)
{
    return line.mid(line.indexOf(' ') + 1);
}

// A loopback port whose accept queue is full: the kernel drops every further
// SYN, so a connection to it stays under way for as long as a test needs.
class FullBacklog
{
public:
    FullBacklog()
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Never accepted: this one fills the queue of length one.
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), size) != 0)
            m_port = 0;
    }
    ~FullBacklog()
    {
        for (const int fd : {m_filler, m_listener})
            if (fd >= 0)
                ::close(fd);
    }
    FullBacklog(const FullBacklog &) = delete;
    FullBacklog &operator=(const FullBacklog &) = delete;
    // 0 when the port could not be set up.
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};
} // namespace

void TestHeadless::initTestCase()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    NgircdServer::Options options;
    options.ident = false;
    options.penalty = false;
    m_ngircd = std::make_unique<NgircdServer>(options);
    QVERIFY2(m_ngircd->start(), qPrintable(m_ngircd->errorString()));
}

void TestHeadless::joinsAnswersAndQuits_data()
{
    QTest::addColumn<bool>("journal");
    QTest::newRow("terminal: time stamps") << false;
    QTest::newRow("journal: priorities") << true;
}

void TestHeadless::joinsAnswersAndQuits()
{
    QFETCH(bool, journal);
    const QByteArray nick = journal ? "TvJournal" : "TvHead";
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(m_ngircd->port(), "Watch" + nick));
    QVERIFY(watcher.join(Channel));

    HeadlessProcess bot;
    // Unpaced, so the info box comes at once.
    QVERIFY(bot.addProfile(Record("home", "127.0.0.1", m_ngircd->port(), nick, Channel), "home",
                           "[Connection]\nPaceOutput=false\n", "C!rules\r\nMBe nice\r\n"));
    // Display variables that lead nowhere: a program that reached for a
    // display (a QApplication) would end here instead of running.
    QProcessEnvironment env = HeadlessProcess::cleanEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("nowhere-9999"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (journal) {
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("8:12345"));
        bot.expectStamps(HeadlessProcess::Stamps::Priority);
    }
    QVERIFY(bot.start("home", {QStringLiteral("--ident-port"), QStringLiteral("0")}, env));
    const QByteArray join = watcher.waitForLine(IrcTestClient::from(nick), 15'000);
    QCOMPARE(AfterPrefix(join), "JOIN :" + Channel);

    watcher.send("PRIVMSG " + Channel + " :!info");
    QByteArrayList expected;
    for (const QByteArray &line : InfoBox())
        expected += "PRIVMSG " + Channel + " :" + line;
    QByteArrayList answer = watcher.waitForLines(IrcTestClient::from(nick), int(expected.size()), 15'000);
    for (QByteArray &line : answer)
        line = AfterPrefix(line);
    QCOMPARE(answer, expected);
    watcher.send("PRIVMSG " + Channel + " :!rules");
    QCOMPARE(AfterPrefix(watcher.waitForLine(IrcTestClient::from(nick), 15'000)), "PRIVMSG " + Channel + " :Be nice");

    const QString asker = QStringLiteral("Watch%1!~tester@%2").arg(QString::fromLatin1(nick), QString::fromLatin1(watcher.host()));
    const QString answered = QStringLiteral("Answered !rules for %1 in %2").arg(asker, QString::fromLatin1(Channel));
    const QString i = journal ? QStringLiteral("<6>") : QString();
    QVERIFY2(bot.waitForLine(i + answered), qPrintable(bot.lines().join(u'\n')));
    const QString port = QString::number(m_ngircd->port());
    QCOMPARE(bot.lines(), (QStringList{
                              i + QStringLiteral("Profile: home"),
                              i + QStringLiteral("Connecting to 127.0.0.1 port ") + port,
                              i + QStringLiteral("Connected to 127.0.0.1 port ") + port,
                              i + QStringLiteral("Capabilities granted: multi-prefix"),
                              i + QStringLiteral("Registered as ") + QString::fromLatin1(nick),
                              i + QStringLiteral("Status: Online"),
                              i + QStringLiteral("Joined #service"),
                              i + QStringLiteral("Answered !info for %1 in #service").arg(asker),
                              i + answered,
                          }));

    // systemctl stop: QUIT with Offline's text, seen by the channel, then status 0.
    bot.terminate();
    QCOMPARE(AfterPrefix(watcher.waitForLine(IrcTestClient::from(nick), 5'000)), "QUIT :\"" + QuitText + '"');
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
    // The status and the close of the connection come in either order: the
    // socket may close before Offline has set the status, or after.
    QStringList end = bot.lines().mid(9);
    if (end.size() == 4)
        std::stable_partition(end.begin() + 2, end.end(),
                              [](const QString &line) { return !line.endsWith(QLatin1String("Status: Offline")); });
    QCOMPARE(end, (QStringList{i + QStringLiteral("Stopping on SIGTERM"),
                               i + QStringLiteral("Going offline: QUIT sent"),
                               i + QStringLiteral("Connection closed: the bot quit"),
                               i + QStringLiteral("Status: Offline")}));

    // The same events in the profile's log file, as the window writes it.
    QFile log(bot.dataDir() + QStringLiteral("/PROFILES/home.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QStringList logged;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.isEmpty())
            logged += QString::fromLatin1(line).section(u' ', 1); // without the time
    QCOMPARE(logged.first(), QStringLiteral("info connecting: Connecting to 127.0.0.1 port ") + port);
    QVERIFY2(logged.contains(QStringLiteral("info answered: ") + answered), qPrintable(logged.join(u'\n')));
    QCOMPARE(logged.last(), QStringLiteral("info closed: Connection closed: the bot quit"));
}

// A K-line: the server's reason on standard error, and status 1, so that
// systemd does not start the bot again (RestartPreventExitStatus=1).
void TestHeadless::banEndsWithStatus1()
{
    TestIrcd::Options options;
    options.bannedMask = "*@127.0.0.1";
    std::unique_ptr<TestIrcd> inspircd = TestIrcd::make("inspircd", options);
    QVERIFY2(inspircd->start(), qPrintable(inspircd->errorString()));
    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("banned", "127.0.0.1", inspircd->port(), "TvBanned", Channel), "banned"));
    QVERIFY(bot.start("banned", {QStringLiteral("--ident-port"), QStringLiteral("0")}));
    QVERIFY2(bot.waitForExit(15'000), qPrintable(bot.lines().join(u'\n')));
    QCOMPARE(bot.exitCode(), 1);
    const QStringList lines = bot.lines();
    QVERIFY2(lines.contains(QStringLiteral("Not reconnecting: You're banned!")), qPrintable(lines.join(u'\n')));
    // InspIRCd names the client by its UID in its ERROR line.
    const QString reason = QStringLiteral("[K-lined: Banned by the Tervalon tests]");
    const auto refusal = std::find_if(lines.begin(), lines.end(), [&](const QString &line) {
        return line.startsWith(QLatin1String("Closing link: (")) && line.endsWith(QLatin1String("@127.0.0.1) ") + reason);
    });
    QVERIFY2(refusal != lines.end(), qPrintable(lines.join(u'\n')));
    QVERIFY(!lines.contains(QStringLiteral("Stopped: no further attempt follows")));
}

void TestHeadless::unknownProfileEndsWithStatus2()
{
    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("known", "127.0.0.1", m_ngircd->port(), "TvKnown", Channel), "known"));
    QVERIFY(bot.start("unknown"));
    QVERIFY(bot.waitForExit(10'000));
    QCOMPARE(bot.exitCode(), 2);
    // The name asked for and the folder looked in, so a service's user sees the mismatch.
    QCOMPARE(bot.lines(), QStringList{QStringLiteral("Profile not found: \"unknown\" is not in %1/PROFILES")
                                          .arg(bot.dataDir())});
}

// The options file written by hand beside a command file of old: the old
// command answers byte for byte ("$5" and "$nick" as they stand), the one
// given placeholders fills them, one kept for operators is refused with its
// reason on standard error, and an option line the file cannot hold is
// named there, the rest of the file kept.
void TestHeadless::commandOptionsWrittenByHand()
{
    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("opts", "127.0.0.1", m_ngircd->port(), "TvOpts", Channel), "opts",
                           "[Connection]\nPaceOutput=false\n",
                           "C!price\r\nM$5 a month, $nick\r\nC!hello\r\nMHello $nick, $1!\r\nC!ops\r\nMops\r\n"));
    QVERIFY(WriteBytes(bot.dataDir() + QStringLiteral("/PROFILES/opts.opt"),
                       "command=!hello\nplaceholders=on\ncommand=!ops\nwho=operators\nevery=5\n"));
    QVERIFY(bot.start("opts", {QStringLiteral("--ident-port"), QStringLiteral("0")}));
    IrcTestClient watcher; // in after the bot: no operator
    QVERIFY(bot.waitForLine(QStringLiteral("Joined ") + QString::fromLatin1(Channel), 15'000));
    QVERIFY(watcher.registerAs(m_ngircd->port(), "WatchOpts"));
    QVERIFY(watcher.join(Channel));

    watcher.send("PRIVMSG " + Channel + " :!price please");
    QCOMPARE(AfterPrefix(watcher.waitForLine(IrcTestClient::from("TvOpts"), 15'000)),
             "PRIVMSG " + Channel + " :$5 a month, $nick");
    watcher.send("PRIVMSG " + Channel + " :!ops");
    watcher.send("PRIVMSG " + Channel + " :!hello world");
    QCOMPARE(AfterPrefix(watcher.waitForLine(IrcTestClient::from("TvOpts"), 15'000)),
             "PRIVMSG " + Channel + " :Hello WatchOpts, world!");
    const QString asker = QStringLiteral("WatchOpts!~tester@%1").arg(QString::fromLatin1(watcher.host()));
    const QStringList lines = bot.lines();
    QVERIFY2(lines.contains(QStringLiteral("Not answering !ops for %1: only operators of %2 may ask")
                                .arg(asker, QString::fromLatin1(Channel))),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains(QStringLiteral("opts.opt: line 5: \"every=5\" is not an option of its kind, left at its default")),
             qPrintable(lines.join(u'\n')));
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
}

// A connection not yet made owes no QUIT: SIGTERM ends the program without
// the few seconds it gives an open connection to close.
void TestHeadless::stopWhileConnectingEndsAtOnce()
{
    FullBacklog server;
    QVERIFY(server.port() != 0);
    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record("slow", "127.0.0.1", server.port(), "TvSlow", Channel), "slow"));
    QVERIFY(bot.start("slow", {QStringLiteral("--ident-port"), QStringLiteral("0")}));
    const QString connecting = QStringLiteral("Connecting to 127.0.0.1 port %1").arg(server.port());
    QVERIFY2(bot.waitForLine(connecting), qPrintable(bot.lines().join(u'\n')));
    bot.terminate();
    // Well inside the 5 s an open connection is given.
    QVERIFY2(bot.waitForExit(2'000), qPrintable(bot.lines().join(u'\n')));
    QCOMPARE(bot.exitCode(), 0);
    const QStringList lines = bot.lines();
    QVERIFY2(lines.contains(QStringLiteral("Stopping on SIGTERM")), qPrintable(lines.join(u'\n')));
    QVERIFY2(!lines.contains(QStringLiteral("Connected to 127.0.0.1 port %1").arg(server.port())),
             qPrintable(lines.join(u'\n')));
}

void TestHeadless::twoBotsOnOneIdentPort_data()
{
    QTest::addColumn<bool>("freed"); // the port comes free while they wait
    QTest::newRow("freed while waiting") << true;
    QTest::newRow("held all along") << false;
}

// Both bots want the same ident port, which a third party holds at first,
// as another bot registering would. They wait for it, then both get into the
// channel: through the port once it comes free, or without ident once the
// wait is over, which each says.
void TestHeadless::twoBotsOnOneIdentPort()
{
    QFETCH(bool, freed);
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    const QString identPort = QString::number(holder.serverPort());
    const QString wait = freed ? QStringLiteral("30") : QStringLiteral("2");
    IrcTestClient watcher;
    QVERIFY(watcher.registerAs(m_ngircd->port(), freed ? "WatchFreed" : "WatchHeld"));
    QVERIFY(watcher.join(Channel));

    const QByteArrayList nicks = freed ? QByteArrayList{"TvFreedA", "TvFreedB"} : QByteArrayList{"TvHeldA", "TvHeldB"};
    std::unique_ptr<HeadlessProcess> bots[2];
    for (int b = 0; b < 2; ++b) {
        bots[b] = std::make_unique<HeadlessProcess>();
        QVERIFY(bots[b]->addProfile(Record("bot", "127.0.0.1", m_ngircd->port(), nicks[b], Channel), "bot"));
    }
    for (auto &bot : bots)
        QVERIFY(bot->start("bot", {QStringLiteral("--ident-port"), identPort, QStringLiteral("--ident-wait"), wait}));
    const QString taken = QStringLiteral("Ident server on port %1: The bound address is already in use: trying again "
                                         "every second for up to %2 s").arg(identPort, wait);
    for (auto &bot : bots)
        QVERIFY2(bot->waitForLine(taken), qPrintable(bot->lines().join(u'\n')));
    if (freed)
        holder.close();

    QByteArrayList joins = watcher.waitForLines(IrcTestClient::command("JOIN"), 2, 20'000);
    QCOMPARE(joins.size(), 2);
    QByteArrayList joined;
    for (const QByteArray &line : joins)
        joined += line.mid(1, line.indexOf('!') - 1);
    std::sort(joined.begin(), joined.end());
    QCOMPARE(joined, nicks);
    const QString without = QStringLiteral("The ident port %1 stayed taken: connecting without ident (the server "
                                           "shows the user name with a \"~\")").arg(identPort);
    for (auto &bot : bots) {
        QVERIFY(bot->waitForLine(QStringLiteral("Joined #service")));
        QCOMPARE(bot->lines().contains(without), !freed);
        bot->terminate();
    }
    for (auto &bot : bots) {
        QVERIFY(bot->waitForExit(HeadlessProcess::StopWaitMs));
        QCOMPARE(bot->exitCode(), 0);
    }
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
