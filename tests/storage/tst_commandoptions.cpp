// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/AppError.h"
#include "storage/CommandFile.h"
#include "storage/CommandOptions.h"
#include "tests/storage/StorageTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace QTest {
// Specialising QTest::toString lets a failing QCOMPARE print the first entries that differ instead
// of only saying that they do. It has to stand before the comparisons that use it. The caller
// frees the returned text, so it is made by QTest's own toString.
template <>
inline char *toString(const CommandOptionsEntry &e)
{
    const CommandOptions &o = e.options;
    // The sum is wrapped in a QByteArray so that the overload for byte arrays is picked whatever
    // type the concatenation has.
    return QTest::toString(QByteArray(e.command + " who " + QByteArray::number(int(o.who)) + " answer "
                                      + QByteArray::number(int(o.answer)) + " cooldown "
                                      + QByteArray::number(o.cooldownSeconds) + " placeholders "
                                      + QByteArray::number(o.placeholders) + " every " + QByteArray::number(o.everyMinutes)
                                      + " in " + o.announceChannel));
}
} // namespace QTest

namespace {
// The defaults of every and channel, 0 and empty, stand for no announcement. A cooldown of -1 is
// what reading gives when the key is left out.
CommandOptionsEntry Entry(const QByteArray &command, CommandOptions::Who who, CommandOptions::Answer answer, int cooldown,
                          bool placeholders, int every = 0, const QByteArray &channel = {})
{
    return {command, {who, answer, cooldown, placeholders, every, channel}};
}
using Who = CommandOptions::Who;
using Answer = CommandOptions::Answer;
} // namespace

// The options kept beside the command file: whatever the file holds, reading
// keeps what is sound and names each line it could not take; writing gives a
// file that reads back the same; the command store gives a new command
// placeholders and forgets a deleted one's options.
class TestCommandOptions : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so no row sees the files of another.
    // cleanup() has destroyed the old directory by then; assigning here alone would build the new
    // one while the old one still lived.
    void init() { m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir); }
    void cleanup() { m_dir.reset(); }

    void parse_data();
    void parse();
    void roundTrip();
    void problemsOfKeptOptions_data();
    void problemsOfKeptOptions();
    void newCommandsTakePlaceholders();
    void cacheFollowsTheFile();

private:
    std::unique_ptr<ScratchDir> m_dir;
};

void TestCommandOptions::parse_data()
{
    // QFETCH in parse() finds the columns by these names and types, so both places must change
    // together.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<CommandOptionsEntry>>("entries");
    QTest::addColumn<QList<int>>("problemLines");
    QTest::newRow("empty") << QByteArray() << QList<CommandOptionsEntry>{} << QList<int>{};
    // The CR must go with the line end, or "voiced\r" would match no value. The comment line
    // counts as no problem.
    QTest::newRow("every key, CR LF")
        << QByteArray("# a comment\r\ncommand=!rules\r\nwho=voiced\r\nanswer=private\r\ncooldown=30\r\n"
                      "placeholders=on\r\nevery=60\r\nchannel=#tervalon\r\n")
        << QList<CommandOptionsEntry>{Entry("!rules", Who::Voiced, Answer::Private, 30, true, 60, "#tervalon")}
        << QList<int>{};
    // A command line ends the block before it: who=operators stays with !a, and !b b starts again
    // from the defaults.
    QTest::newRow("keys left out keep their defaults, placeholders off")
        << QByteArray("command=!a\nwho=operators\ncommand=!b b\n")
        << QList<CommandOptionsEntry>{Entry("!a", Who::Operators, Answer::Here, -1, false),
                                      Entry("!b b", Who::Everyone, Answer::Here, -1, false)}
        << QList<int>{};
    // \xE9 alone is not valid UTF-8, so a detour through decoded text would alter the command.
    // cooldown=guard is a sound value and reads as -1.
    QTest::newRow("command text kept as bytes, spaces and all")
        << QByteArray("command= !x \xE9\nwho=owners\ncooldown=guard\n")
        << QList<CommandOptionsEntry>{Entry(" !x \xE9", Who::Owners, Answer::Here, -1, false)} << QList<int>{};
    QTest::newRow("bad values named by line, the rest kept")
        << QByteArray("command=!a\nwho=admins\nanswer=here\ncooldown=-5\nevery=5\nplaceholders=yes\nchannel=nohash\n"
                      "stray\ncooldown=86401\nevery=10\n")
        << QList<CommandOptionsEntry>{Entry("!a", Who::Everyone, Answer::Here, -1, false, 10)}
        << QList<int>{2, 4, 5, 6, 7, 8, 9};
    QTest::newRow("lines before any block, an empty command")
        << QByteArray("who=voiced\ncommand=\nanswer=private\ncommand=!z\nanswer=private\n")
        << QList<CommandOptionsEntry>{Entry("!z", Who::Everyone, Answer::Private, -1, false)} << QList<int>{1, 2, 3};
    // The two blocks become one entry, which keeps the spelling of the first.
    QTest::newRow("a second block of a command adds to the first, any case")
        << QByteArray("command=!Rules\nwho=voiced\ncommand=!RULES\nanswer=private\n")
        << QList<CommandOptionsEntry>{Entry("!Rules", Who::Voiced, Answer::Private, -1, false)} << QList<int>{};
    // Bytes() carries the NULs that a plain C string would end at. The literal is split before b
    // because b is a hex digit and would otherwise join the \x00 escape.
    QTest::newRow("binary garbage") << Bytes("\x00\xff=\x01\ncommand=!a\x00" "b\n\x02=\x03")
                                    << QList<CommandOptionsEntry>{Entry(Bytes("!a\x00" "b"), Who::Everyone, Answer::Here,
                                                                        -1, false)}
                                    << QList<int>{1, 3};
}

void TestCommandOptions::parse()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<CommandOptionsEntry>, entries);
    QFETCH(QList<int>, problemLines);
    const CommandOptionsTable table = ParseCommandOptions(content);
    QCOMPARE(table.entries, entries);
    QList<int> lines;
    // The line number is the second word of a problem, followed by one character: "2:" is chopped
    // to "2". Other wording would give 0 and fail the comparison.
    for (const QString &problem : table.problems)
        lines += problem.section(u' ', 1, 1).chopped(1).toInt();
    QCOMPARE(lines, problemLines);
}

void TestCommandOptions::roundTrip()
{
    // The values sit on the edges of their ranges: cool-downs of 0 and 86400 seconds, intervals of
    // 10 and 10080 minutes.
    const QList<CommandOptionsEntry> entries{
        Entry("!rules", Who::Voiced, Answer::Private, 0, true, 10, "#a"),
        Entry("!x y \xFF", Who::Owners, Answer::Here, 86'400, false, 10'080, "&b"),
        Entry("!z", Who::Operators, Answer::Here, -1, true),
    };
    SaveCommandOptions("home", entries);
    const CommandOptionsTable back = LoadCommandOptions("home");
    QCOMPARE(back.entries, entries);
    QVERIFY(back.problems.isEmpty());
    QVERIFY(!QFile::exists(ProfilePath(QStringLiteral("home.opt.tmp"))));
    // Line ends inside a command text cannot start lines of their own.
    SaveCommandOptions("home", {Entry("!a\r\nwho=owners", Who::Everyone, Answer::Here, -1, false)});
    // The CR and LF are dropped and the rest is joined. Had they been written as they are, this
    // would read back as !a with who=owners.
    QCOMPARE(LoadCommandOptions("home").entries,
             (QList<CommandOptionsEntry>{Entry("!awho=owners", Who::Everyone, Answer::Here, -1, false)}));
    // The options of any case of a command; the defaults without a block.
    QCOMPARE(back.of("!RULES").who, Who::Voiced);
    // The table was loaded before the second save and is a value of its own, so it still holds the
    // first entries.
    QCOMPARE(back.of("!none"), CommandOptions());
    // An empty table leaves no file behind.
    SaveCommandOptions("home", {});
    QVERIFY(!QFile::exists(ProfilePath(QStringLiteral("home.opt"))));
    // The name would lead out of the profile directory, so it is refused with an exception.
    QVERIFY_THROWS_EXCEPTION(AppError, SaveCommandOptions("../x", entries));
}

void TestCommandOptions::problemsOfKeptOptions_data()
{
    QTest::addColumn<CommandOptions>("options");
    QTest::addColumn<QString>("problem"); // empty: sound
    const auto with = [](int cooldown, int every, const QByteArray &channel) {
        CommandOptions options;
        options.cooldownSeconds = cooldown;
        options.everyMinutes = every;
        options.announceChannel = channel;
        return options;
    };
    QTest::newRow("defaults") << CommandOptions() << QString();
    // Channel names match in any case: #Main is accepted for the bot's #main.
    QTest::newRow("every 10 in a channel of the bot") << with(5, 10, "#Main") << QString();
    // The channel is a sound one, so only the interval can be at fault.
    QTest::newRow("every 9") << with(-1, 9, "#main")
                             << QStringLiteral("An announcement comes every 10 to 10080 minutes");
    QTest::newRow("a channel the bot is not in") << with(-1, 30, "#other")
                                                 << QStringLiteral("An announcement goes to one of the bot's channels");
    QTest::newRow("no channel") << with(-1, 30, "") << QStringLiteral("An announcement goes to one of the bot's channels");
    // With an interval of 0 the empty channel is not a problem, which leaves the cool-down, one
    // second too long.
    QTest::newRow("cool-down too long") << with(86'401, 0, "")
                                        << QStringLiteral("The cool-down goes from 0 to 86400 seconds");
}

void TestCommandOptions::problemsOfKeptOptions()
{
    QFETCH(CommandOptions, options);
    QFETCH(QString, problem);
    QCOMPARE(CommandOptionsProblem(options, {"#main", "#two"}), problem);
}

void TestCommandOptions::newCommandsTakePlaceholders()
{
    TProfile profile;
    profile.Name = "home";
    CommandStore store(profile);
    // A command already in the file before options existed keeps them off.
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.mao")), "C!old\r\nM$5 a month\r\n"));
    store.AddCommand("!OLD", {"a second block"});
    // !OLD matches the !old in the file, so it is no new command and no options are written.
    QVERIFY(!QFile::exists(ProfilePath(QStringLiteral("home.opt"))));
    store.AddCommand("!new", {"Hi $nick"});
    QCOMPARE(LoadCommandOptions("home").entries,
             (QList<CommandOptionsEntry>{Entry("!new", Who::Everyone, Answer::Here, -1, true)}));
    // Options the owner set are not overwritten by adding to the command.
    StoreCommandOptions("home", "!old", {Who::Voiced, Answer::Here, -1, false, 0, {}});
    store.AddCommand("!old", {"third"});
    QCOMPARE(LoadCommandOptions("home").of("!old").who, Who::Voiced);
    // A deleted command's options go with it.
    QVERIFY(store.DeleteCommand("!new", 3));
    QCOMPARE(LoadCommandOptions("home").entries,
             (QList<CommandOptionsEntry>{Entry("!old", Who::Voiced, Answer::Here, -1, false)}));
    // Adding appends a block in the spelling given, even for a known command, and deleting !new
    // takes its block out from between the others.
    QCOMPARE(ReadBytes(ProfilePath(QStringLiteral("home.mao"))),
             QByteArray("C!old\r\nM$5 a month\r\nC!OLD\r\nMa second block\r\nC!old\r\nMthird\r\n"));
}

void TestCommandOptions::cacheFollowsTheFile()
{
    CommandOptionsCache cache;
    QVERIFY(cache.table("home").entries.isEmpty());
    const quint64 first = cache.generation();
    QVERIFY(cache.table("home").entries.isEmpty());
    // The generation stands still while the file, here a missing one, is unchanged.
    QCOMPARE(cache.generation(), first); // nothing changed: not read again
    QVERIFY(WriteBytes(ProfilePath(QStringLiteral("home.opt")), "command=!a\nwho=voiced\n"));
    QCOMPARE(cache.table("home").of("!a").who, Who::Voiced);
    // The same size, written again: a rename gives the file a new inode.
    SaveCommandOptions("home", {Entry("!a", Who::Operators, Answer::Here, -1, false)});
    QCOMPARE(cache.table("home").of("!a").who, Who::Operators);
    // A file that cannot be read: defaults, and the reason.
    QVERIFY(QFile::remove(ProfilePath(QStringLiteral("home.opt"))));
    // A directory in the file's place makes reading fail whatever the user's rights are. The file
    // has to be removed first, since mkdir fails on a name in use.
    QVERIFY(QDir().mkdir(ProfilePath(QStringLiteral("home.opt"))));
    const CommandOptionsTable &broken = cache.table("home");
    QVERIFY(broken.entries.isEmpty());
    QCOMPARE(broken.problems.size(), 1);
    QVERIFY2(broken.problems.first().contains(QStringLiteral("home.opt")), qPrintable(broken.problems.first()));
}

QTEST_GUILESS_MAIN(TestCommandOptions)
#include "tst_commandoptions.moc"
