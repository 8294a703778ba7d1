// SPDX-License-Identifier: GPL-3.0-or-later
// Who may ask, on ngircd and on InspIRCd, with the profile's files written by
// hand: an operator (the first in the channel), a voiced user and a plain one
// each ask every command; "!commands" tells each what they may use; a private
// answer, a cool-down and an announcement run on a clock the test moves.
// The servers tell no services accounts: a command kept for owners is
// nobody's. Ident is off in the servers: no port113 lock.

#include "run/ProfileBot.h"
#include "tests/support/IrcTestClient.h"
#include "tests/support/TestIrcd.h"
#include "tests/support/ScratchDir.h"

#include <QTest>

#include <algorithm>

#include <memory>

namespace {
const QByteArray Channel = "#askers";

std::unique_ptr<TestIrcd> Start(const QByteArray &kind)
{
    TestIrcd::Options options;
    options.ident = false;
    // The clients here ask faster than ngircd's penalty lets through.
    options.penalty = false;
    return TestIrcd::started(kind, options);
}

const QByteArray Commands = "C!all\r\nMfor all, $nick\r\n"
                            "C!voice\r\nMfor the voiced\r\n"
                            "C!ops\r\nMfor operators\r\n"
                            "C!own\r\nMfor owners\r\n"
                            "C!dm\r\nMjust for $nick\r\n"
                            "C!cool\r\nMcool\r\n"
                            "C!news\r\nMnews in $channel\r\n";
const QByteArray Options = "command=!all\nplaceholders=on\n"
                           "command=!voice\nwho=voiced\n"
                           "command=!ops\nwho=operators\n"
                           "command=!own\nwho=owners\n"
                           "command=!dm\nanswer=private\nplaceholders=on\n"
                           "command=!cool\ncooldown=30\n"
                           "command=!news\nevery=10\nchannel=" + Channel + "\nplaceholders=on\n";
} // namespace

class TestAskers : public QObject
{
    Q_OBJECT
private slots:
    void levels_data();
    void levels();
};

void TestAskers::levels_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("ngircd") << QByteArray("ngircd");
    QTest::newRow("inspircd") << QByteArray("inspircd");
}

void TestAskers::levels()
{
    QFETCH(QByteArray, kind);
    // InspIRCd lets a client's burst through at one line a second.
    const int waitMs = kind == "inspircd" ? 20'000 : 5'000;
    ScratchDir dir(ScratchDir::WithProfileDir);
    QVERIFY(dir.isValid());
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.mao")), Commands));
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.opt")), Options));
    // Every asker comes from 127.0.0.1: the flood rule, which counts per host,
    // is off, and so is the repeat rule, as three ask the same in turn.
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.ini")),
                       "[Connection]\nPaceOutput=false\nReconnect=false\nKeepLog=false\n[Guard]\nFloodCommands=0\nRepeatSeconds=0\n"
                       "[Owners]\nAccounts=someone\n"));
    std::unique_ptr<TestIrcd> server = Start(kind);
    QVERIFY(server);

    IrcTestClient opal;
    IrcTestClient vic;
    IrcTestClient ann;
    QVERIFY(opal.registerAs(server->port(), "opal"));
    QVERIFY(opal.join(Channel)); // first in: the channel's operator
    QVERIFY(vic.registerAs(server->port(), "vic"));
    QVERIFY(vic.join(Channel));
    QVERIFY(ann.registerAs(server->port(), "ann"));
    QVERIFY(ann.join(Channel));

    ProfileBot bot(0);
    bot.profile().Name = "home";
    bot.profile().Server = "127.0.0.1";
    bot.profile().Port = server->port();
    bot.profile().Nick = "TvAsk";
    bot.profile().Channel = Channel;
    qint64 now = 1'000'000;
    bot.session().setGuardClock([&now] { return now; });
    QStringList events;
    QObject::connect(&bot.session(), &Session::happened, &bot.session(),
                     [&events](const SessionEvent &event) { events += event.text; });
    bool settled = false;
    bot.takeSettings([&settled] { settled = true; });
    QVERIFY(settled);
    bot.session().OnlineButtonClick();
    QVERIFY(!ann.waitForLine(IrcTestClient::from("TvAsk"), waitMs).isEmpty()); // its JOIN
    // The announcement's turns count from here.
    bot.session().responder().announcer().check();
    opal.send("MODE " + Channel + " +v vic");
    QVERIFY(!ann.waitForLine(IrcTestClient::command("MODE"), waitMs).isEmpty());

    const auto says = [&](IrcTestClient &who, const QByteArray &text) { who.send("PRIVMSG " + Channel + " :" + text); };
    const QByteArray head = " PRIVMSG " + Channel + " :";
    const auto botSaid = [&](int count) {
        QByteArrayList texts;
        for (const QByteArray &line : ann.waitForLines(IrcTestClient::from("TvAsk"), count, waitMs))
            texts += line.contains(head) ? line.mid(line.indexOf(head) + head.size()) : "unexpected: " + line;
        return texts;
    };

    // Each asks every level; only what they may use is answered. InspIRCd
    // paces each client on its own, so the three come through interleaved.
    for (IrcTestClient *asker : {&ann, &vic, &opal})
        for (const QByteArray &command : {"!own", "!ops", "!voice", "!all"})
            says(*asker, command);
    QByteArrayList answers = botSaid(6);
    QVERIFY2(answers.size() == 6, qPrintable(events.join(u'\n')));
    std::sort(answers.begin(), answers.end());
    QCOMPARE(answers, (QByteArrayList{"for all, ann", "for all, opal", "for all, vic", "for operators", "for the voiced",
                                      "for the voiced"}));
    // Each refusal is in the log with its reason.
    const auto logged = [&events](const QString &head, const QString &reason) {
        return std::any_of(events.cbegin(), events.cend(),
                           [&](const QString &e) { return e.startsWith(head) && e.endsWith(reason); });
    };
    QVERIFY2(logged(u"Not answering !ops for ann!"_qs, u": only operators of #askers may ask"_qs), qPrintable(events.join(u'\n')));
    QVERIFY2(logged(u"Not answering !voice for ann!"_qs, u": only voiced users and operators of #askers may ask"_qs),
             qPrintable(events.join(u'\n')));
    const QString owners = u"kept for the owners, and the server does not tell the sender's account"_qs;
    QVERIFY2(logged(u"Not answering !own for opal!"_qs, owners), qPrintable(events.join(u'\n')));

    // "!commands": by NOTICE, each their own list.
    const IrcTestClient::Match noticeFrom = [](const QByteArray &line) {
        return line.startsWith(":TvAsk!") && line.contains(" NOTICE ");
    };
    const QByteArray all = "!info, !all, ";
    const QByteArray rest = "!dm, !cool, !news";
    const QList<std::pair<IrcTestClient *, QByteArray>> lists{
        {&ann, "Commands: " + all + rest},
        {&vic, "Commands: " + all + "!voice, " + rest},
        {&opal, "Commands: " + all + "!voice, !ops, " + rest},
    };
    for (const auto &[asker, expected] : lists) {
        says(*asker, "!commands");
        const QByteArray notice = asker->waitForLine(noticeFrom, waitMs);
        QVERIFY2(notice.endsWith(" NOTICE " + QByteArray(asker == &ann ? "ann" : asker == &vic ? "vic" : "opal") + " :"
                                 + expected),
                 notice.constData());
    }

    // A private answer: a NOTICE to the asker; the channel hears nothing of it.
    says(vic, "!dm");
    QVERIFY2(vic.waitForLine(noticeFrom, waitMs).endsWith(" NOTICE vic :just for vic"), "no NOTICE");

    // The cool-down: 30 s of the test's clock, not the guard's 10.
    says(ann, "!cool");
    QCOMPARE(botSaid(1), QByteArrayList{"cool"});
    now += 20'000;
    says(ann, "!cool");
    says(ann, "!all");
    QCOMPARE(botSaid(1), QByteArrayList{"for all, ann"});
    now += 11'000;
    says(ann, "!cool");
    QCOMPARE(botSaid(1), QByteArrayList{"cool"});

    // The announcement: the channel spoke since its turns began, so it is said;
    // ten minutes of silence later it is not.
    now += 10 * 60'000;
    bot.session().responder().announcer().check();
    QCOMPARE(botSaid(1), QByteArrayList{"news in " + Channel});
    now += 10 * 60'000;
    bot.session().responder().announcer().check();
    says(ann, "!all");
    QCOMPARE(botSaid(1), QByteArrayList{"for all, ann"}); // and no news before it
    QVERIFY(events.contains(u"Announced !news in #askers"_qs));
    QCOMPARE(events.count(u"Announced !news in #askers"_qs), 1);

    // The options file changed by hand while online: the next ask follows it.
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.opt")), "command=!ops\nwho=everyone\n"));
    says(ann, "!ops");
    QCOMPARE(botSaid(1), QByteArrayList{"for operators"});
    bot.session().OfflineButtonClick();
}

QTEST_GUILESS_MAIN(TestAskers)
#include "tst_askers.moc"
