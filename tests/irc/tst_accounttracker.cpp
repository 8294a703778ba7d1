// SPDX-License-Identifier: GPL-3.0-or-later
// Who sent a line: the account the server said (tag, extended-join,
// account-notify, WHOX, WHOIS) or "unknown", never one guessed from a nick;
// the sender's standing from NAMES and MODE by the server's PREFIX.
#include "bot/AccountTracker.h"
#include "bot/IrcMessage.h"
#include "tests/support/RecordingLink.h"

#include <QSignalSpy>
#include <QTest>

using Account = AccountTracker::Account;
using Kind = AccountTracker::Account::Kind;
using Standing = AccountTracker::Standing;
// QtTest keeps column values in QVariant, so a type used in addColumn and QFETCH has to be
// declared as a metatype at global scope, before the first template that uses it.
Q_DECLARE_METATYPE(Account)
Q_DECLARE_METATYPE(Standing)

class TestAccountTracker : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls a slot named with the suffix _data to fill the table, then runs the slot of the
    // same name once per row. The two names have to stay in step.
    void accountOf_data();
    void accountOf();
    void standing_data();
    void standing();
    void asksOnlyWithoutCapabilities_data();
    void asksOnlyWithoutCapabilities();
    void questionsAreBounded();
    void channelsAreBounded();
};

namespace {
// Plays server lines into the tracker in the order given. A 005 goes to supported(), everything
// else to take() with "TvBot" as the bot's own nick, so a line sent by TvBot is the bot's own
// action.
void Feed(AccountTracker &tracker, const QByteArrayList &lines)
{
    for (const QByteArray &line : lines) {
        const IrcMessage message = IrcMessage::Parse(line);
        if (message.is("005"))
            tracker.supported(message);
        else
            tracker.take(message, "TvBot");
    }
}
} // namespace

void TestAccountTracker::accountOf_data()
{
    // caps are the capabilities granted, lines are what the tracker hears first, and asked is the
    // message whose sender is then looked up.
    QTest::addColumn<QByteArrayList>("caps");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<Account>("expected");
    const QByteArray said = ":ann!a@h PRIVMSG #c :!rules";
    const QByteArray saidTagged = "@account=annacc;time=2024-01-01T00:00:00.000Z :ann!a@h PRIVMSG #c :!rules";
    const Account ann{Kind::LoggedIn, "annacc"};
    const Account none{Kind::NotLoggedIn, {}};
    QTest::newRow("account-tag, tagged") << QByteArrayList{"account-tag"} << QByteArrayList{} << saidTagged << ann;
    QTest::newRow("account-tag, no tag: not logged in") << QByteArrayList{"account-tag"} << QByteArrayList{} << said << none;
    // JOIN stores "other" for ann, but the tag on the message itself says annacc, and that is the
    // answer expected.
    QTest::newRow("account-tag wins over what JOIN said")
        << QByteArrayList{"account-tag", "extended-join"} << QByteArrayList{":ann!a@h JOIN #c other :Ann"} << saidTagged << ann;
    QTest::newRow("no capability, nothing said: unknown") << QByteArrayList{} << QByteArrayList{} << said << Account{};
    // The tag counts only when account-tag was granted. Here caps is empty, so the same tagged
    // line leaves the account unknown.
    QTest::newRow("a tag without account-tag granted is not taken") << QByteArrayList{} << QByteArrayList{} << saidTagged << Account{};
    QTest::newRow("extended-join with an account")
        << QByteArrayList{"extended-join"} << QByteArrayList{":ann!a@h JOIN #c annacc :Ann"} << said << ann;
    QTest::newRow("extended-join, *: not logged in")
        << QByteArrayList{"extended-join"} << QByteArrayList{":ann!a@h JOIN #c * :Ann"} << said << none;
    // A JOIN without the account field is no proof of being logged out: the answer is unknown, not
    // NotLoggedIn as with "*".
    QTest::newRow("plain JOIN tells nothing") << QByteArrayList{} << QByteArrayList{":ann!a@h JOIN #c"} << said << Account{};
    QTest::newRow("account-notify login")
        << QByteArrayList{"extended-join", "account-notify"}
        << QByteArrayList{":ann!a@h JOIN #c * :Ann", ":ann!a@h ACCOUNT annacc"} << said << ann;
    QTest::newRow("account-notify logout")
        << QByteArrayList{"extended-join", "account-notify"}
        << QByteArrayList{":ann!a@h JOIN #c annacc :Ann", ":ann!a@h ACCOUNT *"} << said << none;
    QTest::newRow("the account follows a rename")
        << QByteArrayList{"extended-join"} << QByteArrayList{":bob!a@h JOIN #c annacc :Ann", ":bob!a@h NICK :ann"} << said << ann;
    // The account moves to bob with the rename. The second ann, from another host, joins with no
    // account field, so she must come out as unknown and not inherit annacc.
    QTest::newRow("the old nick's account is not the new holder's")
        << QByteArrayList{"extended-join"}
        << QByteArrayList{":ann!a@h JOIN #c annacc :Ann", ":ann!a@h NICK :bob", ":ann!x@y JOIN #c"} << said << Account{};
    QTest::newRow("forgotten after QUIT")
        << QByteArrayList{"extended-join"} << QByteArrayList{":ann!a@h JOIN #c annacc :Ann", ":ann!a@h QUIT :bye"} << said
        << Account{};
    QTest::newRow("forgotten after the last shared channel")
        << QByteArrayList{"extended-join"} << QByteArrayList{":ann!a@h JOIN #c annacc :Ann", ":ann!a@h PART #c"} << said
        << Account{};
    // In a KICK the person leaving is the second parameter, ann, not the sender op. She loses #c
    // but is still held in #d, so her account stays.
    QTest::newRow("kept while another channel is shared")
        << QByteArrayList{"extended-join"}
        << QByteArrayList{":ann!a@h JOIN #c annacc :Ann", ":ann!a@h JOIN #d annacc :Ann", ":op!o@h KICK #c ann :out"} << said
        << ann;
    // Once the bot itself leaves #c it no longer sees who is there. That was the only channel
    // shared with ann, so what was known of her goes too.
    QTest::newRow("the bot left: forgotten")
        << QByteArrayList{"extended-join"} << QByteArrayList{":ann!a@h JOIN #c annacc :Ann", ":TvBot!b@h PART #c"} << said
        << Account{};
    // The same 330 is accepted after ask(), as the WHOIS rows further down show. Without a pending
    // question it changes nothing.
    QTest::newRow("an answer nobody asked for is not taken")
        << QByteArrayList{} << QByteArrayList{":ann!a@h JOIN #c", ":srv 330 TvBot ann annacc :is logged in as"} << said
        << Account{};
}

void TestAccountTracker::accountOf()
{
    QFETCH(QByteArrayList, caps);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, asked);
    QFETCH(Account, expected);
    RecordingLink link;
    // The lambda holds caps by reference; caps is declared before the tracker and so outlives it.
    AccountTracker tracker(link, [&caps](QByteArrayView cap) { return caps.contains(cap.toByteArray()); });
    Feed(tracker, lines);
    const Account got = tracker.accountOf(IrcMessage::Parse(asked));
    // The name is compared as well as the kind, so a sender who is unknown or not logged in must
    // also have an empty name.
    QCOMPARE(int(got.kind), int(expected.kind));
    QCOMPARE(got.name, expected.name);
}

void TestAccountTracker::standing_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<bool>("voiced");
    QTest::addColumn<bool>("op");
    // ann has op only, bob voice only, cat both and dan neither. No 005 goes with this line in the
    // rows that use it alone, so @ and + must be understood without one.
    const QByteArray names = ":srv 353 TvBot = #c :@ann +bob @+cat dan";
    // An operator counts as voiced even without a + of their own.
    QTest::newRow("op") << QByteArrayList{names} << QByteArray("ann") << QByteArray("#c") << true << true;
    QTest::newRow("voice") << QByteArrayList{names} << QByteArray("bob") << QByteArray("#c") << true << false;
    QTest::newRow("multi-prefix both") << QByteArrayList{names} << QByteArray("cat") << QByteArray("#c") << true << true;
    QTest::newRow("plain") << QByteArrayList{names} << QByteArray("dan") << QByteArray("#c") << false << false;
    QTest::newRow("another channel") << QByteArrayList{names} << QByteArray("ann") << QByteArray("#d") << false << false;
    // Nick and channel are both matched without regard to case: ANN in #C finds ann in #c.
    QTest::newRow("nick case") << QByteArrayList{names} << QByteArray("ANN") << QByteArray("#C") << true << true;
    // Parameters are handed out in mode order: -o takes cat, +k takes "key". cat had @ and +, so
    // losing op leaves voice.
    QTest::newRow("deopped, voice stays")
        << QByteArrayList{names, ":ann!a@h MODE #c -o+k cat key"} << QByteArray("cat") << QByteArray("#c") << true << false;
    // k takes "key", l takes 10 and v takes dan. If k or l did not use up its parameter, the voice
    // would land on the wrong word and dan would stay plain.
    QTest::newRow("key and limit take their parameters")
        << QByteArrayList{names, ":x!a@h MODE #c +klv key 10 dan"} << QByteArray("dan") << QByteArray("#c") << true << false;
    // Removing a limit has no parameter. If -l took dan, nothing would be left for +o.
    QTest::newRow("-l takes none")
        << QByteArrayList{names, ":x!a@h MODE #c -l+o dan"} << QByteArray("dan") << QByteArray("#c") << true << true;
    // PREFIX pairs letters and signs by position: q with ~, a with &, o with @, h with %, v with
    // +. It has to be fed before the NAMES line that uses those signs.
    const QByteArray wide = ":srv 005 TvBot PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnpst :are supported";
    QTest::newRow("owner is an operator")
        << QByteArrayList{wide, ":srv 353 TvBot = #c :~ann %bob"} << QByteArray("ann") << QByteArray("#c") << true << true;
    // The line between operator and voiced runs just below o: h ranks under it, so % gives voice
    // only.
    QTest::newRow("halfop is voiced, not an operator")
        << QByteArrayList{wide, ":srv 353 TvBot = #c :~ann %bob"} << QByteArray("bob") << QByteArray("#c") << true << false;
    QTest::newRow("a rename keeps the standing")
        << QByteArrayList{names, ":ann!a@h NICK :eve"} << QByteArray("eve") << QByteArray("#c") << true << true;
}

void TestAccountTracker::standing()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, nick);
    QFETCH(QByteArray, channel);
    QFETCH(bool, voiced);
    QFETCH(bool, op);
    RecordingLink link;
    AccountTracker tracker(link, [](QByteArrayView) { return false; });
    Feed(tracker, lines);
    const Standing got = tracker.standing(channel, nick);
    QCOMPARE(got.voiced, voiced);
    QCOMPARE(got.op, op);
    const QByteArray line = ":" + nick + "!u@h PRIVMSG " + channel + " :hi";
    // standingOf() must agree with standing() for the same nick and channel. The line comes from
    // u@h, a host no earlier line used, so the match rests on the nick.
    QCOMPARE(tracker.standingOf(IrcMessage::Parse(line)), got);
}

void TestAccountTracker::asksOnlyWithoutCapabilities_data()
{
    // An empty question means that ask() must refuse and write nothing; otherwise it is the exact
    // bytes expected on the link.
    QTest::addColumn<QByteArrayList>("caps");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<QByteArrayList>("answer");
    QTest::addColumn<Account>("expected");
    const QByteArrayList join{":ann!a@h JOIN #c"};
    const QByteArray whox = ":srv 005 TvBot WHOX :are supported";
    QTest::newRow("WHOIS 330") << QByteArrayList{} << join << QByteArray("WHOIS ann\r\n")
                               << QByteArrayList{":srv 330 TvBot ann annacc :is logged in as", ":srv 318 TvBot ann :End"}
                               << Account{Kind::LoggedIn, "annacc"};
    // 318 closes the WHOIS. If no 330 came before it, the person is known not to be logged in,
    // which is more than unknown.
    QTest::newRow("WHOIS without 330") << QByteArrayList{} << join << QByteArray("WHOIS ann\r\n")
                                       << QByteArrayList{":srv 318 TvBot ann :End"} << Account{Kind::NotLoggedIn, {}};
    // With WHOX in the 005, the question becomes a WHO with the fields n and a, and the 354 brings
    // back nick and account in that order. The 005 must come before ask().
    QTest::newRow("WHOX") << QByteArrayList{} << (QByteArrayList{whox} + join) << QByteArray("WHO ann %na\r\n")
                          << QByteArrayList{":srv 354 TvBot ann annacc"} << Account{Kind::LoggedIn, "annacc"};
    // In a WHOX answer an account of 0 stands for none and must not be stored as a name.
    QTest::newRow("WHOX 0") << QByteArrayList{} << (QByteArrayList{whox} + join) << QByteArray("WHO ann %na\r\n")
                            << QByteArrayList{":srv 354 TvBot ann 0"} << Account{Kind::NotLoggedIn, {}};
    QTest::newRow("account-notify: nothing asked") << QByteArrayList{"account-notify"} << join << QByteArray()
                                                   << QByteArrayList{} << Account{};
    QTest::newRow("extended-join: nothing asked") << QByteArrayList{"extended-join"} << join << QByteArray()
                                                  << QByteArrayList{} << Account{};
    // Nothing needs asking here, because the untagged message at the end already says that ann is
    // not logged in.
    QTest::newRow("account-tag: nothing asked") << QByteArrayList{"account-tag"} << join << QByteArray()
                                                << QByteArrayList{} << Account{Kind::NotLoggedIn, {}};
}

void TestAccountTracker::asksOnlyWithoutCapabilities()
{
    QFETCH(QByteArrayList, caps);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, question);
    QFETCH(QByteArrayList, answer);
    QFETCH(Account, expected);
    RecordingLink link;
    AccountTracker tracker(link, [&caps](QByteArrayView cap) { return caps.contains(cap.toByteArray()); });
    // The spy is attached before any line is fed, so a signal raised too early by the JOIN would
    // be counted as well.
    QSignalSpy known(&tracker, &AccountTracker::accountKnown);
    Feed(tracker, lines);
    QCOMPARE(tracker.ask("ann"), !question.isEmpty());
    QCOMPARE(link.take(), question);
    QVERIFY(!tracker.ask("ann")); // one question at a time
    QVERIFY(!tracker.ask("a b")); // never a nick that is not one
    QCOMPARE(link.take(), QByteArray());
    Feed(tracker, answer);
    // One question gives one signal, even when the answer is two lines, 330 and then 318.
    QCOMPARE(known.size(), answer.isEmpty() ? 0 : 1);
    const Account got = tracker.accountOf(IrcMessage::Parse(":ann!a@h PRIVMSG #c :!rules"));
    QCOMPARE(int(got.kind), int(expected.kind));
    QCOMPARE(got.name, expected.name);
}

// A server that never answers cannot make the questions pile up.
void TestAccountTracker::questionsAreBounded()
{
    RecordingLink link;
    AccountTracker tracker(link, [](QByteArrayView) { return false; });
    // Each nick is different, so it is the overall limit that stops the last five, not the rule of
    // one question per nick.
    for (int i = 0; i < AccountTracker::MaxAsked + 5; ++i)
        tracker.ask("u" + QByteArray::number(i));
    QCOMPARE(link.take().count("WHOIS "), AccountTracker::MaxAsked);
    // An answer frees its place.
    Feed(tracker, {":srv 318 TvBot u0 :End"});
    // u0 was the first one asked, so its 318 closes a question that is really open and makes room
    // for exactly this one.
    QVERIFY(tracker.ask("late"));
    QCOMPARE(link.take(), QByteArray("WHOIS late\r\n"));
}

// NAMES of ever more channels do not make a person grow without end.
void TestAccountTracker::channelsAreBounded()
{
    RecordingLink link;
    AccountTracker tracker(link, [](QByteArrayView) { return false; });
    for (int i = 0; i < AccountTracker::MaxChannels + 10; ++i)
        Feed(tracker, {":srv 353 TvBot = #c" + QByteArray::number(i) + " :@ann"});
    // The channels heard first are kept and later ones dropped: #c0 and the one numbered
    // MaxChannels - 1 are held, and the one numbered MaxChannels is the first left out.
    QVERIFY(tracker.standing("#c0", "ann").op);
    QVERIFY(tracker.standing("#c" + QByteArray::number(AccountTracker::MaxChannels - 1), "ann").op);
    QVERIFY(!tracker.standing("#c" + QByteArray::number(AccountTracker::MaxChannels), "ann").op);
    // A channel held already is still read.
    Feed(tracker, {":x!a@h MODE #c0 -o ann"});
    QVERIFY(!tracker.standing("#c0", "ann").op);
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountTracker)
#include "tst_accounttracker.moc"
