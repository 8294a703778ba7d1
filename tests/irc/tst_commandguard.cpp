// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/CommandGuard.h"

#include <QTest>

// The guard on a clock the test moves: which commands get through, when a
// sender is ignored and for how long, the repeat rule, and the ignore list's
// masks in the server's case mapping.
class TestCommandGuard : public QObject
{
    Q_OBJECT
private slots:
    // Each test makes its own guard and its own clock, so no count, ignore or repeat time passes
    // from one test to the next.
    void floodOfOneUser();
    void nickChangeKeepsTheIgnore();
    void repeatRule();
    void commandsOwnCooldown();
    void rulesOff();
    void listedSenders();
    void masks_data();
    void masks();
    void caseMappingOf();
};

using Verdict = CommandGuard::Verdict;
// Lets the enum be a column of the masks table, which stores its values as metatypes.
Q_DECLARE_METATYPE(CommandGuard::CaseMapping)

namespace {
// The two differ in their hosts, not just in their nicks. The guard counts by host, so with a
// shared one Bob would be ignored along with Ann.
const QByteArray Ann = "ann!~a@flood.example";
const QByteArray Bob = "bob!~b@quiet.example";

// A different command for each number, so that the repeat rule stays out of the tests that count
// commands.
QByteArray Numbered(int i)
{
    return "!c" + QByteArray::number(i);
}
} // namespace

void TestCommandGuard::floodOfOneUser()
{
    // Milliseconds. The guard's clock reads this variable by reference, so assigning to it is all
    // it takes to let time pass.
    qint64 now = 0;
    CommandGuard guard([&now] { return now; });
    guard.setRules(CommandGuard::Rules()); // 12 in 60 s, 5 minutes, 10 s

    // Ann: 20 commands in 10 s, one every 500 ms; Bob one a second all the while.
    QList<Verdict> ann;
    QList<Verdict> bob;
    // The clock runs from 0 to 9,500 ms, well within the window of 60 s, so no command drops out
    // of Ann's count during the loop.
    for (int i = 0; i < 20; ++i) {
        now = i * 500;
        // With i = 12 the clock stands at 6,000 ms and this is her 13th command: the ignore begins
        // there, and the times below are reckoned from it.
        ann += guard.check(Ann, "#tervalon", Numbered(i));
        // Even numbers give Bob 10 commands, fewer than the 12 allowed. His begin with "!b", so
        // they never repeat one of Ann's.
        if (i % 2 == 0)
            bob += guard.check(Bob, "#tervalon", "!b" + QByteArray::number(i));
    }
    QList<Verdict> expected(12, Verdict::Answer);
    expected += Verdict::StartsIgnoring; // the 13th within 60 s
    expected += QList<Verdict>(7, Verdict::Ignoring);
    QCOMPARE(ann, expected);
    QCOMPARE(bob, QList<Verdict>(10, Verdict::Answer));
    // The command that starts the ignore counts as held back too: 1 + 7 = 8.
    QCOMPARE(guard.ignoredHeld(), 8);
    QCOMPARE(guard.repeatsHeld(), 0);

    // Ignored from the 13th command (at 6 s) for 300 s.
    now = 6'000 + 300'000 - 1;
    // One millisecond before the end she is still ignored; at exactly 306,000 ms she is answered
    // again.
    QCOMPARE(guard.check(Ann, "#tervalon", "!late"), Verdict::Ignoring);
    // Ann asked the same in the same channel a moment ago, but she got no answer, so no repeat
    // time has begun and Bob gets his.
    QCOMPARE(guard.check(Bob, "#tervalon", "!late"), Verdict::Answer);
    now = 6'000 + 300'000;
    QCOMPARE(guard.check(Ann, "#tervalon", "!again"), Verdict::Answer);
    // Counted afresh: 11 more answered, the 13th since the ignore ended ignores again.
    for (int i = 0; i < 11; ++i)
        QCOMPARE(guard.check(Ann, "#tervalon", Numbered(100 + i)), Verdict::Answer);
    // "!again" and the 11 of the loop make 12 answered commands; this one is the 13th. The clock
    // stands still, so they all fall into one window.
    QCOMPARE(guard.check(Ann, "#tervalon", "!one-too-many"), Verdict::StartsIgnoring);
}

void TestCommandGuard::nickChangeKeepsTheIgnore()
{
    qint64 now = 0;
    CommandGuard guard([&now] { return now; });
    // In order: commands allowed, window in seconds, ignore in seconds, repeat time in seconds,
    // ignore list. The repeat time is 0 here so that "!a" can be asked again at once and only the
    // count decides.
    guard.setRules({2, 60, 300, 0, {}});
    QCOMPARE(guard.check("ann!~a@Flood.Example", "#c", "!a"), Verdict::Answer);
    QCOMPARE(guard.check("ann!~a@flood.example", "#c", "!a"), Verdict::Answer);
    QCOMPARE(guard.check("ann!~a@flood.example", "#c", "!a"), Verdict::StartsIgnoring);
    // Another nick, another user name: the host is what counts (in any case).
    QCOMPARE(guard.check("Ann2!other@FLOOD.example", "", "!a"), Verdict::Ignoring);
    // Commands spread out never trip the rule: the window slides.
    for (int i = 0; i < 10; ++i) {
        // A limit of 2 in 60 s, and a command every 30 s. At 460,000 ms those of 400,000 and
        // 430,000 lie behind; the third is answered, so one exactly 60 s old no longer counts.
        now = 400'000 + i * 30'000;
        QCOMPARE(guard.check(Bob, "#c", "!a"), Verdict::Answer);
    }
}

void TestCommandGuard::repeatRule()
{
    qint64 now = 0;
    CommandGuard guard([&now] { return now; });
    guard.setRules(CommandGuard::Rules());
    QCOMPARE(guard.check(Ann, "#tervalon", "!rules"), Verdict::Answer);
    now = 3'000;
    // Bob asks the same in the same channel (in another case of its name): still on everyone's screen.
    QCOMPARE(guard.check(Bob, "#TERVALON", "!rules"), Verdict::Repeated);
    // Elsewhere, another command, or privately: answered.
    QCOMPARE(guard.check(Bob, "#other", "!rules"), Verdict::Answer);
    QCOMPARE(guard.check(Bob, "#tervalon", "!info"), Verdict::Answer);
    // Asked twice privately at the same moment and answered both times: an empty channel has no
    // repeat time.
    QCOMPARE(guard.check(Bob, "", "!rules"), Verdict::Answer);
    QCOMPARE(guard.check(Bob, "", "!rules"), Verdict::Answer);
    now = 9'999;
    QCOMPARE(guard.check(Ann, "#tervalon", "!rules"), Verdict::Repeated);
    // 10 s after the answer, not after the refused asks.
    now = 10'000;
    // The refusals at 3,000 and 9,999 ms did not prolong the wait, otherwise this would be refused
    // as well. The end is exact: 10,000 ms after the answer is late enough.
    QCOMPARE(guard.check(Bob, "#tervalon", "!rules"), Verdict::Answer);
    // The two refusals at 3,000 and 9,999 ms. They are counted apart from the ignored commands,
    // which stay at 0.
    QCOMPARE(guard.repeatsHeld(), 2);
    QCOMPARE(guard.ignoredHeld(), 0);
}

// A command's own cool-down in place of the repeat time, longer or shorter;
// 0 lets it be asked again at once.
void TestCommandGuard::commandsOwnCooldown()
{
    qint64 now = 0;
    CommandGuard guard([&now] { return now; });
    guard.setRules(CommandGuard::Rules()); // repeat 10 s
    // The last argument is the command's own time in seconds; calls without it fall back on the
    // repeat time of the rules.
    QCOMPARE(guard.check(Ann, "#tervalon", "!news", 60), Verdict::Answer);
    QCOMPARE(guard.check(Ann, "#tervalon", "!now", 0), Verdict::Answer);
    QCOMPARE(guard.check(Bob, "#tervalon", "!quick", 2), Verdict::Answer);
    now = 2'000;
    // Exactly 2 s after the first answer, and long before the general 10 s: the shorter time
    // replaces the general one.
    QCOMPARE(guard.check(Bob, "#tervalon", "!quick", 2), Verdict::Answer);
    QCOMPARE(guard.check(Bob, "#tervalon", "!now", 0), Verdict::Answer);
    now = 30'000; // past the repeat time, within the minute
    QCOMPARE(guard.check(Bob, "#tervalon", "!news", 60), Verdict::Repeated);
    now = 60'000;
    // 60 s after the answer at 0, though only 30 s after the refusal, which again does not count.
    QCOMPARE(guard.check(Bob, "#tervalon", "!news", 60), Verdict::Answer);
    QCOMPARE(guard.repeatsHeld(), 1);
}

void TestCommandGuard::rulesOff()
{
    qint64 now = 0;
    CommandGuard guard([&now] { return now; });
    // Each set has one zero among count, window and ignore time, and any of them switches the
    // flood rule off. A count of 0 does not mean that nothing is allowed.
    for (const CommandGuard::Rules &off :
         {CommandGuard::Rules{0, 60, 300, 0, {}}, CommandGuard::Rules{12, 0, 300, 0, {}},
          CommandGuard::Rules{12, 60, 0, 0, {}}}) {
        guard.setRules(off);
        // 30 commands go far beyond the limit of 12. The repeat time is 0 in all three sets, or
        // the second "!rules" would already be refused.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(guard.check(Ann, "#tervalon", "!rules"), Verdict::Answer);
    }
}

void TestCommandGuard::listedSenders()
{
    qint64 now = 0;
    CommandGuard guard([&now] { return now; });
    guard.setRules({12, 60, 300, 10, {"troll", "*@*.spam.example"}});
    QCOMPARE(guard.check("Troll!t@h", "#c", "!a"), Verdict::Listed);
    // The first command of a listed sender and the later ones get different verdicts, so a caller
    // can treat the first one apart.
    QCOMPARE(guard.check("troll!t@h", "#c", "!a"), Verdict::ListedAgain);
    QCOMPARE(guard.check("x!y@a.spam.example", "", "!a"), Verdict::Listed);
    // A mask without "!" or "@" covers the whole nick; "troll" does not match a longer nick that
    // begins with it.
    QCOMPARE(guard.check("trolls!t@h", "#c", "!a"), Verdict::Answer);
    // Listed and ListedAgain both count as held back: two from the first sender, one from the
    // second.
    QCOMPARE(guard.ignoredHeld(), 3);
}

void TestCommandGuard::masks_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<CommandGuard::CaseMapping>("mapping");
    QTest::addColumn<bool>("matches");
    using M = CommandGuard::CaseMapping;
    const QByteArray ann = "Ann!~ann@host.example";
    QTest::newRow("exact") << QByteArray("Ann!~ann@host.example") << ann << M::Rfc1459 << true;
    QTest::newRow("letters in any case") << QByteArray("ANN!~ANN@HOST.EXAMPLE") << ann << M::Ascii << true;
    QTest::newRow("star for all") << QByteArray("*") << ann << M::Rfc1459 << true;
    QTest::newRow("star for the host") << QByteArray("*!*@host.example") << ann << M::Rfc1459 << true;
    QTest::newRow("star in the middle") << QByteArray("a*!*@*.example") << ann << M::Rfc1459 << true;
    QTest::newRow("stars back to back") << QByteArray("**!**@**") << ann << M::Rfc1459 << true;
    QTest::newRow("star needs the rest") << QByteArray("*!*@other.example") << ann << M::Rfc1459 << false;
    // The host holds "ex" twice, so one of the stars next to "ex" in the mask has to take in the
    // other one before "ample" can reach the end.
    QTest::newRow("star after a false start") << QByteArray("*!*@*ex*ample") << QByteArray("a!b@exexample") << M::Rfc1459 << true;
    QTest::newRow("question mark one byte") << QByteArray("A?n!*") << ann << M::Rfc1459 << true;
    // The mask asks for four bytes before the "!" and the nick has three, as "?" cannot stand for
    // nothing.
    QTest::newRow("question mark not none") << QByteArray("An?n!*") << ann << M::Rfc1459 << false;
    QTest::newRow("question mark not two") << QByteArray("?!*") << ann << M::Rfc1459 << false;
    QTest::newRow("nick alone stands for nick!*@*") << QByteArray("ann") << ann << M::Rfc1459 << true;
    QTest::newRow("nick alone is no prefix") << QByteArray("an") << ann << M::Rfc1459 << false;
    QTest::newRow("user@host stands for *!user@host") << QByteArray("~ann@host.example") << ann << M::Rfc1459 << true;
    QTest::newRow("mask longer than the prefix") << QByteArray("Ann!~ann@host.example.org") << ann << M::Rfc1459 << false;
    // RFC 1459: {}|^ are the lower case of []\~.
    QTest::newRow("rfc1459 [] against {}") << QByteArray("[tv]!*@*") << QByteArray("{TV}!u@h") << M::Rfc1459 << true;
    // The doubled backslash is C++ spelling; the mask holds a single one.
    QTest::newRow("rfc1459 backslash against |") << QByteArray("a\\b!*@*") << QByteArray("A|B!u@h") << M::Rfc1459 << true;
    QTest::newRow("rfc1459 ~ against ^") << QByteArray("x~!*@*") << QByteArray("x^!u@h") << M::Rfc1459 << true;
    QTest::newRow("rfc1459 {}|^ against []\\~") << QByteArray("{}|^!*@*") << QByteArray("[]\\~!u@h") << M::Rfc1459 << true;
    QTest::newRow("strict-rfc1459 [] against {}") << QByteArray("[tv]!*@*") << QByteArray("{tv}!u@h") << M::StrictRfc1459 << true;
    QTest::newRow("strict-rfc1459 ~ is not ^") << QByteArray("x~!*@*") << QByteArray("x^!u@h") << M::StrictRfc1459 << false;
    QTest::newRow("ascii [] is not {}") << QByteArray("[tv]!*@*") << QByteArray("{tv}!u@h") << M::Ascii << false;
    QTest::newRow("ascii backslash is not |") << QByteArray("a\\b!*@*") << QByteArray("a|b!u@h") << M::Ascii << false;
    // The bytes are a capital and a small letter in Latin-1, yet they stay different: no mapping
    // here reaches beyond ASCII.
    QTest::newRow("high bytes as they are") << QByteArray("\xC4*") << QByteArray("\xE4!u@h") << M::Rfc1459 << false;
    // Without a sender even the mask that matches everything finds nothing, so such a command is
    // answered and not listed.
    QTest::newRow("empty prefix") << QByteArray("*") << QByteArray() << M::Rfc1459 << false;
}

void TestCommandGuard::masks()
{
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, prefix);
    QFETCH(CommandGuard::CaseMapping, mapping);
    QFETCH(bool, matches);
    // WholeMask completes the short forms first, "ann" to "ann!*@*" for example; Matches then
    // compares complete masks.
    QCOMPARE(CommandGuard::Matches(CommandGuard::WholeMask(mask), prefix, mapping), matches);
    // The same through the guard's ignore list.
    qint64 now = 0;
    CommandGuard guard([&now] { return now; });
    // The mask goes in as typed, so the guard has to complete it by itself. The mapping is set
    // after the list and must still apply to it.
    guard.setRules({12, 60, 300, 10, {mask}});
    guard.setCaseMapping(mapping);
    QCOMPARE(guard.check(prefix, "#c", "!a"), matches ? Verdict::Listed : Verdict::Answer);
}

void TestCommandGuard::caseMappingOf()
{
    using M = CommandGuard::CaseMapping;
    QCOMPARE(CommandGuard::CaseMappingOf("ascii"), M::Ascii);
    QCOMPARE(CommandGuard::CaseMappingOf("rfc1459"), M::Rfc1459);
    QCOMPARE(CommandGuard::CaseMappingOf("strict-rfc1459"), M::StrictRfc1459);
    // Names it does not know, and an empty one, fall back on rfc1459.
    QCOMPARE(CommandGuard::CaseMappingOf("rfc7613"), M::Rfc1459);
    QCOMPARE(CommandGuard::CaseMappingOf(""), M::Rfc1459);
}

QTEST_GUILESS_MAIN(TestCommandGuard)
#include "tst_commandguard.moc"
