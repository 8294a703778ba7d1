// SPDX-License-Identifier: GPL-3.0-or-later
// The answering on its own: PRIVMSG lines in, the lines it sends and the
// events it tells out, on a recording link and a clock that stands still.
#include "bot/InfoBox.h"
#include "bot/IrcMessage.h"
#include "bot/Responder.h"
#include "tests/support/RecordingLink.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Gives a Responder raw PRIVMSG lines and compares the exact bytes it sends and the event texts it
// emits. A line passes from the parser to privmsg(), which consults the callbacks each test
// installs: where the bot is, what a command replies, which options it has and which accounts are
// known. Those callbacks and the rules are set before the first line goes in. Time comes from a
// callback too, so cool-downs and announcement intervals depend on the test and not on the
// machine. RecordingLink collects the output, and take() hands it over and empties it, so later
// checks see only what is new.
class TestResponder : public QObject
{
    Q_OBJECT
private slots:
    void conversations_data();
    void conversations();
    void rulesHoldAtOnce();
    void lookupAsksWhoSentIt_data();
    void lookupAsksWhoSentIt();
    void wordsAndOptions_data();
    void wordsAndOptions();
    void ownersNeedFollowedAccounts();
    void longListing();
    void announcements();
};

namespace {
const QByteArray Ann = ":ann!~a@ann.example PRIVMSG ";
const QByteArray Bob = ":bob!~b@bob.example PRIVMSG ";

// "!rules" (any case) has a reply with an empty line; "!long" one longer
// than a PRIVMSG carries; "!cN" echoes.
QByteArrayList Replies(const QByteArray &text)
{
    const QByteArray lower = text.toLower();
    if (lower == "!rules")
        return {"Be kind", ""};
    if (lower == "!long")
        return {QByteArray(450, 'x')};
    if (lower.startsWith("!c"))
        return {"ok " + text};
    return {};
}

// Builds the expected wire text: each reply line gets the full head again and its own CRLF.
QByteArray Lines(const QByteArray &head, const QByteArrayList &texts)
{
    QByteArray lines;
    for (const QByteArray &text : texts)
        lines += head + text + "\r\n";
    return lines;
}

// The bot's profile in every test: TvBot in #tervalon.
TProfile BotProfile()
{
    TProfile profile;
    profile.Nick = "TvBot";
    profile.Channel = "#tervalon";
    return profile;
}

const QString AnnAnswered = QStringLiteral("Answered %1 for ann!~a@ann.example in #tervalon");
} // namespace

void TestResponder::conversations_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("events");

    // The stored reply ends in an empty line, which is expected on the wire as a single space, so
    // the second text here is " " and not "".
    const QByteArray rules = Lines("PRIVMSG #tervalon :", {"Be kind", " "});
    QTest::newRow("a command in the bot's channel: answered there, an empty line as a space")
        << QByteArrayList{Ann + "#tervalon :!rules"} << rules << QStringList{AnnAnswered.arg(u"!rules"_s)};
    QTest::newRow("the command's case does not matter to the lookup")
        << QByteArrayList{Ann + "#tervalon :!RULES"} << rules << QStringList{AnnAnswered.arg(u"!RULES"_s)};
    // Replies() holds nothing for "!info", so the box is all that goes out here.
    QTest::newRow("!info: the box, then a stored !info")
        << QByteArrayList{Ann + "#tervalon :!info"} << Lines("PRIVMSG #tervalon :", InfoBox())
        << QStringList{AnnAnswered.arg(u"!info"_s)};
    // The box is tied to the exact lower-case word. "!INFO" goes on to the stored commands, finds
    // none and stays unanswered.
    QTest::newRow("!INFO is no box")
        << QByteArrayList{Ann + "#tervalon :!INFO"} << QByteArray() << QStringList();
    // The answer goes to the channel name as the line spelled it, #Club, although the bot's own
    // check compares without regard to case.
    QTest::newRow("in the bot's other channel, whatever its case")
        << QByteArrayList{Ann + "#Club :!rules"} << Lines("PRIVMSG #Club :", {"Be kind", " "})
        << QStringList{QStringLiteral("Answered !rules for ann!~a@ann.example in #Club")};
    QTest::newRow("said to the bot: the sender alone, by NOTICE")
        << QByteArrayList{Ann + "tvbot :!rules"} << Lines("NOTICE ann :", {"Be kind", " "})
        << QStringList{QStringLiteral("Answered !rules for ann!~a@ann.example privately")};
    // The bot is not in #elsewhere according to the whereabouts callback, so both the answer and
    // the event name the profile's channel.
    QTest::newRow("said elsewhere: the profile's channel")
        << QByteArrayList{Ann + "#elsewhere :!rules"} << rules << QStringList{AnnAnswered.arg(u"!rules"_s)};
    // Three kinds of non-command: text without a leading "!", an empty text, and a line with no
    // text parameter at all.
    QTest::newRow("chatter: nothing")
        << QByteArrayList{Ann + "#tervalon :hello", Ann + "#tervalon :", Ann + "#tervalon"} << QByteArray()
        << QStringList();
    QTest::newRow("a server, the bot itself and a line without a sender are never answered")
        << QByteArrayList{":irc.example PRIVMSG #tervalon :!rules", ":TvBot!~t@h PRIVMSG #tervalon :!rules",
                          "PRIVMSG #tervalon :!rules"}
        << QByteArray() << QStringList();
    // 510 bytes, less 100 for the prefix the server puts in front, less "PRIVMSG #tervalon :".
    QTest::newRow("a reply longer than one PRIVMSG carries goes in pieces")
        << QByteArrayList{Ann + "#tervalon :!long"}
        << "PRIVMSG #tervalon :" + QByteArray(391, 'x') + "\r\nPRIVMSG #tervalon :" + QByteArray(59, 'x') + "\r\n"
        << QStringList{AnnAnswered.arg(u"!long"_s)};
    const QString notAgain = QStringLiteral("Not answering %1 for bob!~b@bob.example in #tervalon again within 10 s");
    // The repeat rule goes by command and channel and not by sender: Ann's question starts the 10
    // s, and Bob is the one held back.
    QTest::newRow("the same command in the same channel again: answered once, each repeat told")
        << QByteArrayList{Ann + "#tervalon :!rules", Bob + "#tervalon :!rules", Bob + "#tervalon :!rules"} << rules
        << QStringList{AnnAnswered.arg(u"!rules"_s), notAgain.arg(u"!rules"_s), notAgain.arg(u"!rules"_s)};
    QTest::newRow("the same command privately is no repeat")
        << QByteArrayList{Ann + "TvBot :!rules", Ann + "TvBot :!rules"}
        << Lines("NOTICE ann :", {"Be kind", " ", "Be kind", " "})
        << QStringList{QStringLiteral("Answered !rules for ann!~a@ann.example privately"),
                       QStringLiteral("Answered !rules for ann!~a@ann.example privately")};

    QByteArrayList flood;
    QByteArrayList answers;
    QStringList floodEvents;
    // The fourteen commands differ, so the repeat rule stays out of it and the count per host
    // decides. On a clock that stands still they all fall within the 60 s: 1 to 12 are answered,
    // the 13th brings the ignore and its event, and the 14th is dropped without a word.
    for (int i = 1; i <= 14; ++i) {
        flood += Ann + "#tervalon :!c" + QByteArray::number(i);
        if (i <= 12) {
            answers += "ok !c" + QByteArray::number(i);
            floodEvents += AnnAnswered.arg(QStringLiteral("!c%1").arg(i));
        }
    }
    floodEvents += QStringLiteral("Ignoring ann!~a@ann.example for 300 s: more than 12 commands within 60 s");
    QTest::newRow("a flood: twelve answers, then the host is ignored, said once")
        << flood << Lines("PRIVMSG #tervalon :", answers) << floodEvents;

    const QString ctcp = QStringLiteral("Answered CTCP %1 for ann!~a@ann.example");
    QTest::newRow("CTCP VERSION, in a channel: by NOTICE to the sender")
        << QByteArrayList{Ann + "#tervalon :\x01VERSION\x01"} << QByteArray("NOTICE ann :\x01VERSION Tervalon 1.00\x01\r\n")
        << QStringList{ctcp.arg(u"VERSION"_s)};
    // The request name is matched in any case, and the answer carries it in capitals: "ping" comes
    // back as PING.
    QTest::newRow("CTCP PING echoes its argument; without one, none")
        << QByteArrayList{Ann + "TvBot :\x01PING 12345\x01", Bob + "TvBot :\x01ping\x01"}
        << QByteArray("NOTICE ann :\x01PING 12345\x01\r\nNOTICE bob :\x01PING\x01\r\n")
        << QStringList{ctcp.arg(u"PING"_s), QStringLiteral("Answered CTCP PING for bob!~b@bob.example")};
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows;
    // written in one piece, the C would become part of the escape. The same holds before ACTION,
    // FINGER and 4b below.
    QTest::newRow("CTCP CLIENTINFO, its end byte missing")
        << QByteArrayList{Ann + "TvBot :\x01" "CLIENTINFO"} << QByteArray("NOTICE ann :\x01" "CLIENTINFO CLIENTINFO PING TIME VERSION\x01\r\n")
        << QStringList{ctcp.arg(u"CLIENTINFO"_s)};
    QTest::newRow("ACTION and unknown CTCP are left alone, and CTCP is never a command")
        << QByteArrayList{Ann + "#tervalon :\x01" "ACTION waves\x01", Ann + "#tervalon :\x01" "FINGER\x01",
                          Ann + "#tervalon :\x01!rules\x01"}
        << QByteArray() << QStringList();
    // The control byte in the nick appears in the event as the four visible characters \x03, so a
    // log line cannot be coloured or altered by what a sender chooses as a nick.
    QTest::newRow("network bytes in an event are shown, never obeyed")
        << QByteArrayList{":a\x03" "4b!~x@h PRIVMSG #tervalon :!rules"} << rules
        << QStringList{QStringLiteral("Answered !rules for a\\x034b!~x@h in #tervalon")};
}

void TestResponder::conversations()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, events);

    const TProfile profile = BotProfile();
    RecordingLink link;
    // The first callback tells the bot's own nick, which marks private lines and the bot's own
    // talk; the second tells the channels it is in. Both ignore case, as the tvbot and #Club rows
    // need.
    Responder responder(profile, link,
                        {[](QByteArrayView nick) { return nick.compare("TvBot", Qt::CaseInsensitive) == 0; },
                         [](QByteArrayView channel) {
                             return channel.compare("#tervalon", Qt::CaseInsensitive) == 0
                                 || channel.compare("#club", Qt::CaseInsensitive) == 0;
                         }},
                        [] { return qint64(1'000'000); });
    responder.setReplyLookup(Replies);
    responder.setRules(GuardRules());
    QStringList told;
    connect(&responder, &Responder::happened, this, [&told](const SessionEvent &event) { told += event.text; });
    for (const QByteArray &line : lines)
        responder.privmsg(IrcMessage::Parse(line));
    QCOMPARE(link.take(), sent);
    // The link keeps a second buffer, ahead, apart from the one take() returns. Answers must not
    // end up there.
    QCOMPARE(link.ahead, QByteArray());
    QCOMPARE(told, events);
}

// The guard's rules and the ignore list count from the moment they are set,
// as the owner changes them while the bot is online.
void TestResponder::rulesHoldAtOnce()
{
    const TProfile profile = BotProfile();
    RecordingLink link;
    qint64 now = 0;
    Responder responder(profile, link, {[](QByteArrayView) { return false; }, [](QByteArrayView) { return true; }},
                        [&now] { return now; });
    responder.setReplyLookup(Replies);
    QSignalSpy held(&responder, &Responder::heldChanged);

    GuardRules rules;
    // The mask covers any nick and user at Bob's host, so his command is dropped, counted in
    // ignoredHeld() and signalled once.
    rules.masks = {"*!*@bob.example"};
    responder.setRules(rules);
    responder.privmsg(IrcMessage::Parse(Bob + "#tervalon :!rules"));
    QCOMPARE(link.take(), QByteArray());
    QCOMPARE(responder.ignoredHeld(), 1);
    QCOMPARE(held.count(), 1);

    responder.setRules(GuardRules());
    // Eleven seconds put the clock beyond the 10 s repeat window, so the lifted mask alone decides
    // whether Bob is answered now.
    now += 11'000;
    responder.privmsg(IrcMessage::Parse(Bob + "#tervalon :!rules"));
    QCOMPARE(link.take(), Lines("PRIVMSG #tervalon :", {"Be kind", " "}));
    // Ann asks at the same moment as Bob did, so hers is the repeat. It raises the other counter,
    // and heldChanged comes a second time.
    responder.privmsg(IrcMessage::Parse(Ann + "#tervalon :!rules"));
    QCOMPARE(link.take(), QByteArray());
    QCOMPARE(responder.repeatsHeld(), 1);
    QCOMPARE(held.count(), 2);
}

// The reply lookup asks which account sent the line it looks up and how
// the sender stands in the channel: the server's word, or "unknown";
// outside a lookup there is no line to ask about.
void TestResponder::lookupAsksWhoSentIt_data()
{
    QTest::addColumn<bool>("accountTag");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<bool>("op");
    using Kind = AccountTracker::Account::Kind;
    QTest::newRow("tagged") << true << QByteArray("@account=annacc :ann!a@h PRIVMSG #tervalon :!rules")
                            << int(Kind::LoggedIn) << QByteArray("annacc") << true;
    // Once account-tag is in force a missing tag is an answer in itself, not logged in. In the
    // next row the capability is absent, so the same line says nothing and the account is Unknown.
    QTest::newRow("untagged under account-tag") << true << QByteArray(":ann!a@h PRIVMSG #tervalon :!rules")
                                                << int(Kind::NotLoggedIn) << QByteArray() << true;
    QTest::newRow("no capability") << false << QByteArray(":ann!a@h PRIVMSG #tervalon :!rules") << int(Kind::Unknown)
                                   << QByteArray() << true;
    QTest::newRow("voiced only") << false << QByteArray(":bob!b@h PRIVMSG #tervalon :!rules") << int(Kind::Unknown)
                                 << QByteArray() << false;
}

void TestResponder::lookupAsksWhoSentIt()
{
    QFETCH(bool, accountTag);
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QByteArray, account);
    QFETCH(bool, op);
    const TProfile profile = BotProfile();
    RecordingLink link;
    Responder responder(profile, link, {[](QByteArrayView) { return false; }, [](QByteArrayView) { return true; }},
                        [] { return qint64(0); });
    AccountTracker accounts(link, [accountTag](QByteArrayView cap) { return accountTag && cap == "account-tag"; });
    // The names list supplies the standings: ann is an operator by "@", bob voiced by "+". It has
    // to be taken before the message, because the lookup asks about the sender's standing while
    // the message is being handled.
    accounts.take(IrcMessage::Parse(":srv 353 TvBot = #tervalon :@ann +bob"), "TvBot");
    responder.setAccounts(&accounts);
    QList<AccountTracker::Account> asked;
    QList<AccountTracker::Standing> standings;
    // The questions are put from inside the lookup because that is the only time the responder has
    // a line to answer them about. The check after privmsg() expects Unknown again.
    responder.setReplyLookup([&](const QByteArray &text) {
        asked += responder.askingAccount();
        standings += responder.askingStanding();
        return text == "!rules" ? QByteArrayList{"Be kind"} : QByteArrayList();
    });
    responder.privmsg(IrcMessage::Parse(line));
    // The whole text "!rules" matches at the first lookup, so there is no second one by first word
    // and one record is enough.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(int(asked.first().kind), kind);
    QCOMPARE(asked.first().name, account);
    QCOMPARE(standings.first().op, op);
    // Holds for ann as well, who has "@" but no "+": an operator also counts as voiced.
    QVERIFY(standings.first().voiced);
    QCOMPARE(int(responder.askingAccount().kind), int(AccountTracker::Account::Kind::Unknown));
    QCOMPARE(link.take(), QByteArray("PRIVMSG #tervalon :Be kind\r\n"));
}

namespace {
// Commands with words and options: "!say hi" is a command of its own beside
// "!say"; "!price" keeps placeholders off, as a command stored before they
// existed.
QByteArrayList WordReplies(const QByteArray &text)
{
    static const QHash<QByteArray, QByteArrayList> Stored{
        {"!rules", {"Be kind"}},
        {"!say hi", {"whole"}},
        {"!say", {"first word $args"}},
        {"!weather", {"Weather for $1 asked by $nick in $channel: $args$$ ($3) $botnick"}},
        {"!ten", {"$10|$3|$$|$x|$"}},
        {"!price", {"$5 a month"}},
        {"!long", {QByteArray(380, 'x') + " $args"}},
        {"!ops", {"ops only"}},
        {"!voice", {"voiced"}},
        {"!own", {"owners"}},
        {"!dm", {"private $nick"}},
        {"!quick", {"quick"}},
    };
    return Stored.value(text.toLower());
}

// Starts from the options of a new command, which have placeholders on, and changes one setting
// for the commands that need it. "!price" shows why they can be turned off: its "$5" would
// otherwise be filled with a fifth word and vanish.
CommandOptions WordOptions(const QByteArray &command)
{
    using Who = CommandOptions::Who;
    CommandOptions options = NewCommandOptions();
    const QByteArray lower = command.toLower();
    if (lower == "!price" || lower == "!rules")
        options.placeholders = false;
    if (lower == "!ops")
        options.who = Who::Operators;
    if (lower == "!voice")
        options.who = Who::Voiced;
    if (lower == "!own")
        options.who = Who::Owners;
    if (lower == "!dm")
        options.answer = CommandOptions::Answer::Private;
    if (lower == "!quick")
        options.cooldownSeconds = 0;
    return options;
}

// Ends after "PRIVMSG " so that a row can append the target and the text. Without an account no
// tag is written at all, which under account-tag means a sender who is not logged in.
QByteArray From(const QByteArray &nick, const QByteArray &account = {})
{
    const QByteArray tag = account.isEmpty() ? QByteArray() : "@account=" + account + ' ';
    return tag + ':' + nick + "!~" + nick + "@" + nick + ".example PRIVMSG ";
}

// The third callback gives the bot's current nick, which is what $botnick is filled with.
Responder::Whereabouts BotWhereabouts()
{
    return {[](QByteArrayView nick) { return nick.compare("TvBot", Qt::CaseInsensitive) == 0; },
            [](QByteArrayView channel) { return channel.compare("#tervalon", Qt::CaseInsensitive) == 0; },
            [] { return QByteArray("TvBot"); }};
}
} // namespace

// A text that matches no command whole is looked up by its first word; a
// command's options say who may ask, where the answer goes, its cool-down and
// whether its lines take placeholders. In #tervalon opal is an operator, vic
// voiced, ann plain; ann's account is an owner's.
void TestResponder::wordsAndOptions_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("events");
    const QByteArray ann = From("ann", "AnnAcc");
    const QByteArray here = "PRIVMSG #tervalon :";
    const QString answered = QStringLiteral("Answered %1 for ann!~ann@ann.example in #tervalon");
    const QString notAnswering = QStringLiteral("Not answering %1 for %2: %3");

    QTest::newRow("the whole text before its first word")
        << QByteArrayList{ann + "#tervalon :!say hi"} << here + "whole\r\n" << QStringList{answered.arg(u"!say hi"_s)};
    // The answer drops the spaces around the arguments and keeps the inner ones, while the event
    // quotes the text as it was received, trailing spaces included.
    QTest::newRow("first word, its arguments trimmed of spaces, inner ones kept")
        << QByteArrayList{ann + "#tervalon :!say   big   world  "} << here + "first word big   world\r\n"
        << QStringList{answered.arg(u"!say   big   world  "_s)};
    // $1 becomes "Paris", $args "Paris now" and $$ a single "$". There is no third word, so "($3)"
    // turns into "()".
    QTest::newRow("any case of the first word; $1, $nick, $channel, $args, $$, a missing $3, $botnick")
        << QByteArrayList{ann + "#tervalon :!WEATHER Paris now"}
        << here + "Weather for Paris asked by ann in #tervalon: Paris now$ () TvBot\r\n"
        << QStringList{answered.arg(u"!WEATHER Paris now"_s)};
    // A placeholder takes one digit: "$10" is the first word "one" followed by 0. The missing $3
    // leaves nothing between its bars, and "$x" and the final "$" stay as stored.
    QTest::newRow("$10 is $1 and a 0; unknown names and a last $ stay")
        << QByteArrayList{ann + "#tervalon :!ten one two"} << here + "one0||$|$x|$\r\n"
        << QStringList{answered.arg(u"!ten one two"_s)};
    // Filling is a single pass over the stored line. What a user types is inserted as plain text,
    // so nobody can have "$nick" or "$$" worked out through their arguments.
    QTest::newRow("$args holding placeholders is not filled again")
        << QByteArrayList{ann + "#tervalon :!say $nick $1 $$"} << here + "first word $nick $1 $$\r\n"
        << QStringList{answered.arg(u"!say $nick $1 $$"_s)};
    // A \x01 carried into the answer could make it a CTCP message, and a NUL may not appear in an
    // IRC line; both are taken out, while \x02 is kept. The NUL is built with QByteArray(1, '\0')
    // because a plain literal would end at it. The event shows all three as escapes.
    QTest::newRow("CTCP and NUL bytes in the arguments go, other control bytes stay")
        << QByteArrayList{ann + "#tervalon :!say a\x01" "ACTION b" + QByteArray(1, '\0') + "c\x02" "d"}
        << here + "first word aACTION bc\x02" "d\r\n" << QStringList{answered.arg(u"!say a\\x01ACTION b\\x00c\\x02d"_s)};
    // The limit applies after filling: 380 x, a space and 10 y make the 391 bytes that fit, and
    // the other 90 y follow in a second line. The event cuts the text to 60 characters, "!long "
    // and 54 y, and adds "...".
    QTest::newRow("a filled line past the limit goes in pieces")
        << QByteArrayList{ann + "#tervalon :!long " + QByteArray(100, 'y')}
        << here + QByteArray(380, 'x') + ' ' + QByteArray(10, 'y') + "\r\n" + here + QByteArray(90, 'y') + "\r\n"
        << QStringList{answered.arg(u"!long "_s + QString(54, u'y') + u"..."_s)};
    QTest::newRow("placeholders off: $5 stays, with or without words")
        << QByteArrayList{ann + "#tervalon :!price", ann + "TvBot :!price tomorrow"}
        << here + "$5 a month\r\nNOTICE ann :$5 a month\r\n"
        << QStringList{answered.arg(u"!price"_s), u"Answered !price tomorrow for ann!~ann@ann.example privately"_s};
    // A line without placeholders reads the same whatever words follow, so the repeat is
    // recognised by the command alone, and the event names it "!price" without "later".
    QTest::newRow("placeholders off: other words are the same answer, held as a repeat")
        << QByteArrayList{ann + "#tervalon :!price", ann + "#tervalon :!price later"} << here + "$5 a month\r\n"
        << QStringList{answered.arg(u"!price"_s),
                       u"Not answering !price for ann!~ann@ann.example in #tervalon again within 10 s"_s};
    // "!info please" is not the box and has no stored entry, so the one answer comes from
    // "!rules", found by its first word.
    QTest::newRow("!info only whole; other commands take words")
        << QByteArrayList{ann + "#tervalon :!info please", ann + "#tervalon :!rules please"} << here + "Be kind\r\n"
        << QStringList{answered.arg(u"!rules please"_s)};
    // The refusal is written to the events and not sent to ann. It does not start the cool-down
    // either, so opal is answered for the same command on the same clock.
    QTest::newRow("operators only: a plain user refused and told in the log, an operator answered")
        << QByteArrayList{ann + "#tervalon :!ops", From("opal") + "#tervalon :!ops"} << here + "ops only\r\n"
        << QStringList{notAnswering.arg(u"!ops"_s, u"ann!~ann@ann.example"_s, u"only operators of #tervalon may ask"_s),
                       u"Answered !ops for opal!~opal@opal.example in #tervalon"_s};
    // opal adds a word, and with placeholders on that is another answer than vic's, so it is not
    // held as a repeat. ann then asks exactly what vic asked and is told the permission reason, so
    // who may ask is checked before the repeat rule.
    QTest::newRow("voiced: the voiced and operators, never a plain user")
        << QByteArrayList{From("vic") + "#tervalon :!voice", From("opal") + "#TERVALON :!voice x", ann + "#tervalon :!voice"}
        << here + "voiced\r\nPRIVMSG #TERVALON :voiced\r\n"
        << QStringList{u"Answered !voice for vic!~vic@vic.example in #tervalon"_s,
                       u"Answered !voice x for opal!~opal@opal.example in #TERVALON"_s,
                       notAnswering.arg(u"!voice"_s, u"ann!~ann@ann.example"_s,
                                        u"only voiced users and operators of #tervalon may ask"_s)};
    QTest::newRow("voiced, asked privately: no channel to be voiced in")
        << QByteArrayList{From("opal") + "TvBot :!voice"} << QByteArray()
        << QStringList{notAnswering.arg(u"!voice"_s, u"opal!~opal@opal.example"_s,
                                        u"only voiced users and operators may ask, in the channel"_s)};
    // The owner is set as "annacc" and the tag says AnnAcc, which matches without regard to case.
    // The third sender merely uses the account's name as a nick; with no tag that line counts as
    // not logged in.
    QTest::newRow("owners: by account in any case, never by nick or an unknown account")
        << QByteArrayList{ann + "#tervalon :!own", From("vic", "vicacc") + "#tervalon :!own",
                          From("AnnAcc") + "#tervalon :!own"}
        << here + "owners\r\n"
        << QStringList{answered.arg(u"!own"_s),
                       notAnswering.arg(u"!own"_s, u"vic!~vic@vic.example"_s, u"kept for the owners, and vicacc is not one"_s),
                       notAnswering.arg(u"!own"_s, u"AnnAcc!~AnnAcc@AnnAcc.example"_s,
                                        u"kept for the owners, and the sender is not logged in"_s)};
    QTest::newRow("owners: an account-tag line, never a nick")
        << QByteArrayList{From("AnnAcc") + "TvBot :!own"} << QByteArray()
        << QStringList{notAnswering.arg(u"!own"_s, u"AnnAcc!~AnnAcc@AnnAcc.example"_s,
                                        u"kept for the owners, and the sender is not logged in"_s)};
    QTest::newRow("a private answer: NOTICE to the asker, even in the channel")
        << QByteArrayList{ann + "#tervalon :!dm"} << QByteArray("NOTICE ann :private ann\r\n")
        << QStringList{u"Answered !dm for ann!~ann@ann.example privately"_s};
    // A private line has no channel, so $channel is filled with ann's nick, the place the answer
    // goes to.
    QTest::newRow("asked privately, $channel is the asker")
        << QByteArrayList{ann + "TvBot :!weather Oslo"}
        << QByteArray("NOTICE ann :Weather for Oslo asked by ann in ann: Oslo$ () TvBot\r\n")
        << QStringList{u"Answered !weather Oslo for ann!~ann@ann.example privately"_s};
    // "!quick" sets its own cool-down of 0 and is answered twice at the same instant. "!rules"
    // leaves it at the default and has placeholders off, so "!rules again" is the same answer and
    // falls under the guard's 10 s.
    QTest::newRow("a cool-down of 0 answers every time; the guard's repeat rule holds the rest")
        << QByteArrayList{ann + "#tervalon :!quick", ann + "#tervalon :!quick", ann + "#tervalon :!rules",
                          ann + "#tervalon :!rules again"}
        << here + "quick\r\n" + here + "quick\r\n" + here + "Be kind\r\n"
        << QStringList{answered.arg(u"!quick"_s), answered.arg(u"!quick"_s), answered.arg(u"!rules"_s),
                       u"Not answering !rules for ann!~ann@ann.example in #tervalon again within 10 s"_s};
    // Here the filled answer depends on the words, so "one" and "two" are separate and the second
    // "one" is the repeat, named in full in the event.
    QTest::newRow("with placeholders, other words are another answer")
        << QByteArrayList{ann + "#tervalon :!say one", ann + "#tervalon :!say two", ann + "#tervalon :!say one"}
        << here + "first word one\r\n" + here + "first word two\r\n"
        << QStringList{answered.arg(u"!say one"_s), answered.arg(u"!say two"_s),
                       u"Not answering !say one for ann!~ann@ann.example in #tervalon again within 10 s"_s};
    // vic is voiced but neither operator nor owner, so !ops and !own are left out. The listing
    // callback also returns "!RULES", which is dropped as the same command as "!rules".
    QTest::newRow("!commands: the asker alone, what they may use")
        << QByteArrayList{From("vic") + "#tervalon :!commands"}
        << QByteArray("NOTICE vic :Commands: !info, !rules, !say hi, !say, !weather, !ten, !price, !long, !voice, !dm, !quick\r\n")
        << QStringList{u"Answered !commands for vic!~vic@vic.example privately"_s};
    QTest::newRow("!commands for an operator who is an owner, in any case")
        << QByteArrayList{From("opal", "annacc") + "#tervalon :!COMMANDS"}
        << QByteArray("NOTICE opal :Commands: !info, !rules, !say hi, !say, !weather, !ten, !price, !long, !ops, !voice, "
                      "!own, !dm, !quick\r\n")
        << QStringList{u"Answered !COMMANDS for opal!~opal@opal.example privately"_s};
    // The leading space keeps " !rules" from being a command, and "!nothing" is not stored, so no
    // word of it reaches the events.
    QTest::newRow("chatter with words: nothing")
        << QByteArrayList{ann + "#tervalon :hello there", ann + "#tervalon : !rules", ann + "#tervalon :!nothing here"}
        << QByteArray() << QStringList();
}

void TestResponder::wordsAndOptions()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, events);
    const TProfile profile = BotProfile();
    RecordingLink link;
    Responder responder(profile, link, BotWhereabouts(), [] { return qint64(1'000'000); });
    AccountTracker accounts(link, [](QByteArrayView cap) { return cap == "account-tag"; });
    // This one line gives the standings for the rows: opal operator, vic voiced, ann plain.
    // Accounts come from the tags on the messages themselves.
    accounts.take(IrcMessage::Parse(":srv 353 TvBot = #tervalon :@opal +vic ann"), "TvBot");
    responder.setAccounts(&accounts);
    responder.setOwners({"annacc"});
    responder.setReplyLookup(WordReplies);
    responder.setOptionsLookup(WordOptions);
    responder.setCommandListing([] {
        return QByteArrayList{"!info", "!rules", "!say hi", "!say", "!weather", "!ten", "!price", "!long", "!ops",
                              "!voice", "!own", "!dm", "!RULES", "!quick"};
    });
    responder.setRules(GuardRules());
    QStringList told;
    connect(&responder, &Responder::happened, this, [&told](const SessionEvent &event) { told += event.text; });
    for (const QByteArray &line : lines)
        responder.privmsg(IrcMessage::Parse(line));
    // take() returns the output of the whole row at once, so the order of the answers is checked
    // together with their text.
    QCOMPARE(link.take(), sent);
    QCOMPARE(told, events);
}

// Where accounts are only asked (WHOX or WHOIS), never followed, an account
// seen once may have logged out since: owners' commands are nobody's there.
void TestResponder::ownersNeedFollowedAccounts()
{
    const TProfile profile = BotProfile();
    RecordingLink link;
    Responder responder(profile, link, BotWhereabouts(), [] { return qint64(0); });
    // No capability is granted, so the tracker has neither tags nor notices to keep an account up
    // to date with.
    AccountTracker accounts(link, [](QByteArrayView) { return false; });
    // A WHOX answer (354) for ann: logged in as annacc.
    accounts.supported(IrcMessage::Parse(":srv 005 TvBot WHOX :are supported"));
    accounts.take(IrcMessage::Parse(":srv 353 TvBot = #tervalon :ann"), "TvBot");
    // The tracker can ask because the 005 line announced WHOX. Taking the WHO request off the link
    // here also leaves it empty, so the check further down sees only what the responder sends.
    QVERIFY(accounts.ask("ann"));
    QCOMPARE(link.take(), QByteArray("WHO ann %na\r\n"));
    accounts.take(IrcMessage::Parse(":srv 354 TvBot ann annacc"), "TvBot");
    // The tracker does hold an account name for ann, and it is an owner's. The refusal below
    // therefore comes from how the account was learnt and not from its being unknown.
    QCOMPARE(accounts.accountOf(IrcMessage::Parse(From("ann") + "#tervalon :x")).name, QByteArray("annacc"));
    responder.setAccounts(&accounts);
    responder.setOwners({"annacc"});
    responder.setReplyLookup(WordReplies);
    responder.setOptionsLookup(WordOptions);
    QStringList told;
    connect(&responder, &Responder::happened, this, [&told](const SessionEvent &event) { told += event.text; });
    responder.privmsg(IrcMessage::Parse(From("ann") + "#tervalon :!own"));
    QCOMPARE(link.take(), QByteArray());
    QCOMPARE(told, QStringList{u"Not answering !own for ann!~ann@ann.example: kept for the owners, and the server does "
                               u"not tell the sender's account"_s});
}

// A list longer than three lines says so; a user's own "!commands" wins.
void TestResponder::longListing()
{
    const TProfile profile = BotProfile();
    RecordingLink link;
    Responder responder(profile, link, BotWhereabouts(), [] { return qint64(0); });
    QByteArrayList names;
    for (int i = 0; i < 100; ++i)
        names += "!command-number-" + QByteArray::number(i);
    // Both lambdas hold names by reference, so the "!commands" appended near the end is found
    // without setting the lookup again.
    responder.setReplyLookup([&](const QByteArray &text) { return names.contains(text) ? QByteArrayList{"x"} : QByteArrayList(); });
    responder.setCommandListing([&] { return names; });
    responder.privmsg(IrcMessage::Parse(From("ann") + "#tervalon :!commands"));
    const QByteArrayList sent = link.take().split('\n');
    // Splitting at the line feed leaves the carriage return on each line and an empty fourth
    // element behind the last one.
    QCOMPARE(sent.size(), 4); // three lines and what follows the last line end
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(sent[i].startsWith("NOTICE ann :"), sent[i].constData());
        QVERIFY2(sent[i].size() <= 512, sent[i].constData());
        // Full lines: the next name would not have fitted.
        QVERIFY2(sent[i].size() > 512 - 100 - 30, sent[i].constData());
    }
    QVERIFY(sent[0].startsWith("NOTICE ann :Commands: !command-number-0, !command-number-1,"));
    QVERIFY(sent[1].startsWith("NOTICE ann :!command-number-"));
    QVERIFY(sent[2].endsWith(", ...\r"));
    // Every name sent is whole, once, in order.
    QByteArray all = sent[0] + ' ' + sent[1] + ' ' + sent[2];
    // Strips the line heads, the opening word and the closing dots, so that only names remain
    // between the spaces. A name may still carry its comma, which the loop takes off before
    // comparing it with the list by position.
    all.replace("NOTICE ann :", "").replace("\r", "").replace("Commands: ", "").replace(" ...", "");
    const QByteArrayList shown = all.split(' ');
    for (qsizetype i = 0; i < shown.size(); ++i)
        QCOMPARE(shown[i].endsWith(',') ? shown[i].chopped(1) : shown[i], names[i]);

    names += "!commands";
    responder.privmsg(IrcMessage::Parse(From("bob") + "#tervalon :!commands"));
    // The stored reply goes to the channel like that of an ordinary command, where the built-in
    // listing would have been a NOTICE to bob alone.
    QCOMPARE(link.take(), QByteArray("PRIVMSG #tervalon :x\r\n"));
}

// Commands said by the bot on their own, on a clock the test moves: in a
// channel where someone spoke since the last turn, never in a silent one,
// never where the bot is not, and through the same road as answers.
void TestResponder::announcements()
{
    const TProfile profile = BotProfile();
    RecordingLink link;
    qint64 now = 0;
    bool inClub = false;
    Responder responder(profile, link,
                        {[](QByteArrayView nick) { return nick == "TvBot"; },
                         [&inClub](QByteArrayView channel) { return channel == "#tervalon" || (inClub && channel == "#club"); },
                         [] { return QByteArray("TvBot"); }},
                        [&now] { return now; });
    responder.setReplyLookup([](const QByteArray &text) {
        return text == "!news" ? QByteArrayList{"News in $channel from $botnick"}
                               : text == "!tip" ? QByteArrayList{"$5 tip"} : QByteArrayList();
    });
    // The two kinds of options are told apart by the output: new-command options fill $channel and
    // $botnick in "!news", while default-constructed ones leave the "$5" of "!tip" untouched.
    responder.setOptionsLookup([](const QByteArray &command) {
        return command == "!news" ? NewCommandOptions() : CommandOptions();
    });
    // The numbers are intervals in minutes. "!gone" has no stored reply, so although it shares the
    // turns of "!news" it adds nothing to what is sent.
    QList<Announcer::Plan> plans{{"!news", "#tervalon", 10}, {"!tip", "#club", 30}, {"!gone", "#tervalon", 10}};
    // The plans are read through this callback, so assigning to the local list later on is enough
    // to change them for the next check().
    responder.setAnnouncements([&plans] { return plans; });
    QStringList told;
    connect(&responder, &Responder::happened, this, [&told](const SessionEvent &event) { told += event.text; });
    Announcer &announcer = responder.announcer();
    // Moves the clock and then calls check() by hand, so an hour of turns passes without waiting.
    // The clock stands at 0 when the turns start.
    const auto minutes = [&now, &announcer](int m) {
        now += qint64(m) * 60'000;
        announcer.check();
    };

    announcer.check(); // before the connection: nothing
    responder.begin();
    announcer.check(); // the turns start
    minutes(10);
    QCOMPARE(link.take(), QByteArray()); // nobody spoke yet
    // Said at minute 10, after that turn was skipped for silence. Nothing goes out at 15 and the
    // announcement comes at 20, so a skipped turn still moves the next one on by a full interval.
    responder.privmsg(IrcMessage::Parse(From("ann") + "#tervalon :hello"));
    minutes(5);
    QCOMPARE(link.take(), QByteArray()); // not yet its turn
    minutes(5);
    QCOMPARE(link.take(), QByteArray("PRIVMSG #tervalon :News in #tervalon from TvBot\r\n"));
    QCOMPARE(told, QStringList{u"Announced !news in #tervalon"_s});
    minutes(10);
    QCOMPARE(link.take(), QByteArray()); // silent since: skipped

    // #club: the bot is not in it until now; then someone speaks there.
    inClub = true;
    // The 30 minutes of "!tip" ran out while the bot was not in #club. The line is expected at
    // minute 40, not 60, so a turn missed for absence stays due instead of waiting another
    // interval.
    responder.privmsg(IrcMessage::Parse(From("bob") + "#club :hi"));
    minutes(10);
    QCOMPARE(link.take(), QByteArray("PRIVMSG #club :$5 tip\r\n"));

    // A changed interval starts afresh; a plan removed says nothing more.
    plans = {{"!news", "#tervalon", 20}};
    // At minute 50 the new interval of 20 begins. ann speaks after that, nothing is due at 60, and
    // "!news" follows at 70.
    minutes(10); // the new turn counts from here
    responder.privmsg(IrcMessage::Parse(From("ann") + "#tervalon :again"));
    minutes(10);
    QCOMPARE(link.take(), QByteArray());
    minutes(10);
    QCOMPARE(link.take(), QByteArray("PRIVMSG #tervalon :News in #tervalon from TvBot\r\n"));
    // Three announcements in total: "!news" at 20, "!tip" at 40 and "!news" at 70. Skipped turns
    // leave no event.
    QCOMPARE(told.size(), 3);

    // The connection ended: nothing until the next one.
    responder.end();
    // Someone speaks and an hour goes by, which would bring "!news" out if the plans were still
    // running; after end() the link must stay empty.
    responder.privmsg(IrcMessage::Parse(From("ann") + "#tervalon :anyone?"));
    minutes(60);
    QCOMPARE(link.take(), QByteArray());
}

QTEST_GUILESS_MAIN(TestResponder)
#include "tst_responder.moc"
