// SPDX-License-Identifier: GPL-3.0-or-later
// The owner's commands: which lines are taken (a private message from an
// account on the list, on a server that tells accounts and their logouts),
// what goes back by NOTICE, what is asked of the stores, and what the log
// says. The accounts come from a real AccountTracker fed server lines.
#include "bot/OwnerDesk.h"
#include "bot/IrcMessage.h"
#include "common/AppError.h"
#include "tests/support/RecordingLink.h"

#include <QTest>

namespace {

// The desk compares targets with this regardless of case, so a message to tvbot is private too.
// The tracker gets it with each line as the bot's own nick.
const QByteArray Bot = "TvBot";

// Stores of memory that record what was asked of them.
class FakeActions : public OwnerActions
{
public:
    // Returns the number of lines after adding. The desk words its answer by it: 1 gives "Made", 2
    // gives "Added a line ... 2 lines now".
    int addLine(const QByteArray &command, const QByteArray &line) override
    {
        // Comes before the recording, so a write that fails leaves no trace in calls. The other
        // writing methods keep the same order.
        fail();
        calls += "add " + command + '|' + line;
        // The key is in lower case, so !RULES adds to !rules, while calls keeps the spelling the
        // desk passed on.
        commands[command.toLower()] += line;
        return int(commands[command.toLower()].size());
    }
    bool deleteCommand(const QByteArray &command) override
    {
        fail();
        calls += "del " + command;
        return commands.remove(command.toLower()) > 0;
    }
    // Does not call fail(), since reading writes nothing. An empty optional means there is no such
    // command, which differs from a command with an empty list.
    std::optional<QByteArrayList> showCommand(const QByteArray &command) override
    {
        calls += "show " + command;
        if (!commands.contains(command.toLower()))
            return std::nullopt;
        return commands.value(command.toLower());
    }
    void join(const ChannelEntry &channel) override
    {
        fail();
        calls += "join " + channel.Name + (channel.Key.isEmpty() ? QByteArray() : ' ' + channel.Key);
    }
    bool part(const QByteArray &channel) override
    {
        fail();
        calls += "part " + channel;
        // Stands for a store whose further channels hold just #two. #in plays the profile's own
        // channel, so parting it returns false and brings the longer answer.
        return channel == "#two";
    }
    bool ignore(const QByteArray &mask) override
    {
        fail();
        calls += "ignore " + mask;
        // Adds the mask if it is new: && stops at a duplicate and returns false, otherwise the
        // comma expression appends and yields true.
        return !masks.contains(mask) && (masks += mask, true);
    }
    bool unignore(const QByteArray &mask) override
    {
        fail();
        calls += "unignore " + mask;
        return masks.removeAll(mask) > 0;
    }
    // 3'723'000 ms are 3723 s, that is 1 h, 2 min and 3 s, shown as 01:02:03. The numbers after
    // the channels are 5 answered, 2 repeats held and 1 from ignored senders. It is not recorded,
    // so the status rows expect empty calls.
    OwnerStatus status() const override { return {3'723'000, {"#in", "#two"}, 5, 2, 1}; }

    // Throws as a store does that cannot write. The desk must catch it and send the text back
    // after "Not done: ".
    void fail() const
    {
        if (failing)
            throw AppError(QStringLiteral("Could not write PROFILES/p.ini: No space left on device"));
    }

    QHash<QByteArray, QByteArrayList> commands;
    // Starts with one mask, so that a duplicate ignore and a successful unignore can each be
    // tested with a single line.
    QByteArrayList masks{"*!*@spam"};
    QByteArrayList calls;
    bool failing = false;
};

// One connection with a real tracker and desk over a recorded link, a fake store and a clock set
// by hand. Members are built in the order they are declared: the tracker needs the link, and the
// desk needs both. Moving desk above them would hand it objects not yet built.
struct Desk
{
    // The capability lambda copies caps, because tests pass a temporary list that is gone once the
    // Desk is built. The clock lambda reads now through this at each call, so a test moves time by
    // assigning to it.
    explicit Desk(const QByteArrayList &caps)
        : tracker(link, [caps](QByteArrayView cap) { return caps.contains(cap.toByteArray()); }),
          desk(link, tracker,
               {[](QByteArrayView nick) { return nick.compare(Bot, Qt::CaseInsensitive) == 0; },
                [](QByteArrayView channel) { return channel == "#in" || channel == "#two"; }},
               [this] { return now; })
    {
        desk.setActions(&actions);
        QObject::connect(&desk, &OwnerDesk::happened, &desk, [this](const SessionEvent &event) {
            log += SessionEvent::KindName(event.kind).toLatin1() + ": " + event.text.toLatin1();
        });
    }
    // Server lines to the tracker; a PRIVMSG to the desk, true when it took it.
    bool feed(const QByteArrayList &lines)
    {
        // Holds the answer for the last PRIVMSG of the list and stays false if there is none.
        // Other lines go to the tracker alone and do not change it.
        bool taken = false;
        for (const QByteArray &line : lines) {
            const IrcMessage message = IrcMessage::Parse(line);
            if (message.is("PRIVMSG"))
                taken = desk.privmsg(message);
            else
                tracker.take(message, Bot);
        }
        return taken;
    }

    RecordingLink link;
    AccountTracker tracker;
    // In milliseconds. It stands still unless a test moves it, and ownGuard() relies on the start
    // value of 1'000.
    qint64 now = 1'000;
    FakeActions actions;
    OwnerDesk desk;
    // One entry for each event, as the name of its kind, a colon and the text in Latin-1.
    QByteArrayList log;
};

// Carries the account as a message tag, so the tracker needs no earlier line to know the sender.
// The account Hanna and the nick hanna differ in case, which keeps the two apart in the expected
// texts.
const QByteArray Tag = "@account=Hanna :hanna!h@owner.example PRIVMSG TvBot :";
QByteArray Owner(const QByteArray &text)
{
    return Tag + text;
}
// Addressed to the sender's nick, not to the account. A row in which the owner has another nick
// has to spell out its line.
QByteArray Notice(const QByteArray &text)
{
    return "NOTICE hanna :" + text + "\r\n";
}
// The first "owner: " is the name of the event's kind, put there by the log lambda; the text of
// the event starts at "Owner".
const QByteArray Who = "owner: Owner hanna!h@owner.example (account Hanna): ";

} // namespace

// Most cases are rows of lines(), played on one connection with a clock that stands still. The
// other slots cover what a row cannot express: time passing, a second connection, a changed list
// of owners and UTF-8 text.
class TestOwnerDesk : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void ownGuard();
    void noAccountsToldOncePerConnection();
    void ownersHoldAtOnce();
    void utf8OnlyReadsBackToLatin1();
    void othersCannotFloodTheLog();
};

void TestOwnerDesk::lines_data()
{
    QTest::addColumn<QByteArrayList>("caps");
    QTest::addColumn<QByteArrayList>("owners");
    QTest::addColumn<QByteArrayList>("lines"); // the last is the PRIVMSG looked at
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArrayList>("calls");
    QTest::addColumn<QByteArrayList>("log");

    const QByteArrayList tag{"account-tag"};
    // Both are needed without tags: extended-join tells the account when someone joins,
    // account-notify tells later logins and logouts.
    const QByteArrayList notify{"extended-join", "account-notify"};
    const QByteArrayList owners{"Hanna"};
    const QByteArrayList none;
    // Takes its arguments in the order that reads best and streams them in the order of the
    // columns. The list of owners and the failing store come last because few rows change them.
    auto row = [&](const char *name, const QByteArrayList &caps, const QByteArrayList &lines, bool taken,
                   const QByteArray &sent, const QByteArrayList &calls, const QByteArrayList &log,
                   const QByteArrayList &who = {"Hanna"}, bool failing = false) {
        QTest::newRow(name) << caps << who << lines << failing << taken << sent << calls << log;
    };

    // What an owner does.
    row("add makes a command", tag, {Owner("!add !rules Be kind.")}, true,
        Notice("Made !rules with its first line"), {"add !rules|Be kind."},
        {Who + "!add: Made !rules with its first line"});
    // One space ends the command and the rest is the reply line, so the second of the two spaces
    // becomes its first byte: "| and  quiet".
    row("add to it, spaces kept", tag, {Owner("!add !rules Be kind."), Owner("!add !RULES  and  quiet")}, true,
        Notice("Added a line to !RULES: 2 lines now"), {"add !rules|Be kind.", "add !RULES| and  quiet"},
        {Who + "!add: Made !rules with its first line", Who + "!add: Added a line to !RULES: 2 lines now"});
    // The literals are split because a hex escape takes in all hex digits that follow: \x02 joined
    // to bold would read the b as part of the number, and \x03 would take the 4.
    row("add with colours and bold", tag, {Owner("!add !c \x02" "bold\x02 \x03" "4red")}, true,
        Notice("Made !c with its first line"), {"add !c|\x02" "bold\x02 \x03" "4red"},
        {Who + "!add: Made !c with its first line"});
    // Target, account and command word are matched regardless of case, while the log repeats the
    // account and the word as they came.
    row("the account in another case, the word too", tag, {"@account=HANNA :hanna!h@owner.example PRIVMSG tvbot :!ADD !x y"},
        true, Notice("Made !x with its first line"), {"add !x|y"},
        {"owner: Owner hanna!h@owner.example (account HANNA): !ADD: Made !x with its first line"});
    row("del", tag, {Owner("!add !rules a"), Owner("!del !rules")}, true, Notice("Deleted !rules"),
        {"add !rules|a", "del !rules"}, {Who + "!add: Made !rules with its first line", Who + "!del: Deleted !rules"});
    row("del of none", tag, {Owner("!del !nope")}, true, Notice("No such command: !nope"), {"del !nope"},
        {Who + "!del: No such command: !nope"});
    // The first NOTICE gives the count, then one follows for each line, in the order they were
    // added.
    row("show", tag, {Owner("!add !r one"), Owner("!add !r two"), Owner("!show !r")}, true,
        Notice("!r: 2 lines") + Notice("one") + Notice("two"), {"add !r|one", "add !r|two", "show !r"},
        {Who + "!add: Made !r with its first line", Who + "!add: Added a line to !r: 2 lines now", Who + "!show: !r: 2 lines"});
    row("show of none", tag, {Owner("!show !nope")}, true, Notice("No such command: !nope"), {"show !nope"},
        {Who + "!show: No such command: !nope"});
    // The key reaches the store but appears neither in the NOTICE nor in the log.
    row("join with a key", tag, {Owner("!join #new s3cret")}, true,
        Notice("Joining #new, on every connection from now on"), {"join #new s3cret"},
        {Who + "!join: Joining #new, on every connection from now on"});
    row("part", tag, {Owner("!part #two")}, true, Notice("Left #two, for the connections to come as well"),
        {"part #two"}, {Who + "!part: Left #two, for the connections to come as well"});
    row("part of the profile's channel", tag, {Owner("!part #in")}, true,
        Notice("#in is none of the further channels (the profile's own is changed in the window)"), {"part #in"},
        {Who + "!part: #in is none of the further channels (the profile's own is changed in the window)"});
    // Goes straight to the link, without a store, so calls stays empty. Both spaces inside the
    // text are kept.
    row("say", tag, {Owner("!say #in hello  all")}, true, "PRIVMSG #in :hello  all\r\n" + Notice("Said in #in"), {},
        {Who + "!say: Said in #in"});
    row("ignore", tag, {Owner("!ignore *!*@bad.example")}, true, Notice("Ignoring *!*@bad.example"),
        {"ignore *!*@bad.example"}, {Who + "!ignore: Ignoring *!*@bad.example"});
    row("ignore twice", tag, {Owner("!ignore *!*@spam")}, true, Notice("*!*@spam is on the ignore list already"),
        {"ignore *!*@spam"}, {Who + "!ignore: *!*@spam is on the ignore list already"});
    row("unignore", tag, {Owner("!unignore *!*@spam")}, true, Notice("No longer ignoring *!*@spam"),
        {"unignore *!*@spam"}, {Who + "!unignore: No longer ignoring *!*@spam"});
    row("unignore of none", tag, {Owner("!unignore x")}, true, Notice("x is not on the ignore list"), {"unignore x"},
        {Who + "!unignore: x is not on the ignore list"});
    row("status", tag, {Owner("!status")}, true,
        Notice("Online for 01:02:03, in #in, #two; answered 5; the guard held 2 repeats and 1 from ignored senders"), {},
        {Who + "!status: Online for 01:02:03, in #in, #two; answered 5; the guard held 2 repeats and 1 from ignored senders"});
    // Names owners only to reach the last argument, which makes the store fail. fail() throws
    // before anything is recorded, hence the empty calls.
    row("a write error goes back with its text", tag, {Owner("!add !r x")}, true,
        Notice("Not done: Could not write PROFILES/p.ini: No space left on device"), {},
        {Who + "!add: Not done: Could not write PROFILES/p.ini: No space left on device"}, owners, true);

    // Bad input: a clear NOTICE, nothing asked of the stores.
    struct Bad { const char *name; QByteArray text; QByteArray answer; };
    // The two limits are tried one byte over: ! and 50 letters make a command of 51 bytes, and the
    // reply line has 401. The same check on control bytes stands behind the neighbouring entries.
    const Bad bad[] = {
        {"add alone", "!add", "Usage: !add <command> <reply line>"},
        {"add without a line", "!add !x", "Usage: !add <command> <reply line>"},
        {"add with an empty line", "!add !x ", "Usage: !add <command> <reply line>"},
        {"del alone", "!del", "Usage: !del <command>"},
        {"show alone", "!show ", "Usage: !show <command>"},
        {"join alone", "!join", "Usage: !join <#channel> [key]"},
        {"join with three words", "!join #a k extra", "Usage: !join <#channel> [key]"},
        {"part alone", "!part", "Usage: !part <#channel>"},
        {"say alone", "!say", "Usage: !say <#channel> <text>"},
        {"say without text", "!say #in", "Usage: !say <#channel> <text>"},
        {"ignore alone", "!ignore", "Usage: !ignore <mask>"},
        {"unignore alone", "!unignore", "Usage: !unignore <mask>"},
        {"a command text over the limit", "!add !" + QByteArray(50, 'x') + " y",
         "A command text is at most 50 bytes, without control bytes"},
        {"a command text with a control byte", "!add !a\x07 y", "A command text is at most 50 bytes, without control bytes"},
        {"a reply line over the limit", "!add !x " + QByteArray(401, 'y'),
         "A reply line is at most 400 bytes, with no control byte but colours and formatting"},
        {"a reply line with CTCP's byte", "!add !x \x01VERSION\x01",
         "A reply line is at most 400 bytes, with no control byte but colours and formatting"},
        {"a reply line with a bell", "!add !x ring\x07", "A reply line is at most 400 bytes, with no control byte but colours and formatting"},
        {"del of !info", "!del !info", "!info is built in: it cannot be changed or removed."},
        {"add to !info", "!add !info more", "!info is built in: it cannot be changed or removed."},
        {"join of no channel", "!join rules", "Not a channel name: rules"},
        {"join of a list", "!join #a,#b", "Not a channel name: #a,#b"},
        {"part of no channel", "!part rules", "Not a channel name: rules"},
        {"say where the bot is not", "!say #out hi", "I am not in #out"},
        {"say to no channel", "!say bob hi", "Not a channel name: bob"},
        {"say with CTCP", "!say #in \x01" "ACTION x\x01", "No control byte but colours and formatting"},
        {"ignore of a list", "!ignore a,b", "Not a mask the ignore list takes: a,b"},
    };
    // Expecting empty calls shows that the desk checks the input before it turns to a store. The
    // log names the command by its first word, taken up to the first space.
    for (const Bad &b : bad)
        row(b.name, tag, {Owner(b.text)}, true, Notice(b.answer), {},
            {Who + b.text.split(' ').first() + ": " + VisibleText(b.answer).toLatin1()});

    // Lines that are no owner's command: on to the answering, nothing sent.
    row("in a channel", tag, {"@account=Hanna :hanna!h@owner.example PRIVMSG #in :!add !x y"}, false, {}, {}, {});
    // A private message from an owner still goes on to the answering if its first word is none of
    // the desk's commands.
    row("not an owner word", tag, {Owner("!rules")}, false, {}, {}, {});
    row("CTCP", tag, {Owner("\x01VERSION\x01")}, false, {}, {}, {});
    // With an empty list not even a log line is written, although the sender's account is known.
    row("no owners: nothing exists", tag, {Owner("!status")}, false, {}, {}, {}, none);
    row("not logged in", tag, {":hanna!h@owner.example PRIVMSG TvBot :!add !x y"}, false, {}, {},
        {"owner: Not taken as an owner command: !add from hanna!h@owner.example (not logged in)"});
    row("another account", tag, {"@account=Guest :guest!g@h PRIVMSG TvBot :!del !rules"}, false, {}, {},
        {"owner: Not taken as an owner command: !del from guest!g@h (account Guest, not an owner)"});
    // Hann is the beginning of Hanna, and the nick is the owner's. Neither is enough: the whole
    // account name has to match.
    row("a tag for another account under the owner's nick", tag,
        {"@account=Hann :hanna!h@owner.example PRIVMSG TvBot :!status"}, false, {}, {},
        {"owner: Not taken as an owner command: !status from hanna!h@owner.example (account Hann, not an owner)"});

    // The server's telling of accounts.
    const QByteArray plain = ":hanna!h@owner.example PRIVMSG TvBot :!status";
    const QByteArray noAccounts = "Refused: this server does not tell services accounts (no account-tag, no account-notify),"
                                  " so no owner command is taken here.";
    // The line does carry an account tag, but without the capability it does not count. The
    // message is taken all the same, so a refused command does not go on to the answering.
    row("no capability", none, {Owner("!status")}, true, Notice(noAccounts), {},
        {"owner: The server tells no services accounts: owner commands are refused on this connection",
         "owner: Refused !status from hanna!h@owner.example: the server tells no accounts"});
    // The JOIN did name the account, but a logout after it would go unnoticed, so the connection
    // counts as one that tells no accounts.
    row("extended-join alone tells no logouts", {"extended-join"},
        {":hanna!h@owner.example JOIN #in Hanna :Hanna", plain}, true, Notice(noAccounts), {},
        {"owner: The server tells no services accounts: owner commands are refused on this connection",
         "owner: Refused !status from hanna!h@owner.example: the server tells no accounts"});
    const QByteArray unknown = "Refused: I cannot tell your services account. Share a channel with me, or wait for the "
                               "server to tell it, and ask again.";
    // The server can tell accounts, but nothing has been heard of this sender yet. That is
    // answered as unknown, and not passed on like a sender known to be logged out.
    row("account-notify, never seen: unknown", notify, {plain}, true, Notice(unknown), {},
        {"owner: Refused !status from hanna!h@owner.example: account unknown"});
    const QByteArray status = "Online for 01:02:03, in #in, #two; answered 5; the guard held 2 repeats and 1 from ignored senders";
    row("extended-join told the account", notify, {":hanna!h@owner.example JOIN #in Hanna :Hanna", plain}, true,
        Notice(status), {}, {Who + "!status: " + status});
    // The * in the JOIN means no account; the ACCOUNT line after it brings the login.
    row("account-notify told the login", notify,
        {":hanna!h@owner.example JOIN #in * :Hanna", ":hanna!h@owner.example ACCOUNT Hanna", plain}, true,
        Notice(status), {}, {Who + "!status: " + status});
    row("logged out", notify,
        {":hanna!h@owner.example JOIN #in Hanna :Hanna", ":hanna!h@owner.example ACCOUNT *", plain}, false, {}, {},
        {"owner: Not taken as an owner command: !status from hanna!h@owner.example (not logged in)"});
    // The account moves along with the NICK line to hanna_away. Whoever joins as hanna afterwards
    // is a new user with an account state of their own.
    row("the owner's nick taken without the account", notify,
        {":hanna!h@owner.example JOIN #in Hanna :Hanna", ":hanna!h@owner.example NICK hanna_away",
         ":hanna!x@elsewhere JOIN #in * :Hanna", ":hanna!x@elsewhere PRIVMSG TvBot :!status"},
        false, {}, {}, {"owner: Not taken as an owner command: !status from hanna!x@elsewhere (not logged in)"});
    // The account follows the rename without a new login, and the answer goes to the new nick.
    row("the owner under a new nick", notify,
        {":hanna!h@owner.example JOIN #in Hanna :Hanna", ":hanna!h@owner.example NICK hanna_away",
         ":hanna_away!h@owner.example PRIVMSG TvBot :!status"},
        true, "NOTICE hanna_away :" + status + "\r\n", {},
        {"owner: Owner hanna_away!h@owner.example (account Hanna): !status: " + status});
}

void TestOwnerDesk::lines()
{
    QFETCH(QByteArrayList, caps);
    QFETCH(QByteArrayList, owners);
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, failing);
    QFETCH(bool, taken);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, calls);
    QFETCH(QByteArrayList, log);

    Desk desk(caps);
    desk.desk.setOwners(owners);
    desk.actions.failing = failing;
    // All but the last line are its history: the last one's answer is compared.
    desk.feed(lines.first(lines.size() - 1));
    // Drops the answers to the history. The calls and the log are not emptied, so rows with
    // several lines expect entries for the earlier ones too.
    desk.link.take();
    QCOMPARE(desk.feed({lines.last()}), taken);
    QCOMPARE(desk.link.take(), sent);
    QCOMPARE(desk.link.ahead, QByteArray());
    QCOMPARE(desk.actions.calls, calls);
    QCOMPARE(desk.log, log);
}

// 30 owner commands a minute from one host; the 31st gets nothing and is
// said once; a minute after the first, one more goes.
void TestOwnerDesk::ownGuard()
{
    Desk desk({"account-tag"});
    desk.desk.setOwners({"Hanna"});
    for (int i = 0; i < OwnerDesk::PerMinute; ++i) {
        QVERIFY(desk.feed({Owner("!ignore m" + QByteArray::number(i))}));
        // Thirty steps of 100 ms take 3 s, so the commands all lie well within one minute.
        desk.now += 100;
    }
    QCOMPARE(desk.link.take().count('\n'), OwnerDesk::PerMinute);
    // A held command still counts as taken: it gets no answer, but does not go on to the answering
    // either.
    QVERIFY(desk.feed({Owner("!ignore late")}));
    QVERIFY(desk.feed({Owner("!ignore later")}));
    QCOMPARE(desk.link.take(), QByteArray());
    QCOMPARE(desk.actions.calls.size(), OwnerDesk::PerMinute);
    QCOMPARE(desk.log.last(), QByteArray("ignored: Holding owner commands from hanna!h@owner.example: more than 30 within a minute"));
    QCOMPARE(desk.log.count(desk.log.last()), 1);
    // Exactly one window after the first command, which was sent at 1'000. The boundary itself
    // already frees its place.
    desk.now = 1'000 + OwnerDesk::WindowMs;
    QVERIFY(desk.feed({Owner("!ignore again")}));
    QCOMPARE(desk.link.take(), Notice("Ignoring again"));
    // Another host is not held by the first one's count.
    desk.now += 10;
    // However many of these are answered, the count for owner.example is full after them. What
    // they sent is dropped, so the next check sees the other host alone.
    for (int i = 0; i < OwnerDesk::PerMinute; ++i)
        desk.feed({Owner("!status")});
    desk.link.take();
    QVERIFY(desk.feed({"@account=Hanna :hanna!h@laptop.example PRIVMSG TvBot :!status"}));
    QVERIFY(desk.link.take().startsWith("NOTICE hanna :Online for"));
}

void TestOwnerDesk::noAccountsToldOncePerConnection()
{
    Desk desk({});
    desk.desk.setOwners({"Hanna"});
    const QByteArray told = "owner: The server tells no services accounts: owner commands are refused on this connection";
    // Each command is refused by a NOTICE of its own, while the log tells the state of the
    // connection once.
    for (int i = 0; i < 3; ++i)
        QVERIFY(desk.feed({Owner("!status")}));
    QCOMPARE(desk.link.take().count("NOTICE hanna :Refused: this server does not tell services accounts"), 3);
    QCOMPARE(desk.log.count(told), 1);
    // Starts a new connection as far as the desk is concerned, so the state is told again. The
    // list of owners stays.
    desk.desk.begin();
    QVERIFY(desk.feed({Owner("!status")}));
    QCOMPARE(desk.log.count(told), 2);
}

// An owner taken off the list is one no more, at once.
void TestOwnerDesk::ownersHoldAtOnce()
{
    Desk desk({"account-tag"});
    desk.desk.setOwners({"Other", "Hanna"});
    QVERIFY(desk.feed({Owner("!del !x")}));
    desk.desk.setOwners({"Other"});
    // Returns false, so the message goes on to the answering like anyone else's. The calls below
    // show that the store was asked once, before the change.
    QVERIFY(!desk.feed({Owner("!del !x")}));
    QCOMPARE(desk.actions.calls, QByteArrayList{"del !x"});
}

// On a UTF8ONLY server the text is read back to the bytes the files keep;
// before its 005, and on the next connection, bytes stay as they come.
void TestOwnerDesk::utf8OnlyReadsBackToLatin1()
{
    Desk desk({"account-tag"});
    desk.desk.setOwners({"Hanna"});
    desk.desk.setUtf8Only(true);
    // The bytes c3 a9 and c3 a8 are UTF-8 for two accented letters. They must reach the store as
    // the single Latin-1 bytes e9 and e8, in the command as well as in the line.
    QVERIFY(desk.feed({Owner("!add !caf\xc3\xa9 Cr\xc3\xa8me")}));
    // Also ends the UTF-8 reading, which has to be set anew for each connection. The next c3 a9
    // therefore arrives as two bytes.
    desk.desk.begin();
    QVERIFY(desk.feed({Owner("!add !x \xc3\xa9")}));
    QCOMPARE(desk.actions.calls, (QByteArrayList{"add !caf\xe9|Cr\xe8me", "add !x|\xc3\xa9"}));
}

// What someone who is no owner sends is logged, but within the desk's guard,
// and goes on to the answering all the same.
void TestOwnerDesk::othersCannotFloodTheLog()
{
    Desk desk({"account-tag"});
    desk.desk.setOwners({"Hanna"});
    // Ninety messages while the clock stands still. Returning false each time shows that the guard
    // limits the log but does not hold the message back from the answering.
    for (int i = 0; i < 3 * OwnerDesk::PerMinute; ++i)
        QVERIFY(!desk.feed({"@account=Guest :guest!g@crowd.example PRIVMSG TvBot :!status"}));
    // Thirty entries for the messages and one saying that more are held; the remaining ones add
    // nothing.
    QCOMPARE(desk.log.size(), OwnerDesk::PerMinute + 1);
    QCOMPARE(desk.log.last(), QByteArray("ignored: Holding owner commands from guest!g@crowd.example: more than 30 within a minute"));
    QCOMPARE(desk.link.take(), QByteArray());
    // The owner on a host of her own is not held by it.
    QVERIFY(desk.feed({Owner("!status")}));
    QVERIFY(desk.link.take().startsWith("NOTICE hanna :Online for"));
}

QTEST_MAIN(TestOwnerDesk)
#include "tst_ownerdesk.moc"
