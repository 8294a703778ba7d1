// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IRC.h"
#include "bot/IrcMessage.h"
#include "bot/NickKeeper.h"
#include "bot/ServerLine.h"
#include "tests/support/RecordingLink.h"

#include <QSignalSpy>
#include <QTest>

#include <utility>

// The nick of one connection fed the server's lines by hand: which NICK and
// MODE lines it sends, the nick it ends up with, when it gives up, and
// whether it goes on asking for its own nick (the regain timer's tick is
// driven by the test).
class TestNickKeeper : public QObject
{
    Q_OBJECT
private slots:
    void conversations_data();
    void conversations();
};

namespace {
// What the session hands the keeper, by the line's command.
void Feed(NickKeeper &keeper, const QByteArray &line)
{
    const IrcMessage message = IrcMessage::Parse(line);
    const QByteArrayView command = message.command;
    // A line of any other command fails the row. QFAIL returns from Feed alone, so the caller's
    // loop would still go on to the next line.
    if (command == "001")
        keeper.welcomed(message);
    else if (command == "005")
        keeper.supported(message);
    else if (ServerLine::RefusesNick(command))
        keeper.nickRefused(message);
    else if (command == "NICK")
        keeper.renamed(message.nick, message.text());
    else
        QFAIL(line.constData());
}

// Joins the NICK lines in the order given. The result is compared byte for byte with what the link
// recorded, so both the order and the number of requests are checked.
QByteArray Nicks(std::initializer_list<const char *> nicks)
{
    QByteArray lines;
    for (const char *nick : nicks)
        lines += IRC::MakeNick(nick);
    return lines;
}

// The leading QByteArray makes the chain join bytes, as two bare char pointers cannot be added.
// Refused("433", "x") gives ":srv 433 * x :Nickname refused".
QByteArray Refused(const char *code, const char *nick)
{
    return QByteArray(":srv ") + code + " * " + nick + " :Nickname refused";
}

// Names x, not the nick last asked for. Rows that feed it several times still expect the next
// alternative, so the keeper has to go by the nick it holds, not by the one in the line.
const QByteArray Taken = Refused("433", "x");
} // namespace

// Values are streamed in the order of the columns, and conversations() fetches them by the names
// given here, so a new column needs a change in both functions and in each row.
void TestNickKeeper::conversations_data()
{
    QTest::addColumn<QByteArray>("nick"); // the profile's
    QTest::addColumn<QByteArray>("altNick"); // the settings'
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("held"); // nick() at the end
    QTest::addColumn<QByteArray>("exhausted"); // the line it gave up on; empty: it did not
    QTest::addColumn<bool>("regaining");
    QTest::addColumn<int>("queued"); // lines waiting when the timer ticks
    QTest::addColumn<QByteArray>("regain"); // what the tick sends

    const QByteArray none;
    const QByteArray welcome = ":srv 001 %1 :Welcome";
    // QByteArray(welcome) is a copy because replace() edits in place, and the template has to stay
    // whole for the next row.
    const auto welcomeAs = [&](const char *nick) { return QByteArray(welcome).replace("%1", nick); };

    QTest::newRow("taken: nick and underscore")
        << QByteArray("TvBot") << none << QByteArrayList{Taken} << Nicks({"TvBot_"}) << QByteArray("TvBot_") << none
        << false << 0 << none;
    QTest::newRow("taken: the alternative of the settings")
        << QByteArray("TvBot") << QByteArray("Helper") << QByteArrayList{Taken} << Nicks({"Helper"})
        << QByteArray("Helper") << none << false << 0 << none;
    // The alternative of the settings stands in for the underscore form. The digits then replace
    // the last letter instead of being appended: TvBot gives TvBo1, not TvBot1.
    QTest::newRow("alternative, then digits")
        << QByteArray("TvBot") << QByteArray("Helper") << QByteArrayList{Taken, Taken, Taken}
        << Nicks({"Helper", "TvBo1", "TvBo2"}) << QByteArray("TvBo2") << none << false << 0 << none;
    QTest::newRow("436 and 437 alike")
        << QByteArray("TvBot") << none << QByteArrayList{Refused("436", "TvBot"), Refused("437", "TvBot_")}
        << Nicks({"TvBot_", "TvBo1"}) << QByteArray("TvBo1") << none << false << 0 << none;
    QTest::newRow("alternative cut to 9")
        << QByteArray("TvBot") << QByteArray("LongHelperName") << QByteArrayList{Taken} << Nicks({"LongHelpe"})
        << QByteArray("LongHelpe") << none << false << 0 << none;
    // The nick already fills the 9 bytes assumed before the server names a length. Tervalon9_ is
    // cut back to the refused nick itself, so that candidate is passed over.
    QTest::newRow("underscore cut away: next is a digit")
        << QByteArray("Tervalon9") << none << QByteArrayList{Taken} << Nicks({"Tervalon1"}) << QByteArray("Tervalon1")
        << none << false << 0 << none;
    // Candidates are compared without regard to case: tvbo1 was refused, so TvBo1 is skipped and
    // TvBo2 comes next.
    QTest::newRow("alternative like a derived one is not tried twice")
        << QByteArray("TvBot") << QByteArray("tvbo1") << QByteArrayList{Taken, Taken} << Nicks({"tvbo1", "TvBo2"})
        << QByteArray("TvBo2") << none << false << 0 << none;
    // Ten refusals allow nine alternatives: the underscore form and the digits 1 to 8. The tenth
    // refusal ends it with TvBo8 still held, and TvBo9 is not asked for.
    QTest::newRow("ten refusals")
        << QByteArray("TvBot") << none << QByteArrayList(10, Taken)
        << Nicks({"TvBot_", "TvBo1", "TvBo2", "TvBo3", "TvBo4", "TvBo5", "TvBo6", "TvBo7", "TvBo8"})
        << QByteArray("TvBo8") << Taken << false << 0 << none;
    // The underscore form is cut away and the digit 9 gives the profile's own nick, which leaves
    // eight candidates. The ninth refusal finds none, and nick() is then empty, unlike after ten
    // refusals, where the last one stays.
    QTest::newRow("alternatives run out before ten refusals")
        << QByteArray("Tervalon9") << none << QByteArrayList(9, Taken)
        << Nicks({"Tervalon1", "Tervalon2", "Tervalon3", "Tervalon4", "Tervalon5", "Tervalon6", "Tervalon7",
                  "Tervalon8"})
        << none << Taken << false << 0 << none;
    // With a length of 5, TvBot_ is cut to TvBot, the nick just refused, so the first request is
    // already a digit form.
    QTest::newRow("NICKLEN before registration cuts the alternatives")
        << QByteArray("TvBot") << none << QByteArrayList{":srv 005 * NICKLEN=5 :are supported by this server", Taken}
        << Nicks({"TvBo1"}) << QByteArray("TvBo1") << none << false << 0 << none;
    QTest::newRow("431: no nick at all")
        << QByteArray("TvBot") << none << QByteArrayList{Refused("431", "")} << none << QByteArray("TvBot")
        << Refused("431", "") << false << 0 << none;
    QTest::newRow("432 cuts to 9")
        << QByteArray("TervalonBot1") << none << QByteArrayList{Refused("432", "TervalonBot1")} << Nicks({"TervalonB"})
        << QByteArray("TervalonB") << none << false << 0 << none;
    // The first 432 is answered by cutting 12 bytes to 9. The second finds nothing left to cut, so
    // the keeper gives up.
    QTest::newRow("432 twice")
        << QByteArray("TervalonBot1") << none
        << QByteArrayList{Refused("432", "TervalonBot1"), Refused("432", "TervalonB")} << Nicks({"TervalonB"})
        << QByteArray("TervalonB") << Refused("432", "TervalonB") << false << 0 << none;
    QTest::newRow("432 on a short nick")
        << QByteArray("TvBot") << none << QByteArrayList{Refused("432", "TvBot")} << none << QByteArray("TvBot")
        << Refused("432", "TvBot") << false << 0 << none;
    QTest::newRow("432, then taken: alternatives of the cut nick")
        << QByteArray("TervalonBot1") << none << QByteArrayList{Refused("432", "TervalonBot1"), Taken}
        << Nicks({"TervalonB", "Tervalon1"}) << QByteArray("Tervalon1") << none << false << 0 << none;
    QTest::newRow("registered as the alternative: regains")
        << QByteArray("TvBot") << none << QByteArrayList{Taken, welcomeAs("TvBot_")} << Nicks({"TvBot_"})
        << QByteArray("TvBot_") << none << true << 0 << Nicks({"TvBot"});
    QTest::newRow("answers waiting in the queue: the regain waits behind them, never skipped")
        << QByteArray("TvBot") << none << QByteArrayList{Taken, welcomeAs("TvBot_")} << Nicks({"TvBot_"})
        << QByteArray("TvBot_") << none << true << 40 << Nicks({"TvBot"});
    QTest::newRow("renamed by the server after registration: regains")
        << QByteArray("TvBot") << none << QByteArrayList{welcomeAs("TvBot"), ":TvBot!u@h NICK :Guest4711"} << none
        << QByteArray("Guest4711") << none << true << 0 << Nicks({"TvBot"});
    // TvBot_ cut to one byte is T, which differs from TvBot and is asked for. A digit in place of
    // its last letter would leave a bare digit, which cannot start a nick, so the second refusal
    // ends it.
    QTest::newRow("NICKLEN 1: no bare digits, then given up")
        << QByteArray("TvBot") << none
        << QByteArrayList{":srv 005 * NICKLEN=1 :are supported by this server", Taken, Taken} << Nicks({"T"}) << none
        << Taken << false << 0 << none;
    QTest::newRow("refusal after registration: no alternative")
        << QByteArray("TvBot") << none
        << QByteArrayList{Taken, welcomeAs("TvBot_"), ":srv 433 TvBot_ TvBot :Nickname is already in use"}
        << Nicks({"TvBot_"}) << QByteArray("TvBot_") << none << true << 0 << Nicks({"TvBot"});
    QTest::newRow("registered under its own nick")
        << QByteArray("TvBot") << none << QByteArrayList{welcomeAs("TvBot")} << none << QByteArray("TvBot") << none
        << false << 0 << none;
    QTest::newRow("the server's nick counts, in its case")
        << QByteArray("TvBot") << none << QByteArrayList{welcomeAs("tvbot")} << none << QByteArray("tvbot") << none
        << false << 0 << none;
    QTest::newRow("renamed to its own nick: stops asking")
        << QByteArray("TvBot") << none << QByteArrayList{Taken, welcomeAs("TvBot_"), ":TvBot_!u@h NICK :TvBot"}
        << Nicks({"TvBot_"}) << QByteArray("TvBot") << none << false << 0 << none;
    QTest::newRow("someone else renamed")
        << QByteArray("TvBot") << none << QByteArrayList{Taken, welcomeAs("TvBot_"), ":Al!u@h NICK :Ally"}
        << Nicks({"TvBot_"}) << QByteArray("TvBot_") << none << true << 0 << Nicks({"TvBot"});
    // The wanted nick is compared at the length in force: TervalonBot1 cut to 9 is TervalonB, so
    // the bot counts as being under its own nick.
    QTest::newRow("cut nick is its own under NICKLEN 9")
        << QByteArray("TervalonBot1") << none << QByteArrayList{Refused("432", "TervalonBot1"), welcomeAs("TervalonB")}
        << Nicks({"TervalonB"}) << QByteArray("TervalonB") << none << false << 0 << none;
    // The same start as the row before, but a length of 30 has room for all 12 bytes. TervalonB is
    // no longer the wanted nick, and regaining starts after registration.
    QTest::newRow("longer NICKLEN: the whole nick again")
        << QByteArray("TervalonBot1") << none
        << QByteArrayList{Refused("432", "TervalonBot1"), welcomeAs("TervalonB"),
                          ":srv 005 TervalonB NICKLEN=30 :are supported by this server"}
        << Nicks({"TervalonB"}) << QByteArray("TervalonB") << none << true << 0 << Nicks({"TervalonBot1"});
    // No NICKLEN is told here. That the server registered a 12-byte nick is proof enough that it
    // takes more than 9, so the regain asks for the whole nick, not for TervalonB.
    QTest::newRow("a longer nick taken raises the length")
        << QByteArray("TervalonBot1") << none
        << QByteArrayList{welcomeAs("TervalonBot1"), ":TervalonBot1!u@h NICK :Guest1",
                          ":srv 005 Guest1 CHANTYPES=# :are supported"}
        << none << QByteArray("Guest1") << none << true << 0 << Nicks({"TervalonBot1"});
    // Had one of the three values been taken, the length would no longer be 9 and TervalonB would
    // stop counting as the bot's own nick.
    QTest::newRow("bad NICKLEN ignored")
        << QByteArray("TervalonBot1") << none
        << QByteArrayList{Refused("432", "TervalonBot1"), welcomeAs("TervalonB"),
                          ":srv 005 TervalonB NICKLEN=x NICKLEN=0 NICKLEN=-3 :are supported"}
        << Nicks({"TervalonB"}) << QByteArray("TervalonB") << none << false << 0 << none;
    QTest::newRow("BOT mode once, after 001")
        << QByteArray("TvBot") << none
        << QByteArrayList{welcomeAs("TvBot"), ":srv 005 TvBot BOT=B CHANTYPES=# :are supported",
                          ":srv 005 TvBot BOT=B :are supported"}
        << IRC::MakeMode("TvBot", "+B") << QByteArray("TvBot") << none << false << 0 << none;
    QTest::newRow("BOT mode under the nick held")
        << QByteArray("TvBot") << none
        << QByteArrayList{Taken, welcomeAs("TvBot_"), ":srv 005 TvBot_ BOT=b :are supported"}
        << Nicks({"TvBot_"}) + IRC::MakeMode("TvBot_", "+b") << QByteArray("TvBot_") << none << true << 0
        << Nicks({"TvBot"});
    QTest::newRow("BOT before 001 ignored")
        << QByteArray("TvBot") << none << QByteArrayList{":srv 005 * BOT=B :are supported", welcomeAs("TvBot")} << none
        << QByteArray("TvBot") << none << false << 0 << none;
    QTest::newRow("BOT= without a mode")
        << QByteArray("TvBot") << none << QByteArrayList{welcomeAs("TvBot"), ":srv 005 TvBot BOT= :are supported"}
        << none << QByteArray("TvBot") << none << false << 0 << none;
    QTest::newRow("BOT as the trailing text is no token")
        << QByteArray("TvBot") << none << QByteArrayList{welcomeAs("TvBot"), ":srv 005 TvBot :BOT=B"} << none
        << QByteArray("TvBot") << none << false << 0 << none;
}

void TestNickKeeper::conversations()
{
    QFETCH(QByteArray, nick);
    QFETCH(QByteArray, altNick);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, exhausted);
    QFETCH(bool, regaining);
    QFETCH(int, queued);
    QFETCH(QByteArray, regain);

    TProfile profile;
    profile.Nick = nick;
    RecordingLink link;
    NickKeeper keeper(profile, link);
    // Attached before begin(), so no signal is missed while the lines are fed.
    QSignalSpy gaveUp(&keeper, &NickKeeper::exhausted);
    // Sends no NICK itself: the row registered under its own nick expects nothing on the link,
    // although nick() holds the profile's nick from here on.
    keeper.begin(altNick);
    QCOMPARE(keeper.nick(), nick);

    for (const QByteArray &line : lines) {
        QVERIFY2(gaveUp.isEmpty(), "a line after the keeper gave up");
        Feed(keeper, line);
    }
    QCOMPARE(link.take(), sent);
    QCOMPARE(keeper.nick(), held);
    QCOMPARE(gaveUp.size(), exhausted.isEmpty() ? 0 : 1);
    // The size check above has returned on a mismatch, so first() has an entry to read here. The
    // signal's argument is the refusing line as it was fed.
    if (!exhausted.isEmpty())
        QCOMPARE(gaveUp.first().first().toByteArray(), exhausted);
    QCOMPARE(keeper.isRegaining(), regaining);

    // The tick asks again as long as the bot is registered under another nick.
    link.queued = queued;
    keeper.tryRegain();
    QCOMPARE(link.take(), regain);
    if (!regain.isEmpty()) {
        // Its NICK still waits: the next tick adds none; once it has left, it asks again.
        link.queued = 1;
        keeper.tryRegain();
        QCOMPARE(link.take(), QByteArray());
        link.queued = 0;
        keeper.tryRegain();
        QCOMPARE(link.take(), regain);
    }
    // Ticking alone must not change the state, whether or not a NICK was sent.
    QCOMPARE(keeper.isRegaining(), regaining);
    // A link that went down ends the asking.
    link.up = false;
    // The keeper finds out about the dead link in this call, so the state is read after it. Rows
    // that were not regaining must stay so.
    keeper.tryRegain();
    QVERIFY(!keeper.isRegaining());
    // So does the end of the connection; the next one starts as afresh as a
    // keeper that never saw a line.
    link.up = true;
    keeper.stop();
    keeper.begin(altNick);
    QCOMPARE(keeper.nick(), nick);
    RecordingLink freshLink;
    NickKeeper fresh(profile, freshLink);
    QSignalSpy freshGaveUp(&fresh, &NickKeeper::exhausted);
    fresh.begin(altNick);
    // Drops the signal of the row's own conversation, so that the counts below cover the same two
    // lines.
    gaveUp.clear();
    // These two lines bring out leftovers: a length learnt from NICKLEN, a count of refusals or a
    // registered state kept over stop() would make the two keepers answer differently.
    for (const QByteArray &line : QByteArrayList{Refused("432", nick.constData()), Taken}) {
        Feed(keeper, line);
        Feed(fresh, line);
    }
    // The link was last emptied before the tick on the dead link, so anything sent by that tick or
    // by stop() would show up here too.
    QCOMPARE(link.take(), freshLink.take());
    QCOMPARE(keeper.nick(), fresh.nick());
    QCOMPARE(gaveUp.size(), freshGaveUp.size());
}

QTEST_MAIN(TestNickKeeper)
#include "tst_nickkeeper.moc"
