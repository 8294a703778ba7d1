// SPDX-License-Identifier: GPL-3.0-or-later
// The owners' commands over IRC, as the programs take them (ProfileBot, the
// stores on real files in a temporary folder), on real servers: InspIRCd 3
// with account-tag, extended-join and account-notify, linked to Anope, where
// an owner logged in to the services changes the bot from IRC and nobody
// else can; and ngircd, which tells no accounts, where every owner command
// is refused with the reason.
#include "run/ProfileBot.h"
#include "storage/CommandFile.h"
#include "storage/ConnectionSettings.h"
#include "storage/ProfileFolder.h"
#include "tests/support/BotUnderTest.h"
#include "tests/support/HeadlessProcess.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ProfileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ServicesNetwork.h"
#include "tests/support/TestCa.h"

#include <QDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QByteArray Owner = "Hanna";
const QByteArray OwnerPassword = "hanna-pass1";
const QByteArray Other = "Otto";
const QByteArray OtherPassword = "otto-pass1";
const QByteArray BotNick = "TvOwn";
const QByteArray Channel = "#owners";
const QByteArray Name = "owned";
const QString MaoFile = u"owned.mao"_s;
const QString OptFile = u"owned.opt"_s;
const QString IniFile = u"owned.ini"_s;
const QString TmpFile = u"owned.tmp"_s;

// A profile of that name on the server, its settings with the owners.
// guard: the channels' flood guard at its defaults (12 commands a minute), else off.
void MakeProfile(ProfileBot &bot, quint16 port, const QByteArrayList &owners, bool guard = false)
{
    TProfile &profile = bot.profile();
    profile.Name = Name;
    profile.Server = "127.0.0.1";
    profile.Port = port;
    profile.Nick = BotNick;
    profile.Channel = Channel;
    ConnectionSettings settings;
    settings.PaceOutput = false;
    settings.Reconnect = false;
    if (!guard) {
        settings.Guard.floodCommands = 0; // the test asks faster than anyone
        settings.Guard.repeatSeconds = 0;
    }
    settings.Owners = owners;
    SaveConnectionSettings(Name, settings);
    bot.takeSettings();
    Session::Timeouts timeouts = ScaledTimeouts(TimeoutsFor::RealServer);
    // The servers' flood penalties hold the bot's lines back a second or
    // more as the owner's answers pile up: no reason to think the link dead.
    timeouts.link = {15'000, 15'000, 15'000};
    bot.session().setTimeouts(timeouts);
}

IrcTestClient::Match NoticeTo(const QByteArray &nick)
{
    return [nick](const QByteArray &line) {
        return IrcTestClient::from(BotNick)(line) && line.contains(" NOTICE " + nick + " :");
    };
}

QByteArray TextOf(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(" :");
    return colon < 0 ? QByteArray() : line.sliced(colon + 2);
}
} // namespace

class TestOwners : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ownerChangesTheBot();
    void badInputWritesNothing();
    void othersAreRefused();
    void noAccountsNoOwners();
    void headlessTakesThem();

private:
    // Sends text to the bot privately and gives the texts of the count
    // NOTICEs that come back (fewer when they do not come in time).
    static QByteArrayList ask(IrcTestClient &client, const QByteArray &text, int count = 1, QByteArray nick = {});
    // Sends text and waits for the bot's line that ends so, then for its NOTICE.
    static QByteArray askAndSee(IrcTestClient &client, const QByteArray &text, const QByteArray &ending);
    // Sends text (when any), then a CTCP PING: true when the PING's answer
    // is the first line the client gets from the bot, so nothing answered
    // the text, nor anything the server relayed before the PING.
    static bool unanswered(IrcTestClient &client, const QByteArray &text, QByteArray nick = {});
    bool online(ProfileBot &bot, IrcTestClient &watcher);
    static QByteArray file(const QString &name) { return ReadBytes(ProfilePath(name)); }

    TestCa m_ca{u"Tervalon owners CA"_s};
    std::unique_ptr<ServicesNetwork> m_network;
    std::unique_ptr<ScratchDir> m_dir;
    QStringList m_events;
};

void TestOwners::initTestCase()
{
    QVERIFY2(m_ca.create(), qPrintable(m_ca.errorString()));
    QVERIFY2(m_ca.issue(u"loopback"_s, {u"IP:127.0.0.1"_s}), qPrintable(m_ca.errorString()));
    m_network = std::make_unique<ServicesNetwork>(m_ca.certFile(u"loopback"_s), m_ca.keyFile(u"loopback"_s), true);
    QVERIFY2(m_network->start(), qPrintable(m_network->errorString()));
    QVERIFY2(m_network->registerAccount(Owner, OwnerPassword), qPrintable(m_network->errorString()));
    QVERIFY2(m_network->registerAccount(Other, OtherPassword), qPrintable(m_network->errorString()));
}

QByteArrayList TestOwners::ask(IrcTestClient &client, const QByteArray &text, int count, QByteArray nick)
{
    client.send("PRIVMSG " + BotNick + " :" + text);
    QByteArrayList texts;
    for (const QByteArray &line : client.waitForLines(NoticeTo(nick.isEmpty() ? client.nick() : nick), count, 15'000))
        texts += TextOf(line);
    return texts;
}

QByteArray TestOwners::askAndSee(IrcTestClient &client, const QByteArray &text, const QByteArray &ending)
{
    client.send("PRIVMSG " + BotNick + " :" + text);
    const QByteArray seen = client.waitForLine([&ending](const QByteArray &line) {
        return IrcTestClient::from(BotNick)(line) && line.endsWith(ending);
    }, 15'000);
    if (seen.isEmpty())
        return "(not seen: " + ending + ')';
    return TextOf(client.waitForLine(NoticeTo(client.nick()), 15'000));
}

bool TestOwners::unanswered(IrcTestClient &client, const QByteArray &text, QByteArray nick)
{
    if (nick.isEmpty())
        nick = client.nick();
    static int marker = 0;
    const QByteArray ping = "\x01PING mark" + QByteArray::number(++marker) + '\x01';
    if (!text.isEmpty())
        client.send("PRIVMSG " + BotNick + " :" + text);
    client.send("PRIVMSG " + BotNick + " :" + ping);
    const QByteArray first = client.waitForLine([&nick](const QByteArray &line) {
        return IrcTestClient::from(BotNick)(line)
            && (line.contains(" NOTICE " + nick + " :") || line.contains(" PRIVMSG "));
    }, 5'000);
    if (TextOf(first) != ping)
        qWarning("came back: %s", first.constData());
    return TextOf(first) == ping;
}

bool TestOwners::online(ProfileBot &bot, IrcTestClient &watcher)
{
    connect(&bot.session(), &Session::happened, this, [this](const SessionEvent &event) {
        m_events += SessionEvent::KindName(event.kind) + u": "_s + event.text;
    });
    bot.session().OnlineButtonClick();
    return !watcher.waitForLine([](const QByteArray &line) {
        return IrcTestClient::from(BotNick)(line) && line.contains(" JOIN ");
    }, 20'000).isEmpty();
}

void TestOwners::ownerChangesTheBot()
{
    m_dir.reset(); // the folder before it is the current directory again first
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    IrcTestClient hanna;
    QVERIFY(hanna.registerAs(m_network->port(), Owner));
    hanna.send("PRIVMSG NickServ :IDENTIFY " + OwnerPassword);
    QVERIFY(!hanna.waitForLine(IrcTestClient::command("900"), 10'000).isEmpty());
    QVERIFY(hanna.join(Channel));
    QVERIFY(hanna.join("#extra"));
    IrcTestClient guest;
    QVERIFY(guest.registerAs(m_network->port(), "Guesty"));
    QVERIFY(guest.join(Channel));

    ProfileBot bot(0);
    MakeProfile(bot, m_network->port(), {"someone", Owner.toLower()});
    QVERIFY(online(bot, hanna));
    QVERIFY(bot.session().capabilities().contains("account-tag"));
    QVERIFY(bot.session().capabilities().contains("account-notify"));

    // Commands: added, shown, answered in the channel, deleted; the file is
    // the one the Commands dialog writes for the same lines.
    QCOMPARE(ask(hanna, "!add !rules Be kind."), QByteArrayList{"Made !rules with its first line"});
    QCOMPARE(ask(hanna, "!add !rules No \x02shouting\x02."), QByteArrayList{"Added a line to !rules: 2 lines now"});
    QCOMPARE(ask(hanna, "!show !RULES", 3), (QByteArrayList{"!RULES: 2 lines", "Be kind.", "No \x02shouting\x02."}));
    const QByteArray written = file(MaoFile);
    {
        TProfile other;
        other.Name = "dialog";
        CommandStore dialog(other);
        dialog.AddCommand("!rules", {"Be kind.", "No \x02shouting\x02."});
        QCOMPARE(written, file(u"dialog.mao"_s));
        QCOMPARE(file(OptFile).replace(Name, "x"), file(u"dialog.opt"_s).replace("dialog", "x"));
    }
    guest.send("PRIVMSG " + Channel + " :!rules");
    QCOMPARE(hanna.waitForLines(IrcTestClient::from(BotNick), 2, 5'000).size(), 2);

    // The ignore list: held at once, kept in the .ini, and let go again.
    QCOMPARE(ask(hanna, "!ignore Guesty!*@*"), QByteArrayList{"Ignoring Guesty!*@*"});
    QCOMPARE(LoadConnectionSettings(Name).Guard.masks, QByteArrayList{"Guesty!*@*"});
    guest.send("PRIVMSG " + Channel + " :!rules");
    QVERIFY(!guest.whois("Guesty").isEmpty()); // the server has taken the line above
    QVERIFY(unanswered(hanna, {}));
    QCOMPARE(ask(hanna, "!unignore guesty!*@*"), QByteArrayList{"No longer ignoring guesty!*@*"});
    QCOMPARE(LoadConnectionSettings(Name).Guard.masks, QByteArrayList());
    guest.send("PRIVMSG " + Channel + " :!rules");
    const QByteArrayList again = hanna.waitForLines(IrcTestClient::from(BotNick), 2, 5'000);
    QCOMPARE(again.size(), 2);
    QVERIFY(again.first().endsWith(" PRIVMSG " + Channel + " :Be kind."));

    QCOMPARE(ask(hanna, "!del !rules"), QByteArrayList{"Deleted !rules"});
    QVERIFY(file(MaoFile).isNull()); // its last command gone, as the dialog leaves it

    // Channels: joined and parted on the wire, kept in the .ini.
    QCOMPARE(askAndSee(hanna, "!join #extra", " JOIN :#extra"), "Joining #extra, on every connection from now on");
    QCOMPARE(LoadConnectionSettings(Name).Channels, (QList<ChannelEntry>{{"#extra", {}}}));
    QTRY_VERIFY_WITH_TIMEOUT(bot.session().channelsIn().contains("#extra"), 5'000);
    QCOMPARE(askAndSee(hanna, "!say #extra Hello from the owner", " PRIVMSG #extra :Hello from the owner"),
             "Said in #extra");
    const QByteArrayList status = ask(hanna, "!status");
    QCOMPARE(status.size(), 1);
    QVERIFY2(status.first().startsWith("Online for 00:0"), status.first().constData());
    QVERIFY2(status.first().endsWith(", in #owners, #extra; answered 3; the guard held 0 repeats and 1 from ignored senders"),
             status.first().constData());
    QCOMPARE(askAndSee(hanna, "!part #extra", " PART :#extra"), "Left #extra, for the connections to come as well");
    QCOMPARE(LoadConnectionSettings(Name).Channels, QList<ChannelEntry>());
    QCOMPARE(LoadConnectionSettings(Name).Owners, (QByteArrayList{"someone", "hanna"}));

    // Every action in the log: who, what, the result.
    const QString who = u"owner: Owner Hanna!"_s;
    QStringList owned = m_events.filter(who);
    QCOMPARE(owned.size(), 10);
    QVERIFY2(owned.first().endsWith(u" (account Hanna): !add: Made !rules with its first line"_s), qPrintable(owned.first()));
    bot.session().OfflineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.session().state(), SessionState::Offline, 10'000);
}

// Each gets a clear NOTICE, and neither file changes.
void TestOwners::badInputWritesNothing()
{
    m_dir.reset(); // the folder before it is the current directory again first
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    IrcTestClient hanna;
    QVERIFY(hanna.registerAs(m_network->port(), Owner));
    hanna.send("PRIVMSG NickServ :IDENTIFY " + OwnerPassword);
    QVERIFY(!hanna.waitForLine(IrcTestClient::command("900"), 10'000).isEmpty());
    QVERIFY(hanna.join(Channel));
    ProfileBot bot(0);
    // The channels' guard on: it does not count the owner's commands.
    MakeProfile(bot, m_network->port(), {Owner}, true);
    QVERIFY(WriteBytes(ProfilePath(MaoFile), "C!rules\r\nMBe kind.\r\n"));
    QVERIFY(online(bot, hanna));
    const QByteArray commands = file(MaoFile);
    const QByteArray settings = file(IniFile);

    const std::pair<QByteArray, QByteArray> table[] = {
        {"!add", "Usage: !add <command> <reply line>"},
        {"!add !rules", "Usage: !add <command> <reply line>"},
        {"!del", "Usage: !del <command>"},
        {"!join", "Usage: !join <#channel> [key]"},
        {"!say #owners", "Usage: !say <#channel> <text>"},
        {"!ignore", "Usage: !ignore <mask>"},
        {"!add !" + QByteArray(60, 'x') + " y", "A command text is at most 50 bytes, without control bytes"},
        {"!add !rules bell\x07", "A reply line is at most 400 bytes, with no control byte but colours and formatting"},
        {"!del !info", "!info is built in: it cannot be changed or removed."},
        {"!join owners", "Not a channel name: owners"},
        {"!join #owners", "Not done: #owners is one of the bot's channels already"},
        {"!say #elsewhere hi", "I am not in #elsewhere"},
        {"!unignore *!*@nobody", "*!*@nobody is not on the ignore list"},
        {"!del !none", "No such command: !none"},
    };
    for (const auto &[text, answer] : table) {
        QCOMPARE(ask(hanna, text), QByteArrayList{answer});
        QCOMPARE(file(MaoFile), commands);
        QCOMPARE(file(IniFile), settings);
    }
    // A write that fails is told with its text, and nothing is lost: the
    // command file's replacement cannot be made where a folder stands.
    QVERIFY(QDir().mkdir(ProfilePath(TmpFile)));
    const QByteArrayList failed = ask(hanna, "!add !rules Second line");
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().startsWith("Not done: "), failed.first().constData());
    QVERIFY2(failed.first().contains(".tmp"), failed.first().constData());
    QCOMPARE(file(MaoFile), commands);
    QVERIFY(QDir().rmdir(ProfilePath(TmpFile)));
    QCOMPARE(ask(hanna, "!add !rules Second line"), QByteArrayList{"Added a line to !rules: 2 lines now"});
    QCOMPARE(file(MaoFile), QByteArray("C!rules\r\nMBe kind.\r\nMSecond line\r\n"));
    // Far more than 12 owner commands from this host within the minute, and
    // its command in the channel is still answered.
    hanna.send("PRIVMSG " + Channel + " :!rules");
    const QByteArrayList answer = hanna.waitForLines(IrcTestClient::from(BotNick), 2, 15'000);
    QCOMPARE(answer.size(), 2);
    QVERIFY2(answer.first().endsWith(" PRIVMSG " + Channel + " :Be kind."), answer.first().constData());
    QCOMPARE(bot.session().ignoredHeld(), 0);
    bot.session().OfflineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.session().state(), SessionState::Offline, 10'000);
}

// Someone else logged in, the owner's nick taken while the owner is away,
// and the owner logged out: none is obeyed, the files stay.
void TestOwners::othersAreRefused()
{
    m_dir.reset(); // the folder before it is the current directory again first
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    IrcTestClient hanna;
    QVERIFY(hanna.registerAs(m_network->port(), Owner));
    hanna.send("PRIVMSG NickServ :IDENTIFY " + OwnerPassword);
    QVERIFY(!hanna.waitForLine(IrcTestClient::command("900"), 10'000).isEmpty());
    QVERIFY(hanna.join(Channel));
    IrcTestClient otto;
    QVERIFY(otto.registerAs(m_network->port(), Other));
    otto.send("PRIVMSG NickServ :IDENTIFY " + OtherPassword);
    QVERIFY(!otto.waitForLine(IrcTestClient::command("900"), 10'000).isEmpty());
    QVERIFY(otto.join(Channel));

    ProfileBot bot(0);
    MakeProfile(bot, m_network->port(), {Owner});
    QVERIFY(online(bot, hanna));
    const QByteArray settings = file(IniFile);

    QVERIFY(unanswered(otto, "!add !rules Otto was here"));
    QVERIFY(unanswered(otto, "!join #otto"));
    QVERIFY(file(MaoFile).isNull());

    // The owner steps away under another nick; someone takes hers, not logged in.
    hanna.send("NICK Hanna_away");
    QVERIFY(!hanna.waitForLine(IrcTestClient::command("NICK"), 5'000).isEmpty());
    IrcTestClient taker;
    QVERIFY(taker.registerAs(m_network->port(), Owner));
    QVERIFY(taker.join(Channel));
    QVERIFY(unanswered(taker, "!add !rules Taken"));
    QVERIFY(unanswered(taker, "!ignore *!*@*"));
    QVERIFY(file(MaoFile).isNull());
    taker.send("QUIT :done");

    // Still the owner under the other nick, until she logs out.
    QCOMPARE(ask(hanna, "!show !none", 1, "Hanna_away"), QByteArrayList{"No such command: !none"});
    hanna.send("PRIVMSG NickServ :LOGOUT");
    bool loggedOutYet = false;
    for (int i = 0; i < 20 && !loggedOutYet; ++i) {
        loggedOutYet = hanna.whoisAccount("Hanna_away", 2'000).isEmpty();
        if (!loggedOutYet)
            QTest::qWait(200);
    }
    QVERIFY(loggedOutYet);
    QVERIFY(unanswered(hanna, "!add !rules Logged out", "Hanna_away"));
    QVERIFY(file(MaoFile).isNull());
    QCOMPARE(file(IniFile), settings);
    const QStringList loggedOut = m_events.filter(u"owner: Not taken as an owner command: !add from Hanna_away!"_s);
    QCOMPARE(loggedOut.size(), 1);
    QVERIFY2(loggedOut.first().endsWith(u"(not logged in)"_s), qPrintable(loggedOut.first()));
    QCOMPARE(m_events.filter(u"owner: Not taken as an owner command: !add from Hanna!"_s).size(), 1);
    QCOMPARE(m_events.filter(u"(account Otto, not an owner)"_s).size(), 2);
    bot.session().OfflineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.session().state(), SessionState::Offline, 10'000);
}

// ngircd tells no accounts: every owner command is refused with the reason,
// which the log says once for the connection.
void TestOwners::noAccountsNoOwners()
{
    m_dir.reset(); // the folder before it is the current directory again first
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    NgircdServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    IrcTestClient hanna;
    QVERIFY(hanna.registerAs(server.port(), Owner));
    QVERIFY(hanna.join(Channel));
    ProfileBot bot(0);
    bot.session().setIdentOptional(true);
    MakeProfile(bot, server.port(), {Owner});
    m_events.clear();
    QVERIFY(online(bot, hanna));
    const QByteArray settings = file(IniFile);
    const QByteArray reason = "Refused: this server does not tell services accounts (no account-tag, no account-notify),"
                              " so no owner command is taken here.";
    const QByteArrayList words{"!add !rules Be kind.", "!del !rules", "!show !rules", "!join #more", "!part #more",
                               "!say #owners hi", "!ignore *!*@*", "!unignore *!*@*", "!status"};
    for (const QByteArray &text : words)
        QCOMPARE(ask(hanna, text), QByteArrayList{reason});
    QVERIFY(file(MaoFile).isNull());
    QCOMPARE(file(IniFile), settings);
    QCOMPARE(m_events.filter(u"owner: The server tells no services accounts"_s).size(), 1);
    QCOMPARE(m_events.filter(u"owner: Refused "_s).size(), words.size());
    bot.session().OfflineButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(bot.session().state(), SessionState::Offline, 10'000);
}

// The program run as a service takes them as the window does, and says
// each on its standard error.
void TestOwners::headlessTakesThem()
{
    QVERIFY2(!HeadlessProcess::program().isEmpty(), "TERVALON_PROGRAM names no program");
    IrcTestClient hanna;
    QVERIFY(hanna.registerAs(m_network->port(), Owner));
    hanna.send("PRIVMSG NickServ :IDENTIFY " + OwnerPassword);
    QVERIFY(!hanna.waitForLine(IrcTestClient::command("900"), 10'000).isEmpty());
    QVERIFY(hanna.join(Channel));

    HeadlessProcess bot;
    QVERIFY(bot.addProfile(Record(Name, "127.0.0.1", m_network->port(), BotNick, Channel), Name,
                           "[Connection]\nPaceOutput=false\n[Owners]\nAccounts=Hanna\n", "C!old\r\nMstays\r\n"));
    QVERIFY(bot.start(Name, {u"--ident-port"_s, u"0"_s}));
    QVERIFY(!hanna.waitForLine(IrcTestClient::from(BotNick), 20'000).isEmpty()); // its JOIN
    QCOMPARE(ask(hanna, "!add !rules Be kind."), QByteArrayList{"Made !rules with its first line"});
    QCOMPARE(ask(hanna, "!ignore *!*@spam.example"), QByteArrayList{"Ignoring *!*@spam.example"});
    const QString profiles = bot.dataDir() + u"/PROFILES/"_s;
    QCOMPARE(ReadBytes(profiles + MaoFile), QByteArray("C!old\r\nMstays\r\nC!rules\r\nMBe kind.\r\n"));
    QVERIFY(ReadBytes(profiles + IniFile).contains("IgnoreMasks=*!*@spam.example"));
    const QString said = bot.waitForLineStarting(u"Owner Hanna!"_s, 5'000);
    QVERIFY2(said.endsWith(u" (account Hanna): !add: Made !rules with its first line"_s), qPrintable(bot.lines().join(u'\n')));
    hanna.send("PRIVMSG " + Channel + " :!rules");
    const QByteArray answer = hanna.waitForLine(IrcTestClient::from(BotNick), 10'000);
    QVERIFY2(answer.endsWith(" PRIVMSG " + Channel + " :Be kind."), answer.constData());
    bot.terminate();
    QVERIFY(bot.waitForExit(HeadlessProcess::StopWaitMs));
    QCOMPARE(bot.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestOwners)
#include "tst_owners.moc"
