// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/AppError.h"
#include "ui/CommandOptionsFields.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Who = CommandOptions::Who;
using Answer = CommandOptions::Answer;

// Registered as metatypes so that both structs can be test data columns and be fetched back with
// QFETCH.
Q_DECLARE_METATYPE(CommandOptions)
Q_DECLARE_METATYPE(CommandOptionsFields)

namespace {
// Builds stored options in one line. A cool-down of -1 leaves the matter to the guard's rule and
// every = 0 means no announcement, so a row that passes neither an interval nor a channel
// describes a command that is not announced.
CommandOptions Options(Who who, Answer answer, int cooldown, bool placeholders, int every = 0,
                       const QByteArray &channel = {})
{
    CommandOptions options;
    options.who = who;
    options.answer = answer;
    options.cooldownSeconds = cooldown;
    options.placeholders = placeholders;
    options.everyMinutes = every;
    options.announceChannel = channel;
    return options;
}

CommandOptionsFields Fields(Who who, Answer answer, bool guard, int seconds, bool placeholders, bool announce,
                            int every, const QString &channel)
{
    // Aggregate initialisation goes by position, so this order must follow the order of the
    // members in CommandOptionsFields.
    return {who, answer, guard, seconds, placeholders, announce, every, channel};
}
} // namespace

namespace QTest {
// QCOMPARE prints differing values through these specialisations, which must stand in namespace
// QTest to be found. It frees the text with delete[], hence qstrdup. The enums print as numbers.
template <>
char *toString(const CommandOptionsFields &f)
{
    return qstrdup(QStringLiteral("who %1 answer %2 guard %3 seconds %4 placeholders %5 announce %6 every %7 in \"%8\"")
                       .arg(int(f.who))
                       .arg(int(f.answer))
                       .arg(f.guardCooldown)
                       .arg(f.cooldownSeconds)
                       .arg(f.placeholders)
                       .arg(f.announce)
                       .arg(f.everyMinutes)
                       .arg(f.channel)
                       .toUtf8()
                       .constData());
}
template <>
char *toString(const CommandOptions &o)
{
    return qstrdup(QByteArray("who " + QByteArray::number(int(o.who)) + " answer " + QByteArray::number(int(o.answer))
                              + " cooldown " + QByteArray::number(o.cooldownSeconds) + " placeholders "
                              + QByteArray::number(o.placeholders) + " every " + QByteArray::number(o.everyMinutes)
                              + " in \"" + o.announceChannel + "\"")
                       .constData());
}
} // namespace QTest

// The options dialog's part without widgets: stored options into the
// controls' values and back, the commands and channels it offers, and the
// refusals it shows.
class TestCommandOptionsFields : public QObject
{
    Q_OBJECT
private slots:
    void fieldsOfStored_data();
    void fieldsOfStored();
    void optionsOfFields_data();
    void optionsOfFields();
    void channelNotLatin1Refused();
    void optionCommands_data();
    void optionCommands();
    void botChannels_data();
    void botChannels();
    void refusal_data();
    void refusal();
};

void TestCommandOptionsFields::fieldsOfStored_data()
{
    QTest::addColumn<CommandOptions>("stored");
    QTest::addColumn<CommandOptionsFields>("fields");
    // Default options hold no cool-down and no interval of their own. The controls then show
    // values to start from: the 10 seconds passed as the guard's, 60 minutes and the profile's
    // channel.
    QTest::newRow("defaults: guard's seconds shown, profile's channel offered")
        << CommandOptions{} << Fields(Who::Everyone, Answer::Here, true, 10, false, false, 60, u"#home"_s);
    QTest::newRow("every option set")
        << Options(Who::Owners, Answer::Private, 45, true, 120, "#dev")
        << Fields(Who::Owners, Answer::Private, false, 45, true, true, 120, u"#dev"_s);
    // 0 is a value of its own, "no cool-down", and must not be mixed up with -1, which ticks the
    // guard's box and shows 10 here.
    QTest::newRow("a cool-down of 0 is no guard rule")
        << Options(Who::Voiced, Answer::Here, 0, false)
        << Fields(Who::Voiced, Answer::Here, false, 0, false, false, 60, u"#home"_s);
    // The stored "#old" wins over the offered "#home" even though the interval is 0 and the
    // announcement box is off.
    QTest::newRow("a channel kept without announcement shows")
        << Options(Who::Operators, Answer::Here, -1, false, 0, "#old")
        << Fields(Who::Operators, Answer::Here, true, 10, false, false, 60, u"#old"_s);
    // The stored byte E9 becomes the character U+00E9; options hold Latin-1 bytes while the
    // controls hold Unicode text.
    QTest::newRow("Latin-1 bytes shown as their characters")
        << Options(Who::Everyone, Answer::Here, -1, true, 10, "#caf\xE9")
        << Fields(Who::Everyone, Answer::Here, true, 10, true, true, 10, u"#caf\u00E9"_s);
}

void TestCommandOptionsFields::fieldsOfStored()
{
    QFETCH(CommandOptions, stored);
    QFETCH(CommandOptionsFields, fields);
    QCOMPARE(FieldsOf(stored, 10, "#home"), fields);
    // Unchanged controls give back the stored options.
    QCOMPARE(OptionsOf(fields, stored), stored);
}

void TestCommandOptionsFields::optionsOfFields_data()
{
    QTest::addColumn<CommandOptionsFields>("fields");
    QTest::addColumn<CommandOptions>("stored");
    QTest::addColumn<CommandOptions>("options");
    // With the guard's box ticked the 77 is dropped and the cool-down becomes -1 again, so the
    // result equals the defaults.
    QTest::newRow("guard's rule: the seconds shown do not count")
        << Fields(Who::Everyone, Answer::Here, true, 77, false, false, 60, u"#home"_s) << CommandOptions{}
        << CommandOptions{};
    // With the box off, the typed 30 and "#typed" both lose: the interval becomes 0 and the
    // channel is taken from the stored options.
    QTest::newRow("announcement off keeps the file's channel")
        << Fields(Who::Everyone, Answer::Private, false, 5, true, false, 30, u"#typed"_s)
        << Options(Who::Everyone, Answer::Here, -1, false, 0, "#kept")
        << Options(Who::Everyone, Answer::Private, 5, true, 0, "#kept");
    // Here the typed channel replaces the stored one, and its two leading spaces and one trailing
    // space are cut.
    QTest::newRow("announcement on: the channel typed, without its spaces")
        << Fields(Who::Voiced, Answer::Here, true, 0, false, true, 15, u"  #typed "_s)
        << Options(Who::Everyone, Answer::Here, -1, false, 0, "#kept")
        << Options(Who::Voiced, Answer::Here, -1, false, 15, "#typed");
    // The conversion neither refuses nor clamps: 9 comes out as 9, and CommandOptionsRefusal turns
    // it down later.
    QTest::newRow("an interval below the least is passed on, for the check to refuse")
        << Fields(Who::Everyone, Answer::Here, true, 0, false, true, 9, u"#home"_s) << CommandOptions{}
        << Options(Who::Everyone, Answer::Here, -1, false, 9, "#home");
}

void TestCommandOptionsFields::optionsOfFields()
{
    QFETCH(CommandOptionsFields, fields);
    QFETCH(CommandOptions, stored);
    QFETCH(CommandOptions, options);
    QCOMPARE(OptionsOf(fields, stored), options);
}

void TestCommandOptionsFields::channelNotLatin1Refused()
{
    // The euro sign, U+20AC, has no Latin-1 byte, so storing it would lose the character.
    const CommandOptionsFields fields = Fields(Who::Everyone, Answer::Here, true, 0, false, true, 10, u"#\u20AC"_s);
    QString message;
    try {
        // The result is not needed. If nothing is thrown, message stays empty and the comparison
        // below fails.
        OptionsOf(fields, {});
    } catch (const AppError &e) {
        message = e.message();
    }
    QCOMPARE(message, u"The text holds \"\u20AC\", which is no Latin-1 character"_s);
    // Off, the typed text is not taken at all.
    QCOMPARE(OptionsOf(Fields(Who::Everyone, Answer::Here, true, 0, false, false, 10, u"#\u20AC"_s), {}),
             CommandOptions{});
}

void TestCommandOptionsFields::optionCommands_data()
{
    QTest::addColumn<QByteArrayList>("list");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::newRow("only the built-in one") << QByteArrayList{"!info"} << QByteArrayList{};
    // The expected list is in neither alphabetical nor case order, so sorting the commands would
    // fail this row.
    QTest::newRow("file order, built-in one left out")
        << QByteArrayList{"!info", "!rules", "Beta", "alpha"} << QByteArrayList{"!rules", "Beta", "alpha"};
    // Three spellings of one command leave one entry, and the first, "!rules", decides how it is
    // written.
    QTest::newRow("each once, as first spelt")
        << QByteArrayList{"!info", "!rules", "!RULES", "!help", "!Rules"} << QByteArrayList{"!rules", "!help"};
    QTest::newRow("a stored !info in any case is the built-in one")
        << QByteArrayList{"!info", "!INFO", "!x"} << QByteArrayList{"!x"};
    // C9 and E9 are É and é in Latin-1. Folding ASCII letters alone would take the two spellings
    // for different commands.
    QTest::newRow("Latin-1 cases fold")
        << QByteArrayList{"!info", "!\xC9t\xE9", "!\xE9T\xC9"} << QByteArrayList{"!\xC9t\xE9"};
}

void TestCommandOptionsFields::optionCommands()
{
    QFETCH(QByteArrayList, list);
    QFETCH(QByteArrayList, commands);
    QCOMPARE(OptionCommands(list), commands);
}

void TestCommandOptionsFields::botChannels_data()
{
    QTest::addColumn<QByteArray>("own");
    QTest::addColumn<QList<ChannelEntry>>("further");
    QTest::addColumn<QByteArrayList>("channels");
    QTest::newRow("own only") << QByteArray("#home") << QList<ChannelEntry>{} << QByteArrayList{"#home"};
    // "#ops" has a key, which must not appear in a list that is offered on screen.
    QTest::newRow("own first, keys not shown")
        << QByteArray("#home") << QList<ChannelEntry>{{"#dev", ""}, {"#ops", "s3cret"}}
        << QByteArrayList{"#home", "#dev", "#ops"};
    // The profile's own channel comes first, so its spelling "#Home" wins over the later "#home";
    // "#DEV" falls to "#dev" in the same way.
    QTest::newRow("each once") << QByteArray("#Home") << QList<ChannelEntry>{{"#home", ""}, {"#dev", ""}, {"#DEV", ""}}
                               << QByteArrayList{"#Home", "#dev"};
    // An empty own channel must add no empty entry at the head of the list.
    QTest::newRow("no channel of its own yet")
        << QByteArray() << QList<ChannelEntry>{{"#dev", ""}} << QByteArrayList{"#dev"};
}

void TestCommandOptionsFields::botChannels()
{
    QFETCH(QByteArray, own);
    QFETCH(QList<ChannelEntry>, further);
    QFETCH(QByteArrayList, channels);
    QCOMPARE(BotChannels(own, further), channels);
}

void TestCommandOptionsFields::refusal_data()
{
    QTest::addColumn<CommandOptions>("options");
    QTest::addColumn<QString>("refusal");
    // An empty refusal means that the options are accepted.
    QTest::newRow("defaults kept") << CommandOptions{} << QString();
    // Accepted at two edges together: 86,400 seconds is the longest cool-down and 10 minutes the
    // shortest interval. "#DEV" also has to match the bot's "#dev".
    QTest::newRow("announced in one of the bot's, any case")
        << Options(Who::Owners, Answer::Private, 86'400, true, 10, "#DEV") << QString();
    // The upper edge of the interval: 7 days of 24 hours of 60 minutes are 10,080 minutes. The
    // rows below step just outside, with 9 and 10,081.
    QTest::newRow("a week at most") << Options(Who::Everyone, Answer::Here, -1, false, 10'080, "#home") << QString();
    QTest::newRow("interval 9")
        << Options(Who::Everyone, Answer::Here, -1, false, 9, "#home")
        << u"Command \"!r\u00E9gles\": an announcement comes every 10 to 10080 minutes"_s;
    QTest::newRow("interval past a week")
        << Options(Who::Everyone, Answer::Here, -1, false, 10'081, "#home")
        << u"Command \"!r\u00E9gles\": an announcement comes every 10 to 10080 minutes"_s;
    QTest::newRow("a channel not the bot's")
        << Options(Who::Everyone, Answer::Here, -1, false, 60, "#elsewhere")
        << u"Command \"!r\u00E9gles\": an announcement goes to one of the bot's channels"_s;
    QTest::newRow("no channel at all")
        << Options(Who::Everyone, Answer::Here, -1, false, 60, "")
        << u"Command \"!r\u00E9gles\": an announcement goes to one of the bot's channels"_s;
    // No interval is given, so the cool-down one second over the day is the sole thing to refuse,
    // and the empty channel does not matter.
    QTest::newRow("cool-down past a day")
        << Options(Who::Everyone, Answer::Here, 86'401, false)
        << u"Command \"!r\u00E9gles\": the cool-down goes from 0 to 86400 seconds"_s;
    // The channel's form is checked even with the announcement off. The message goes on with the
    // name in its quotes, whose capitals must survive being put behind the command's name.
    QTest::newRow("a quoted name keeps its case")
        << Options(Who::Everyone, Answer::Here, -1, false, 0, "No Channel")
        << u"Command \"!r\u00E9gles\": \"No Channel\" is no channel name"_s;
}

void TestCommandOptionsFields::refusal()
{
    QFETCH(CommandOptions, options);
    QFETCH(QString, refusal);
    // The command goes in as Latin-1 bytes and must come out readable in the message. The bot's
    // channels are the same two for all rows.
    QCOMPARE(CommandOptionsRefusal("!r\xE9gles", options, {"#home", "#dev"}), refusal);
}

// These functions use no widgets, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(TestCommandOptionsFields)
#include "tst_commandoptionsfields.moc"
