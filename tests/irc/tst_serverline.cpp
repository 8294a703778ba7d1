// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ServerLine.h"

#include <QTest>

// The readings of a server line that the session's reactions rest on, each
// on lines as servers send them and on the odd ones.
class TestServerLine : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls a slot named X_data() first and then runs X() once for each row that it added.
    // The class has no fields, so rows and slots do not depend on one another or on their order.
    void fromServer_data();
    void fromServer();
    void saysThrottled_data();
    void saysThrottled();
    void namesBan_data();
    void namesBan();
    void isError_data();
    void isError();
    void numerics_data();
    void numerics();
    void sameNick_data();
    void sameNick();
    void refusalText_data();
    void refusalText();
};

// The rows hold the rule that a sender is a user when its prefix has a "!", as in nick!user@host.
// The prefix runs from the leading colon to the first space, or to the end of the line when there
// is no space. A line without a prefix counts as the server's own.
void TestServerLine::fromServer_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("fromServer");

    QTest::newRow("no prefix") << QByteArray("ERROR :Closing Link: 127.0.0.1 (Throttled)") << true;
    QTest::newRow("server name") << QByteArray(":irc.example.net NOTICE * :*** Looking up your hostname") << true;
    QTest::newRow("numeric") << QByteArray(":irc.example.net 465 TvBot :You are banned") << true;
    // The words "too fast" would satisfy SaysThrottled(), so the prefix has to be looked at as
    // well, or any user could make a notice pass for the server's refusal.
    QTest::newRow("user") << QByteArray(":al!~al@host NOTICE TvBot :reconnecting too fast?") << false;
    // The colons inside the IPv6 host belong to the prefix. Ending the prefix at the second colon
    // instead of the space would cut it short.
    QTest::newRow("user on IPv6") << QByteArray(":al!~al@2001:db8::7 PRIVMSG #c :x") << false;
    // Here the "!" comes after the first space, in the text. Searching the whole line for it would
    // take this server for a user.
    QTest::newRow("\"!\" after the prefix") << QByteArray(":irc.example.net NOTICE * :hey!you") << true;
    QTest::newRow("prefix alone, a user") << QByteArray(":al!~al@host") << false;
    QTest::newRow("prefix alone, a server") << QByteArray(":irc.example.net") << true;
    QTest::newRow("empty") << QByteArray() << true;
}

void TestServerLine::fromServer()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, fromServer);
    QCOMPARE(ServerLine::FromServer(line), fromServer);
}

// Two marks count, in any letter case: "throttled" and "too fast". The rows that give false each
// miss one narrowly, so a looser search, for "throttle" or "fast" alone, fails here.
void TestServerLine::saysThrottled_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("throttled");

    QTest::newRow("ngircd") << QByteArray("ERROR :Closing connection: Reconnecting too fast") << true;
    QTest::newRow("inspircd") << QByteArray("ERROR :Closing link: (u@127.0.0.1) [Throttled]") << true;
    QTest::newRow("upper case") << QByteArray("ERROR :TOO FAST") << true;
    QTest::newRow("throttle without -d") << QByteArray("ERROR :Connection throttle active") << false;
    QTest::newRow("fast alone") << QByteArray("NOTICE * :fast servers") << false;
    // The phrase is matched with exactly one space; runs of spaces are not folded together first.
    QTest::newRow("two spaces") << QByteArray("ERROR :too  fast") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestServerLine::saysThrottled()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, throttled);
    QCOMPARE(ServerLine::SaysThrottled(text), throttled);
}

// Two kinds of wording name a ban, both in any letter case. One is K, G or Z followed by "line",
// with "-", ":" or nothing between them. The other is the word "ban" with the endings "s", "ned"
// or "ning", where no letter may stand before it.
void TestServerLine::namesBan_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ban");

    QTest::newRow("K-lined") << QByteArray("ERROR :Closing Link: 127.0.0.1 (K-lined)") << true;
    QTest::newRow("G-Line") << QByteArray("ERROR :Closing link: (u@h) [G-Line: spam]") << true;
    QTest::newRow("Z-Lined") << QByteArray("ERROR :Closing link: [Z-Lined: go]") << true;
    QTest::newRow("kline") << QByteArray("ERROR :You are klined") << true;
    QTest::newRow("gline") << QByteArray("ERROR :GLINE active") << true;
    QTest::newRow("zline") << QByteArray("ERROR :zline") << true;
    QTest::newRow("K:Line") << QByteArray("ERROR :Closing Link: (K:Line)") << true;
    QTest::newRow("G:line") << QByteArray("ERROR :g:line") << true;
    QTest::newRow("Z:LINE") << QByteArray("ERROR :Z:LINE") << true;
    QTest::newRow("banned") << QByteArray("ERROR :You are banned from this server") << true;
    QTest::newRow("Ban at the start") << QByteArray("Ban: spam") << true;
    // A digit before "ban" does not make it part of a longer word; a letter does, as in "urban".
    QTest::newRow("ban after a digit") << QByteArray("ERROR :7ban") << true;
    QTest::newRow("inside a word") << QByteArray("ERROR :urban legend") << false;
    // The first "ban" sits inside "suburban" and does not count, the second starts a word and
    // does. The search must therefore go on after a rejected hit instead of giving up at the first
    // one.
    QTest::newRow("inside, then a word") << QByteArray("ERROR :suburban; banned") << true;
    QTest::newRow("other line") << QByteArray("ERROR :Closing Link: 127.0.0.1 (Ping timeout)") << false;
    // The end of the word matters too: "bandwidth" and, below, "banner" start with "ban" but go on
    // with letters that are none of its accepted endings.
    QTest::newRow("a word that starts like it: bandwidth")
        << QByteArray("ERROR :Closing Link: 127.0.0.1 (Max SendQ exceeded: bandwidth)") << false;
    QTest::newRow("banner") << QByteArray("ERROR :Closing Link: (Banner mismatch)") << false;
    QTest::newRow("bans, in parentheses") << QByteArray("ERROR :Closing Link: (bans)") << true;
    QTest::newRow("banning") << QByteArray("ERROR :Network is banning you") << true;
    // "line" needs its K, G or Z directly before it or across one "-" or ":". Here a space stands
    // there, so ordinary talk of lines is no ban.
    QTest::newRow("lines of text") << QByteArray("ERROR :too many lines") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestServerLine::namesBan()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ban);
    QCOMPARE(ServerLine::NamesBan(text), ban);
}

// IsError() gets the line and the command already read from it. A line without a prefix arrives
// with an empty command and is judged by its start, "ERROR " with the space; a prefixed one is
// judged by its command.
void TestServerLine::isError_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("command"); // as the session reads it: empty without a prefix
    QTest::addColumn<bool>("error");

    QTest::newRow("without prefix") << QByteArray("ERROR :Closing Link") << QByteArray() << true;
    QTest::newRow("with prefix") << QByteArray(":irc.example.net ERROR :Closing") << QByteArray("ERROR") << true;
    // With nothing after the word there is no space to match, so a bare "ERROR" is not taken as
    // one. The same space keeps "ERRORS" out in the next row.
    QTest::newRow("no parameter") << QByteArray("ERROR") << QByteArray() << false;
    QTest::newRow("longer word") << QByteArray("ERRORS :x") << QByteArray() << false;
    QTest::newRow("lower case") << QByteArray("error :x") << QByteArray() << false;
    // "ERROR" stands in the text while the command is NOTICE, so finding the word somewhere in the
    // line must not be enough.
    QTest::newRow("text of a notice") << QByteArray(":srv NOTICE * :ERROR x") << QByteArray("NOTICE") << false;
}

void TestServerLine::isError()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, command);
    QFETCH(bool, error);
    QCOMPARE(ServerLine::IsError(line, command), error);
}

// The "refuses" column holds a single word, so a row claims at most one of the three refusals. As
// numerics() compares every predicate on every row, a number that slipped into a second group
// would fail as well.
void TestServerLine::numerics_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QByteArray>("refuses"); // "nick", "join", "for good" or empty

    QTest::newRow("001") << QByteArray("001") << true << QByteArray();
    QTest::newRow("376") << QByteArray("376") << true << QByteArray();
    QTest::newRow("999") << QByteArray("999") << true << QByteArray();
    // The code doubles as the row's name, so a failure names the numeric at fault.
    for (const char *nick : {"431", "432", "433", "436", "437"})
        QTest::newRow(nick) << QByteArray(nick) << true << QByteArray("nick");
    // These lie just outside or between the codes above. A range test from 431 to 437 would
    // wrongly take in 434 and 435.
    for (const char *near : {"430", "434", "435", "438"})
        QTest::newRow(near) << QByteArray(near) << true << QByteArray();
    // 403, 476 and 479 refuse a JOIN like the others, but numerics() also expects NamesNoChannel()
    // to hold for them.
    for (const char *join : {"471", "473", "474", "475", "477", "403", "476", "479"})
        QTest::newRow(join) << QByteArray(join) << true << QByteArray("join");
    // 472 is a mode the server does not know, said of MODE, not of a JOIN.
    for (const char *near : {"470", "472", "478", "402", "404"})
        QTest::newRow(near) << QByteArray(near) << true << QByteArray();
    // These belong to neither the nick nor the join group, so RefusesNick() and RefusesJoin() must
    // both be false for them.
    for (const char *forGood : {"464", "465"})
        QTest::newRow(forGood) << QByteArray(forGood) << true << QByteArray("for good");
    for (const char *near : {"463", "466"})
        QTest::newRow(near) << QByteArray(near) << true << QByteArray();
    // IsNumeric() wants exactly three characters, all of them digits. The rows from here on break
    // the length or one of the positions.
    QTest::newRow("two digits") << QByteArray("37") << false << QByteArray();
    QTest::newRow("four digits") << QByteArray("3760") << false << QByteArray();
    QTest::newRow("letter first") << QByteArray("a76") << false << QByteArray();
    QTest::newRow("letter last") << QByteArray("37x") << false << QByteArray();
    QTest::newRow("word") << QByteArray("PRIVMSG") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
}

void TestServerLine::numerics()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, numeric);
    QFETCH(QByteArray, refuses);
    QCOMPARE(ServerLine::IsNumeric(command), numeric);
    QCOMPARE(ServerLine::RefusesNick(command), refuses == "nick");
    QCOMPARE(ServerLine::RefusesJoin(command), refuses == "join");
    // This is a subset of the join refusals, not a fourth group: for 403 both RefusesJoin() and
    // NamesNoChannel() hold, for 471 just the first.
    QCOMPARE(ServerLine::NamesNoChannel(command), command == "403" || command == "476" || command == "479");
    QCOMPARE(ServerLine::RefusesForGood(command), refuses == "for good");
}

// Nicks are compared whole and without regard to letter case. A nick that merely starts like the
// other is a different one, which matters for names such as TvBot and TvBot_.
void TestServerLine::sameNick_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("equal") << QByteArray("TvBot") << QByteArray("TvBot") << true;
    QTest::newRow("case") << QByteArray("TvBot") << QByteArray("tVbOT") << true;
    QTest::newRow("longer") << QByteArray("TvBot") << QByteArray("TvBot_") << false;
    QTest::newRow("other") << QByteArray("TvBot") << QByteArray("TvBo1") << false;
    QTest::newRow("one empty") << QByteArray() << QByteArray("TvBot") << false;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
}

void TestServerLine::sameNick()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(ServerLine::SameNick(a, b), same);
    // The order of the arguments must not matter, so each row is also checked the other way round.
    // Otherwise a comparison over the length of the first nick alone could pass the "longer" row.
    QCOMPARE(ServerLine::SameNick(b, a), same);
}

// The text is built from the parameters. The first one of a numeric, the target, is dropped; the
// last one is the message; whatever stands between is joined with spaces and put before it with ":
// ". So "TvBot #a #b :Need..." becomes "#a #b: Need...".
void TestServerLine::refusalText_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");

    QTest::newRow("channel named") << QByteArray(":srv 474 TvBot #tervalon :Cannot join channel (+b)")
                                   << QStringLiteral("#tervalon: Cannot join channel (+b)");
    // Before registration the target is "*". It is dropped like a nick, and the nick that was
    // refused remains as the name before the message.
    QTest::newRow("nick named, before registration")
        << QByteArray(":srv 433 * TvBot :Nickname is already in use") << QStringLiteral("TvBot: Nickname is already in use");
    QTest::newRow("nothing named") << QByteArray(":srv 465 TvBot :You are banned from this server")
                                   << QStringLiteral("You are banned from this server");
    QTest::newRow("two named") << QByteArray(":srv 477 TvBot #a #b :Need a registered nick")
                               << QStringLiteral("#a #b: Need a registered nick");
    // The single parameter is the message itself. Dropping the first parameter as the target
    // regardless would leave nothing to show.
    QTest::newRow("target alone") << QByteArray(":srv 464 :Password incorrect") << QStringLiteral("Password incorrect");
    // ERROR has no target, so its one parameter is kept whole, with or without a prefix.
    QTest::newRow("ERROR without prefix, nothing taken off")
        << QByteArray("ERROR :Closing Link: 127.0.0.1 (K-lined)") << QStringLiteral("Closing Link: 127.0.0.1 (K-lined)");
    QTest::newRow("ERROR with prefix") << QByteArray(":srv ERROR :Closing Link") << QStringLiteral("Closing Link");
    // A last parameter without its colon still counts as the message, as long as it is one word.
    QTest::newRow("no trailing colon") << QByteArray(":srv 471 TvBot #full Full") << QStringLiteral("#full: Full");
    // Each byte becomes the character of the same number, 0xE9 turning into U+00E9. Read as UTF-8,
    // these lone high bytes would be invalid and the letters lost.
    QTest::newRow("high bytes as Latin-1") << QByteArray(":srv 474 TvBot #caf\xe9 :verboten \xdf")
                                           << QStringLiteral("#caf\u00e9: verboten \u00df");
    QTest::newRow("no parameters") << QByteArray(":srv 465") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestServerLine::refusalText()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QCOMPARE(ServerLine::RefusalText(line), text);
}

// This main creates no application object; the functions under test are static and work on the
// bytes they are given.
QTEST_APPLESS_MAIN(TestServerLine)
#include "tst_serverline.moc"
