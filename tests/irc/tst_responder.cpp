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

class TestResponder : public QObject
{
    Q_OBJECT
private slots:
    void conversations_data();
    void conversations();
    void rulesHoldAtOnce();
    void lookupAsksWhoSentIt_data();
    void lookupAsksWhoSentIt();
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

QByteArray Lines(const QByteArray &head, const QByteArrayList &texts)
{
    QByteArray lines;
    for (const QByteArray &text : texts)
        lines += head + text + "\r\n";
    return lines;
}

const QString AnnAnswered = QStringLiteral("Answered %1 for ann!~a@ann.example in #tervalon");
} // namespace

void TestResponder::conversations_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("events");

    const QByteArray rules = Lines("PRIVMSG #tervalon :", {"Be kind", " "});
    QTest::newRow("a command in the bot's channel: answered there, an empty line as a space")
        << QByteArrayList{Ann + "#tervalon :!rules"} << rules << QStringList{AnnAnswered.arg(u"!rules"_s)};
    QTest::newRow("the command's case does not matter to the lookup")
        << QByteArrayList{Ann + "#tervalon :!RULES"} << rules << QStringList{AnnAnswered.arg(u"!RULES"_s)};
    QTest::newRow("!info: the box, then a stored !info")
        << QByteArrayList{Ann + "#tervalon :!info"} << Lines("PRIVMSG #tervalon :", InfoBox())
        << QStringList{AnnAnswered.arg(u"!info"_s)};
    QTest::newRow("!INFO is no box")
        << QByteArrayList{Ann + "#tervalon :!INFO"} << QByteArray() << QStringList();
    QTest::newRow("in the bot's other channel, whatever its case")
        << QByteArrayList{Ann + "#Club :!rules"} << Lines("PRIVMSG #Club :", {"Be kind", " "})
        << QStringList{QStringLiteral("Answered !rules for ann!~a@ann.example in #Club")};
    QTest::newRow("said to the bot: the sender alone, by NOTICE")
        << QByteArrayList{Ann + "tvbot :!rules"} << Lines("NOTICE ann :", {"Be kind", " "})
        << QStringList{QStringLiteral("Answered !rules for ann!~a@ann.example privately")};
    QTest::newRow("said elsewhere: the profile's channel")
        << QByteArrayList{Ann + "#elsewhere :!rules"} << rules << QStringList{AnnAnswered.arg(u"!rules"_s)};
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
    QTest::newRow("CTCP PING echoes its argument; without one, none")
        << QByteArrayList{Ann + "TvBot :\x01PING 12345\x01", Bob + "TvBot :\x01ping\x01"}
        << QByteArray("NOTICE ann :\x01PING 12345\x01\r\nNOTICE bob :\x01PING\x01\r\n")
        << QStringList{ctcp.arg(u"PING"_s), QStringLiteral("Answered CTCP PING for bob!~b@bob.example")};
    QTest::newRow("CTCP CLIENTINFO, its end byte missing")
        << QByteArrayList{Ann + "TvBot :\x01" "CLIENTINFO"} << QByteArray("NOTICE ann :\x01" "CLIENTINFO CLIENTINFO PING TIME VERSION\x01\r\n")
        << QStringList{ctcp.arg(u"CLIENTINFO"_s)};
    QTest::newRow("ACTION and unknown CTCP are left alone, and CTCP is never a command")
        << QByteArrayList{Ann + "#tervalon :\x01" "ACTION waves\x01", Ann + "#tervalon :\x01" "FINGER\x01",
                          Ann + "#tervalon :\x01!rules\x01"}
        << QByteArray() << QStringList();
    QTest::newRow("network bytes in an event are shown, never obeyed")
        << QByteArrayList{":a\x03" "4b!~x@h PRIVMSG #tervalon :!rules"} << rules
        << QStringList{QStringLiteral("Answered !rules for a\\x034b!~x@h in #tervalon")};
}

void TestResponder::conversations()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, events);

    TProfile profile;
    profile.Nick = "TvBot";
    profile.Channel = "#tervalon";
    RecordingLink link;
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
    QCOMPARE(link.ahead, QByteArray());
    QCOMPARE(told, events);
}

// The guard's rules and the ignore list count from the moment they are set,
// as the owner changes them while the bot is online.
void TestResponder::rulesHoldAtOnce()
{
    TProfile profile;
    profile.Nick = "TvBot";
    profile.Channel = "#tervalon";
    RecordingLink link;
    qint64 now = 0;
    Responder responder(profile, link, {[](QByteArrayView) { return false; }, [](QByteArrayView) { return true; }},
                        [&now] { return now; });
    responder.setReplyLookup(Replies);
    QSignalSpy held(&responder, &Responder::heldChanged);

    GuardRules rules;
    rules.masks = {"*!*@bob.example"};
    responder.setRules(rules);
    responder.privmsg(IrcMessage::Parse(Bob + "#tervalon :!rules"));
    QCOMPARE(link.take(), QByteArray());
    QCOMPARE(responder.ignoredHeld(), 1);
    QCOMPARE(held.count(), 1);

    responder.setRules(GuardRules());
    now += 11'000;
    responder.privmsg(IrcMessage::Parse(Bob + "#tervalon :!rules"));
    QCOMPARE(link.take(), Lines("PRIVMSG #tervalon :", {"Be kind", " "}));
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
    TProfile profile;
    profile.Nick = "TvBot";
    profile.Channel = "#tervalon";
    RecordingLink link;
    Responder responder(profile, link, {[](QByteArrayView) { return false; }, [](QByteArrayView) { return true; }},
                        [] { return qint64(0); });
    AccountTracker accounts(link, [accountTag](QByteArrayView cap) { return accountTag && cap == "account-tag"; });
    accounts.take(IrcMessage::Parse(":srv 353 TvBot = #tervalon :@ann +bob"), "TvBot");
    responder.setAccounts(&accounts);
    QList<AccountTracker::Account> asked;
    QList<AccountTracker::Standing> standings;
    responder.setReplyLookup([&](const QByteArray &text) {
        asked += responder.askingAccount();
        standings += responder.askingStanding();
        return text == "!rules" ? QByteArrayList{"Be kind"} : QByteArrayList();
    });
    responder.privmsg(IrcMessage::Parse(line));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(int(asked.first().kind), kind);
    QCOMPARE(asked.first().name, account);
    QCOMPARE(standings.first().op, op);
    QVERIFY(standings.first().voiced);
    QCOMPARE(int(responder.askingAccount().kind), int(AccountTracker::Account::Kind::Unknown));
    QCOMPARE(link.take(), QByteArray("PRIVMSG #tervalon :Be kind\r\n"));
}

QTEST_GUILESS_MAIN(TestResponder)
#include "tst_responder.moc"
