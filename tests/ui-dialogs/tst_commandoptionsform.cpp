// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogSupport.h"

#include "storage/CommandFile.h"
#include "storage/CommandOptions.h"
#include "storage/ProfileFolder.h"
#include "ui/CommandOptionsForm_Unit.h"
#include "ui/ErrorReport.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Who = CommandOptions::Who;
using Answer = CommandOptions::Answer;

namespace {
// The commands of the profile: !info is built in and has no options.
const QByteArray CommandFileBytes = "C!rules\r\nMBe nice.\r\nC!help\r\nMType !rules.\r\nC!caf\xE9\r\nMA coffee.\r\n";
// The bot's channels: the profile's own and two more; the guard repeats after 25 s.
const QByteArray SettingsBytes = "[Channels]\nMore=#dev, #ops s3cret\n[Guard]\nRepeatSeconds=25\n";
// A block of a command the list does not hold (deleted since): it stays.
const QByteArray GoneBlock = "command=!gone\r\nwho=operators\r\n";

// Builds the options expected in the file in one line: -1 as cool-down stands for the guard's
// rule, and leaving out the last two arguments means no announcement and no channel.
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

// Null while no window of the application is active, which is why the tests wait for the form to
// become active before they send keys.
QWidget *Focused()
{
    return QApplication::focusWidget();
}

// A key to the focused control; a closed dialog has none, which fails the test.
void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A failed check returns from this helper alone: the test is marked as failed, but the caller
    // goes on with its next key.
    QVERIFY2(Focused(), "no control has the focus");
    QTest::keyClick(Focused(), key, modifiers);
}

// Types over the focused field's text, a key for each character, any character.
void TypeOver(const QString &text)
{
    QVERIFY2(Focused(), "no control has the focus");
    // Selects the old text first, so that the characters sent below replace it instead of adding
    // to it.
    Key(Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) {
        // Sent as raw events that carry the character as text, because keyClicks() narrows
        // characters to Latin-1 and would lose the euro sign that one of the refusal rows types.
        QTest::sendKeyEvent(QTest::Press, Focused(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, Focused(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
} // namespace

namespace QTest {
// Lets a failed comparison of entries print the command and its options. QCOMPARE frees the text
// itself, so it has to be a copy made with qstrdup.
template <>
char *toString(const CommandOptionsEntry &entry)
{
    const CommandOptions &o = entry.options;
    return qstrdup(QByteArray(entry.command + ": who " + QByteArray::number(int(o.who)) + " answer "
                              + QByteArray::number(int(o.answer)) + " cooldown " + QByteArray::number(o.cooldownSeconds)
                              + " placeholders " + QByteArray::number(o.placeholders) + " every "
                              + QByteArray::number(o.everyMinutes) + " in \"" + o.announceChannel + "\"")
                       .constData());
}
} // namespace QTest

// The command options dialog driven with keys: it lists the stored commands
// with their options (the defaults where a command has no block), keeps the
// edits of every command while open, writes them all at OK and keeps the
// blocks of commands it does not list; refused values, Cancel and a failed
// write leave the file as it was.
class TestCommandOptionsForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndTabOrder();
    void showsStored_data();
    void showsStored();
    void roundTripByKeys();
    void refusedKeepsFileAndTyping_data();
    void refusedKeepsFileAndTyping();
    void cancelWritesNothing_data();
    void cancelWritesNothing();
    void unchangedWritesNothing();
    void writeErrorKeepsDialogOpen();
    void noCommandsNothingToEdit();
    void unreadableFileSaidAndKept();

private:
    template <typename T>
    T *child(const char *name) const
    {
        return Control<T>(m_form.get(), QLatin1String(name));
    }
    // All tests use the profile "home"; the name must match m_profile, from which the form is
    // built.
    QString optionsPath() const { return CommandOptionsFile("home"); }
    // "command: who | answer | cool-down | placeholders | announcement" as the controls show it.
    QString shown() const;
    // The list's texts.
    QStringList listed() const;
    // Alt and the check box's letter; a button's mnemonic clicks it a moment later.
    void toggle(Qt::Key letter, const char *box) const;

    // The order matters: members go in reverse, so the form is destroyed before the store it was
    // built with, and both before the directory that holds their files.
    std::unique_ptr<ScratchDir> m_dir;
    TProfile m_profile{"home", "irc.example", 6667, "bot", "#home"};
    std::unique_ptr<CommandStore> m_commands;
    std::unique_ptr<TCommandOptionsForm> m_form;
};

// Reads the controls, not the form's data, so a test compares what a user would see. The number
// behind "guard's" is what the cool-down field shows while the guard's box is ticked, for example
// "guard's (25 s)"; "not every 60 in #home" means the announcement is off but its fields still
// show values.
QString TestCommandOptionsForm::shown() const
{
    const auto *guard = child<QCheckBox>("GuardCooldownCheckBox");
    const auto *announce = child<QCheckBox>("AnnounceCheckBox");
    const QString cooldown = guard->isChecked()
                                 ? QStringLiteral("guard's (%1 s)").arg(child<QSpinBox>("CooldownEdit")->value())
                                 : QStringLiteral("%1 s").arg(child<QSpinBox>("CooldownEdit")->value());
    const QString every = QStringLiteral("%1every %2 in %3")
                              .arg(announce->isChecked() ? QString() : QStringLiteral("not "))
                              .arg(child<QSpinBox>("AnnounceEveryEdit")->value())
                              .arg(child<QComboBox>("AnnounceChannelComboBox")->currentText());
    const auto *list = child<QListWidget>("CommandsListBox");
    // One arg() call with all the strings replaces the markers in a single pass, so a per cent
    // sign in a control's text is not taken for a marker. With no current command the name is left
    // empty.
    return QStringLiteral("%1: %2 | %3 | %4 | placeholders %5 | %6")
        .arg(list->currentItem() ? list->currentItem()->text() : QString(),
             child<QComboBox>("WhoComboBox")->currentText(), child<QComboBox>("AnswerComboBox")->currentText(),
             cooldown,
             child<QCheckBox>("PlaceholdersCheckBox")->isChecked() ? QStringLiteral("on") : QStringLiteral("off"),
             every);
}

QStringList TestCommandOptionsForm::listed() const
{
    QStringList texts;
    const auto *list = child<QListWidget>("CommandsListBox");
    for (int row = 0; row < list->count(); ++row)
        texts += list->item(row)->text();
    return texts;
}

// Works from wherever the focus is, and leaves it on the box. Tests count their Tab presses from
// there.
void TestCommandOptionsForm::toggle(Qt::Key letter, const char *name) const
{
    auto *box = child<QCheckBox>(name);
    const bool was = box->isChecked();
    QTest::keyClick(m_form.get(), letter, Qt::AltModifier);
    QCOMPARE(Focused(), box);
    // Polls instead of comparing at once, since the click follows the key with a delay; going on
    // earlier would send keys to fields that are not yet enabled.
    QTRY_COMPARE(box->isChecked(), !was);
}

void TestCommandOptionsForm::initTestCase()
{
    // The positions and the checks that texts fit their controls depend on this font. Without it
    // Qt Test runs none of the test functions.
    QVERIFY(LoadTahoma());
}

void TestCommandOptionsForm::init()
{
    m_dir = std::make_unique<ScratchDir>(ScratchDir::WithProfileDir);
    QVERIFY(m_dir->isValid());
    // Gives each test the same three commands and the same channels. The options file is left to
    // the tests, which write it after the form is built and so rely on the form reading it when
    // shown.
    QVERIFY(WriteBytes(CommandFile("home"), CommandFileBytes));
    QVERIFY(WriteBytes(ConnectionSettingsFile("home"), SettingsBytes));
    MessageBox::ResetForTest();
    m_commands = std::make_unique<CommandStore>(m_profile);
    m_form = std::make_unique<TCommandOptionsForm>(m_profile, *m_commands);
}

void TestCommandOptionsForm::cleanup()
{
    // The form goes before the store it was built with, and the directory goes last because both
    // work on files in it. The check between them fails a test that left a message box untaken.
    m_form.reset();
    m_commands.reset();
    QCOMPARE(MessageBox::TakeShown(), QList<MessageBox::Shown>());
    m_dir.reset();
}

void TestCommandOptionsForm::layoutAndTabOrder()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Command options"));
    QCOMPARE(m_form->size(), QSize(560, 300));
    QCOMPARE(m_form->font().pixelSize(), 11);
    // Both buttons keep 8 pixels to the edges: OK ends at 477 + 75 = 552 of 560, and both end at
    // 267 + 25 = 292 of 300.
    QCOMPARE(child<QPushButton>("CancelButton")->geometry(), QRect(8, 267, 75, 25));
    QCOMPARE(child<QPushButton>("OkButton")->geometry(), QRect(477, 267, 75, 25));
    // Each label's mnemonic leads to its field.
    for (const auto &[label, field] : {std::pair{"CommandsLabel", "CommandsListBox"}, {"WhoLabel", "WhoComboBox"},
                                       {"AnswerLabel", "AnswerComboBox"}, {"SecondsLabel", "CooldownEdit"},
                                       {"ChannelLabel", "AnnounceChannelComboBox"}})
        QVERIFY2(child<QLabel>(label)->buddy() == child<QWidget>(field), label);
    // Every text fits its control.
    for (QLabel *label : m_form->findChildren<QLabel *>())
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
    for (QCheckBox *box : m_form->findChildren<QCheckBox *>())
        QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->objectName()));
    // The tests pick entries by counting Down presses, so a new entry in either box would also
    // need those counts looked at.
    QCOMPARE(child<QComboBox>("WhoComboBox")->count(), 4);
    QCOMPARE(child<QComboBox>("AnswerComboBox")->count(), 2);

    QList<QWidget *> closed;
    QList<QWidget *> open;
    RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QCOMPARE(Focused(), child<QListWidget>("CommandsListBox"));
        // The guard's rule and no announcement: their fields are out of the way.
        closed = TabChain(Focused());
        // Unticking the guard's box opens the cool-down field, and ticking the announcement opens
        // its two fields.
        toggle(Qt::Key_R, "GuardCooldownCheckBox");
        toggle(Qt::Key_N, "AnnounceCheckBox");
        // Takes the focus back to the list, so that the second chain starts at the same control as
        // the first and the two can be compared.
        QTest::keyClick(m_form.get(), Qt::Key_M, Qt::AltModifier);
        open = TabChain(Focused());
    });
    // TabChain leaves out controls that are disabled or take no focus by Tab, so the three
    // dependent fields are missing here: eight stops.
    QCOMPARE(closed, (QList<QWidget *>{child<QListWidget>("CommandsListBox"), child<QComboBox>("WhoComboBox"),
                                       child<QComboBox>("AnswerComboBox"), child<QCheckBox>("GuardCooldownCheckBox"),
                                       child<QCheckBox>("PlaceholdersCheckBox"), child<QCheckBox>("AnnounceCheckBox"),
                                       child<QPushButton>("CancelButton"), child<QPushButton>("OkButton")}));
    // With both boxes switched, the cool-down, the interval and the channel join at their places
    // between the others: eleven stops.
    QCOMPARE(open, (QList<QWidget *>{child<QListWidget>("CommandsListBox"), child<QComboBox>("WhoComboBox"),
                                     child<QComboBox>("AnswerComboBox"), child<QCheckBox>("GuardCooldownCheckBox"),
                                     child<QSpinBox>("CooldownEdit"), child<QCheckBox>("PlaceholdersCheckBox"),
                                     child<QCheckBox>("AnnounceCheckBox"), child<QSpinBox>("AnnounceEveryEdit"),
                                     child<QComboBox>("AnnounceChannelComboBox"), child<QPushButton>("CancelButton"),
                                     child<QPushButton>("OkButton")}));
}

void TestCommandOptionsForm::showsStored_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QStringList>("expected"); // each listed command as shown
    QTest::addColumn<QStringList>("boxes");
    // The 25 seconds are RepeatSeconds from the settings file. The 60 minutes and #home are what
    // the dialog offers while there is no announcement.
    const QStringList defaults{
        u"!rules: Everyone | Where it was asked | guard's (25 s) | placeholders off | not every 60 in #home"_qs,
        u"!help: Everyone | Where it was asked | guard's (25 s) | placeholders off | not every 60 in #home"_qs,
        u"!caf\u00E9: Everyone | Where it was asked | guard's (25 s) | placeholders off | not every 60 in #home"_qs};
    QTest::newRow("no file: the defaults") << QByteArray() << defaults << QStringList();
    QTest::newRow("only a block of another command") << GoneBlock << defaults << QStringList();
    // "!HELP" and "!caf\xC9" differ from the listed commands in case alone, Latin-1 letters
    // included, and must find them; the list keeps its own spelling. A cool-down of 0 shows as "0
    // s", not as the guard's rule, and the second block leaves what it does not name at the
    // defaults.
    QTest::newRow("blocks in any case, Latin-1 command")
        << QByteArray("command=!HELP\r\nwho=owners\r\nanswer=private\r\ncooldown=0\r\nplaceholders=on\r\n"
                      "every=10080\r\nchannel=#ops\r\ncommand=!caf\xC9\r\nwho=voiced\r\ncooldown=90\r\n")
        << QStringList{defaults[0],
                       u"!help: Owners only | Privately, by notice | 0 s | placeholders on | every 10080 in #ops"_qs,
                       u"!caf\u00E9: Voiced users and operators | Where it was asked | 90 s | placeholders off | "
                       "not every 60 in #home"_qs}
        << QStringList();
    // #left is not among #home, #dev and #ops. Replacing it by an offered channel would change the
    // stored option just by looking at it. The lines end in a bare LF here, which must be read as
    // well.
    QTest::newRow("a channel the bot has left is shown as stored")
        << QByteArray("command=!rules\nwho=operators\nevery=30\nchannel=#left\n")
        << QStringList{u"!rules: Operators only | Where it was asked | guard's (25 s) | placeholders off | every 30 "
                       "in #left"_qs,
                       defaults[1], defaults[2]}
        << QStringList();
    QTest::newRow("damaged lines: the defaults, and said")
        << QByteArray("who=owners\ncommand=!rules\nwho=everybody\nevery=5\nanswer=private\n")
        << QStringList{u"!rules: Everyone | Privately, by notice | guard's (25 s) | placeholders off | not every 60 "
                       "in #home"_qs,
                       defaults[1], defaults[2]}
        << QStringList{ApplicationTitle()
                       + u" | Some lines of home.opt could not be read and are left at their defaults; OK writes "
                         "the file without them: line 1: not in a command's block; line 3: \"who=everybody\" is "
                         "not an option of its kind, left at its default; line 4: \"every=5\" is not an option of "
                         "its kind, left at its default."_qs};
}

void TestCommandOptionsForm::showsStored()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, boxes);
    if (!content.isNull())
        QVERIFY(WriteBytes(optionsPath(), content));
    QStringList seen;
    QCOMPARE(RunModal(m_form.get(), [&] {
                 QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
                 // Walks down the three commands and notes each as it is shown. The last Down
                 // finds no further row and does nothing.
                 for (int row = 0; row < 3; ++row) {
                     seen += shown();
                     Key(Qt::Key_Down);
                 }
             }),
             StillOpen);
    QCOMPARE(listed(), (QStringList{u"!rules"_s, u"!help"_s, u"!caf\u00E9"_s}));
    QCOMPARE(seen, expected);
    // The expected boxes are compared even when there are none, so a complaint about a sound file
    // fails the row.
    QCOMPARE(TakeBoxTexts(), boxes);
    // For the row without a file this relies on ReadBytes giving nothing back; Qt counts a null
    // and an empty array as equal.
    QCOMPARE(ReadBytes(optionsPath()), content); // looking writes nothing
}

// Every option set for two commands, by keys alone; OK by Space on its button.
void TestCommandOptionsForm::roundTripByKeys()
{
    // The file already holds a block of a command that is not listed, so the test also shows that
    // OK keeps it.
    QVERIFY(WriteBytes(optionsPath(), GoneBlock));
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QCOMPARE(Focused(), child<QListWidget>("CommandsListBox"));
        // !rules: owners, by notice, 45 s, placeholders, every 120 minutes in #ops.
        Key(Qt::Key_Tab);
        // Three steps down from Everyone, past voiced users and operators, to owners.
        for (int i = 0; i < 3; ++i)
            Key(Qt::Key_Down);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Down);
        Key(Qt::Key_Tab);
        QCOMPARE(Focused(), child<QCheckBox>("GuardCooldownCheckBox"));
        // Unticking the guard's box enables the cool-down field, so the next Tab lands there and
        // not on the placeholders.
        Key(Qt::Key_Space);
        Key(Qt::Key_Tab);
        TypeOver(u"45"_s);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Space);
        Key(Qt::Key_Tab);
        // Ticking the announcement enables the interval and the channel, which the next two Tabs
        // reach.
        Key(Qt::Key_Space);
        Key(Qt::Key_Tab);
        TypeOver(u"120"_s);
        Key(Qt::Key_Tab);
        QCOMPARE(Focused(), child<QComboBox>("AnnounceChannelComboBox"));
        // The channel box can be typed into, so the name need not be picked from its list.
        TypeOver(u"#ops"_s);
        QCOMPARE(shown(), u"!rules: Owners only | Privately, by notice | 45 s | placeholders on | every 120 in #ops"_s);

        // !caf\xE9 (Latin-1): voiced, here, 0 s, every 10 minutes in the channel offered.
        QTest::keyClick(m_form.get(), Qt::Key_M, Qt::AltModifier);
        // Two steps, passing !help. It is shown on the way but not edited, and must not gain a
        // block from that.
        Key(Qt::Key_Down);
        Key(Qt::Key_Down);
        // The third command still shows the defaults, so the edits made for !rules have not leaked
        // into it.
        QCOMPARE(shown(), u"!caf\u00E9: Everyone | Where it was asked | guard's (25 s) | placeholders off | not "
                          "every 60 in #home"_s);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Down);
        toggle(Qt::Key_R, "GuardCooldownCheckBox");
        QTest::keyClick(m_form.get(), Qt::Key_S, Qt::AltModifier);
        QCOMPARE(Focused(), child<QSpinBox>("CooldownEdit"));
        TypeOver(u"0"_s);
        toggle(Qt::Key_N, "AnnounceCheckBox");
        // From the announcement box, where toggle() left the focus, the Tabs go to the interval,
        // the channel, Cancel and OK. The channel is not typed, so the offered #home is what gets
        // stored.
        Key(Qt::Key_Tab);
        TypeOver(u"10"_s);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Tab);
        QCOMPARE(Focused(), child<QPushButton>("OkButton"));
        Key(Qt::Key_Space);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const CommandOptionsTable table = LoadCommandOptions("home");
    // The file the dialog wrote must load without a single complaint.
    QCOMPARE(table.problems, QStringList());
    // The unlisted block stays in front and the two edited commands follow in the list's order.
    // !help was left alone and has no entry, so later changes to the defaults would still reach
    // it.
    QCOMPARE(table.entries, (QList<CommandOptionsEntry>{
                                {"!gone", Options(Who::Operators, Answer::Here, -1, false)},
                                {"!rules", Options(Who::Owners, Answer::Private, 45, true, 120, "#ops")},
                                {"!caf\xE9", Options(Who::Voiced, Answer::Here, 0, false, 10, "#home")}}));

    // Opened again, as stored; !help has no block and shows the defaults.
    QStringList seen;
    // The same form is shown again and has to take its values from the file, not from what the
    // first round left in the controls.
    RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        for (int row = 0; row < 3; ++row) {
            seen += shown();
            Key(Qt::Key_Down);
        }
    });
    QCOMPARE(seen, (QStringList{
                       u"!rules: Owners only | Privately, by notice | 45 s | placeholders on | every 120 in #ops"_s,
                       u"!help: Everyone | Where it was asked | guard's (25 s) | placeholders off | not every 60 in "
                       "#home"_s,
                       u"!caf\u00E9: Voiced users and operators | Where it was asked | 0 s | placeholders off | "
                       "every 10 in #home"_s}));
}

void TestCommandOptionsForm::refusedKeepsFileAndTyping_data()
{
    QTest::addColumn<QString>("every");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("box");
    // The object name of the control that must have the focus after the refusal.
    QTest::addColumn<QString>("focused");
    // The interval field has to let 9 be typed, though the least is 10, so that OK can explain the
    // refusal instead of the field changing the number quietly.
    QTest::newRow("interval 9") << u"9"_s << u"#dev"_s
                                << u"Command \"!rules\": an announcement comes every 10 to 10080 minutes."_s
                                << u"AnnounceEveryEdit"_s;
    QTest::newRow("a channel not the bot's")
        << u"30"_s << u"#elsewhere"_s << u"Command \"!rules\": an announcement goes to one of the bot's channels."_s
        << u"AnnounceChannelComboBox"_s;
    // This refusal arises when the text is converted, not in the check of the options. The message
    // is put behind the command's name, so it goes on with a small letter and gets a full stop.
    QTest::newRow("a channel one byte a character cannot hold")
        << u"30"_s << u"#\u20AC"_s
        << u"Command \"!rules\": the text holds \"\u20AC\", which is no Latin-1 character."_s
        << u"AnnounceChannelComboBox"_s;
}

// The refused command is the first; OK is pressed while the second is shown.
void TestCommandOptionsForm::refusedKeepsFileAndTyping()
{
    QFETCH(QString, every);
    QFETCH(QString, channel);
    QFETCH(QString, box);
    QFETCH(QString, focused);
    // !rules starts with placeholders on, a value the test does not touch, so losing the stored
    // options on a refusal would show.
    const QByteArray stored = GoneBlock + "command=!rules\r\nplaceholders=on\r\n";
    QVERIFY(WriteBytes(optionsPath(), stored));
    QStringList boxes;
    QString refused;
    QString other;
    QString focus;
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        toggle(Qt::Key_N, "AnnounceCheckBox");
        Key(Qt::Key_Tab);
        TypeOver(every);
        Key(Qt::Key_Tab);
        TypeOver(channel);
        // Leaves the faulty !rules for !help before OK is pressed. Switching commands must neither
        // complain nor drop what was typed.
        QTest::keyClick(m_form.get(), Qt::Key_M, Qt::AltModifier);
        Key(Qt::Key_Down);
        QTest::keyClick(m_form.get(), Qt::Key_W, Qt::AltModifier);
        Key(Qt::Key_Down);
        // Six Tabs from the first combo box: answer, guard, placeholders, announcement, Cancel,
        // OK. The count holds because !help has its guard's box ticked and no announcement, which
        // keeps three fields out of the chain.
        for (int i = 0; i < 6; ++i)
            Key(Qt::Key_Tab);
        QCOMPARE(Focused(), child<QPushButton>("OkButton"));
        Key(Qt::Key_Space);
        boxes = TakeBoxTexts();
        // Read before any further key, so it shows which command the dialog itself went back to.
        refused = shown();
        focus = Focused() ? Focused()->objectName() : QString();
        // Now moves to !help by hand, to see that its unsaved edit outlived the refusal.
        QTest::keyClick(m_form.get(), Qt::Key_M, Qt::AltModifier);
        Key(Qt::Key_Down);
        other = shown();
    });
    QCOMPARE(result, StillOpen);
    QCOMPARE(boxes, QStringList{ApplicationTitle() + u" | "_s + box});
    // The edit of !help was valid, yet nothing of it is written while another command is refused.
    QCOMPARE(ReadBytes(optionsPath()), stored);
    // The refused command is shown again as typed, its field to mend focused,
    // and the other command's edit is still there.
    QCOMPARE(refused, u"!rules: Everyone | Where it was asked | guard's (25 s) | placeholders on | every %1 in %2"_s
                          .arg(every, channel));
    QCOMPARE(focus, focused);
    QCOMPARE(other, u"!help: Voiced users and operators | Where it was asked | guard's (25 s) | placeholders off | "
                    "not every 60 in #home"_s);
}

void TestCommandOptionsForm::cancelWritesNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::newRow("no file") << QByteArray();
    // The file holds an unlisted block and one for !rules, so a rewrite by Cancel would show in
    // either.
    QTest::newRow("a file") << QByteArray(GoneBlock + "command=!rules\r\nwho=voiced\r\n");
}

void TestCommandOptionsForm::cancelWritesNothing()
{
    QFETCH(QByteArray, content);
    if (!content.isNull())
        QVERIFY(WriteBytes(optionsPath(), content));
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        Key(Qt::Key_Tab);
        Key(Qt::Key_Down);
        // Besides the combo box, two check boxes are changed, one before Escape and one after. The
        // second toggle also shows that the dialog still takes keys after Escape.
        toggle(Qt::Key_P, "PlaceholdersCheckBox");
        Key(Qt::Key_Escape); // closes nothing
        toggle(Qt::Key_N, "AnnounceCheckBox");
        // Three Tabs from the announcement box: its two fields, just enabled, and then Cancel.
        Key(Qt::Key_Tab);
        Key(Qt::Key_Tab);
        Key(Qt::Key_Tab);
        QCOMPARE(Focused(), child<QPushButton>("CancelButton"));
        Key(Qt::Key_Space);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    // Covers both rows: an existing file keeps its bytes, and without a file nothing can be read
    // back.
    QCOMPARE(ReadBytes(optionsPath()), content);
}

// Nothing changed: OK closes without touching the file, whatever it holds.
void TestCommandOptionsForm::unchangedWritesNothing()
{
    // Holds a comment and a stray line before the first command, which a rewrite from the loaded
    // options would not bring back unchanged.
    const QByteArray stored = "# mine\nwho=owners\ncommand=!rules\nevery=30\nchannel=#dev\n";
    QVERIFY(WriteBytes(optionsPath(), stored));
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // Also empties the record of boxes, which cleanup would otherwise fail on.
        TakeBoxTexts(); // the stray line is said (showsStored checks how)
        QTest::mouseClick(child<QPushButton>("OkButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(ReadBytes(optionsPath()), stored);
}

void TestCommandOptionsForm::writeErrorKeepsDialogOpen()
{
    // The file cannot be replaced: its temporary file's name is taken by a folder.
    QVERIFY(QDir().mkpath(CommandOptionsTempFile("home")));
    QStringList boxes;
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        toggle(Qt::Key_P, "PlaceholdersCheckBox");
        // This OK fails on the folder in the way. The box is taken right after, so that it belongs
        // to the first attempt and not to the second.
        QTest::mouseClick(child<QPushButton>("OkButton"), Qt::LeftButton);
        boxes = TakeBoxTexts();
        QVERIFY(m_form->isVisible());
        // A second OK, once the way is clear, writes what is still typed.
        QVERIFY(QDir().rmdir(CommandOptionsTempFile("home")));
        QTest::mouseClick(child<QPushButton>("OkButton"), Qt::LeftButton);
    });
    QCOMPARE(boxes, QStringList{ApplicationTitle() + u" | Cannot create %1: Is a directory."_s.arg(
                                                        CommandOptionsTempFile("home"))});
    QCOMPARE(result, int(QDialog::Accepted));
    // One entry with placeholders on and the rest at the defaults: the edit survived the failed
    // write and nothing else was added.
    QCOMPARE(LoadCommandOptions("home").entries,
             (QList<CommandOptionsEntry>{{"!rules", Options(Who::Everyone, Answer::Here, -1, true)}}));
}

void TestCommandOptionsForm::noCommandsNothingToEdit()
{
    // init has already built the store and the form, so the test relies on the commands being read
    // when the dialog is shown.
    QVERIFY(QFile::remove(CommandFile("home")));
    QVERIFY(WriteBytes(optionsPath(), GoneBlock));
    // Starts as true so that the test fails if the driver stops before it reads the controls.
    bool editable = true;
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        editable = child<QComboBox>("WhoComboBox")->isEnabled() || child<QCheckBox>("AnnounceCheckBox")->isEnabled();
        QTest::mouseClick(child<QPushButton>("OkButton"), Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(listed(), QStringList());
    QVERIFY(!editable);
    // The block belongs to a command that is not listed, and an empty list must not lead OK to
    // clear the file.
    QCOMPARE(ReadBytes(optionsPath()), GoneBlock);
}

// A file that cannot be read is said, no command is offered, and OK leaves it be.
void TestCommandOptionsForm::unreadableFileSaidAndKept()
{
    // A folder under the options file's own name makes opening it fail, whatever rights the test
    // runs with.
    QVERIFY(QDir().mkpath(optionsPath()));
    QStringList boxes;
    const int result = RunModal(m_form.get(), [&] {
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        boxes = TakeBoxTexts();
        QTest::mouseClick(child<QPushButton>("OkButton"), Qt::LeftButton);
    });
    QCOMPARE(boxes, QStringList{ApplicationTitle() + u" | Cannot open %1: file to open is a directory."_s.arg(optionsPath())});
    QCOMPARE(result, int(QDialog::Accepted));
    // The command file still holds three commands. They are not offered, since edits made without
    // knowing the stored options could overwrite them.
    QCOMPARE(listed(), QStringList());
    QVERIFY(QFileInfo(optionsPath()).isDir());
}

// The form needs a full application with widgets, unlike the test of its fields.
QTEST_MAIN(TestCommandOptionsForm)
#include "tst_commandoptionsform.moc"
