// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ChannelsForm_Unit.h"

#include "common/AppError.h"
#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {
// Fills the dialog's controls from the connection settings stored under the profile's name, and on
// Apply turns them back into settings. FormShow and ApplyButtonClick each load the settings
// afresh, so nothing but the controls holds an edit in between. Both work on widgets that buildUi
// makes, so buildUi has to run before either. Lines and SetLines carry the two memos between text
// and byte lists, one entry a line. A line that cannot be taken raises an error before the save,
// which leaves the stored settings as they were.
constexpr int Width = 420;
constexpr int Height = 452;
constexpr int GroupWidth = Width - 16;
// The spin boxes are 68 wide, so starting 76 from the right leaves a margin of 8: 404 - 76 = 328,
// and 328 + 68 = 396.
constexpr int SpinX = GroupWidth - 76;

// The memo's lines without their surrounding spaces, empty ones left out.
QByteArrayList Lines(const QPlainTextEdit *memo)
{
    QByteArrayList lines;
    // Entries keep their order and any duplicates; a memo of blank lines gives an empty list,
    // which is how a list is cleared.
    for (const QString &line : memo->toPlainText().split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines += BytesOf(trimmed);
    }
    return lines;
}

// Replaces the whole text of the memo; an empty list empties it.
void SetLines(QPlainTextEdit *memo, const QByteArrayList &lines)
{
    QStringList texts;
    for (const QByteArray &line : lines)
        texts += TextOf(line);
    memo->setPlainText(texts.join(u'\n'));
}
} // namespace

// Keeps a reference to the profile, not a copy, so the profile must outlive the dialog, and its
// name is read anew at each load and save. No control exists yet at this point.
TChannelsForm::TChannelsForm(const TProfile &profile, QWidget *parent) : FormDialog(parent), m_profile(profile)
{
    setObjectName(QStringLiteral("ChannelsForm"));
    setWindowTitle(QStringLiteral("Channels"));
    setFixedSize(Width, Height);
    setSizeGripEnabled(false);
    move(170, 40);
}

// The controls, made when the dialog is first shown or asked for them.
void TChannelsForm::buildUi()
{
    auto *panel = Place(new QFrame(this), "Panel1", 0, 0, Width, Height);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    auto *channels = Place(new QGroupBox(QStringLiteral("Further channels"), panel), "ChannelsGroupBox", 8, 8,
                           GroupWidth, 140);
    ChannelsLabel = Place(new QLabel(QStringLiteral("&One a line, the key after a space (joined after the profile's "
                                                    "own channel):"),
                                     channels),
                          "ChannelsLabel", 8, 18, GroupWidth - 16, 17);
    ChannelsMemo = Place(new QPlainTextEdit(channels), "ChannelsMemo", 8, 38, GroupWidth - 16, 94);
    // Without wrapping, one visible row is one entry, however long it is.
    ChannelsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control instead of typing a tab character, so the tab order set
    // below also works from inside a memo.
    ChannelsMemo->setTabChangesFocus(true);
    ChannelsLabel->setBuddy(ChannelsMemo);

    auto *guard = Place(new QGroupBox(QStringLiteral("Flood guard (0 turns a rule off)"), panel), "GuardGroupBox", 8,
                        154, GroupWidth, 132);
    // Makes one label and spin box pair and stores both in the fields passed by reference. Rows
    // are 26 apart and 21 high, so the last, at 98, ends at 119 within the group's 132.
    const auto row = [guard](const char *labelName, const QString &text, const char *spinName, int y,
                             QLabel *&label, QSpinBox *&spin) {
        label = Place(new QLabel(text, guard), labelName, 8, y, SpinX - 16, 21);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        spin = Place(new QSpinBox(guard), spinName, SpinX, y, 68, 21);
        // Zero must stay in the range, as it is the value that turns a rule off.
        spin->setRange(0, ConnectionSettings::GuardNumberMax);
        // The buddy makes the label's & shortcut move the focus to its spin box.
        label->setBuddy(spin);
    };
    row("FloodCommandsLabel", QStringLiteral("Co&mmands one host may give:"), "FloodCommandsEdit", 20,
        FloodCommandsLabel, FloodCommandsEdit);
    row("FloodSecondsLabel", QStringLiteral("... &within seconds:"), "FloodSecondsEdit", 46, FloodSecondsLabel,
        FloodSecondsEdit);
    row("IgnoreSecondsLabel", QStringLiteral("Then &ignore the host for seconds:"), "IgnoreSecondsEdit", 72,
        IgnoreSecondsLabel, IgnoreSecondsEdit);
    row("RepeatSecondsLabel", QStringLiteral("The same command in a channel &again after seconds:"),
        "RepeatSecondsEdit", 98, RepeatSecondsLabel, RepeatSecondsEdit);

    auto *masks = Place(new QGroupBox(QStringLiteral("Ignore list"), panel), "MasksGroupBox", 8, 292, GroupWidth, 120);
    MasksLabel = Place(new QLabel(QStringLiteral("&Never answer: nick!user@host, with * and ?, one a line:"), masks),
                       "MasksLabel", 8, 18, GroupWidth - 16, 17);
    MasksMemo = Place(new QPlainTextEdit(masks), "MasksMemo", 8, 38, GroupWidth - 16, 74);
    MasksMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MasksMemo->setTabChangesFocus(true);
    MasksLabel->setBuddy(MasksMemo);

    CancelButton = Button(panel, "CancelButton", QStringLiteral("Cancel"), 8, Height - 33);
    ApplyButton = Button(panel, "ApplyButton", QStringLiteral("Apply"), Width - 83, Height - 33);

    QWidget *order[] = {ChannelsMemo,     FloodCommandsEdit, FloodSecondsEdit, IgnoreSecondsEdit,
                        RepeatSecondsEdit, MasksMemo,        CancelButton,     ApplyButton};
    // Links each control to its successor, stopping one short of the end: eight controls make
    // seven links.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(ApplyButton, &QPushButton::clicked, this, GuardedSlot(this, &TChannelsForm::ApplyButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, GuardedSlot(this, &TChannelsForm::CancelButtonClick));
}

void TChannelsForm::FormShow()
{
    const ConnectionSettings settings = LoadConnectionSettings(m_profile.Name);
    QByteArrayList channels;
    // Writes each channel in the form ApplyButtonClick reads: "#a" without a key, "#a secret" with
    // one.
    for (const ChannelEntry &channel : settings.Channels)
        channels += channel.Key.isEmpty() ? channel.Name : channel.Name + ' ' + channel.Key;
    SetLines(ChannelsMemo, channels);
    // A spin box clamps what it is given, so a stored number outside its range shows as the
    // nearest limit, and Apply would then save that limit.
    FloodCommandsEdit->setValue(settings.Guard.floodCommands);
    FloodSecondsEdit->setValue(settings.Guard.floodSeconds);
    IgnoreSecondsEdit->setValue(settings.Guard.ignoreSeconds);
    RepeatSecondsEdit->setValue(settings.Guard.repeatSeconds);
    SetLines(MasksMemo, settings.Guard.masks);
    ChannelsMemo->setFocus(Qt::OtherFocusReason);
}

void TChannelsForm::ApplyButtonClick()
{
    // The rest of the file stays as the connection dialog left it.
    ConnectionSettings settings = LoadConnectionSettings(m_profile.Name);
    // The memo holds the full list, so it replaces the stored channels rather than adding to them.
    settings.Channels.clear();
    for (const QByteArray &line : Lines(ChannelsMemo)) {
        // Runs of spaces and tabs shrink to one space first, so "#a   secret" gives two words, not
        // empty ones between. Lines drops blank lines, so there is at least one word.
        const QByteArrayList words = line.simplified().split(' ');
        if (words.size() > 2)
            throw AppError(QStringLiteral("\"%1\": a channel and at most one key on a line").arg(TextOf(line)));
        // value(1) gives an empty key when the line has only a channel, where words[1] would be
        // out of range.
        settings.Channels += ChannelEntry{words[0], words.value(1)};
    }
    settings.Guard.floodCommands = FloodCommandsEdit->value();
    settings.Guard.floodSeconds = FloodSecondsEdit->value();
    settings.Guard.ignoreSeconds = IgnoreSecondsEdit->value();
    settings.Guard.repeatSeconds = RepeatSecondsEdit->value();
    settings.Guard.masks = Lines(MasksMemo);
    // Saving comes before the signal, so a directly connected receiver that reloads the settings
    // finds the new ones; if saving throws, there is no signal and the dialog is not accepted.
    SaveConnectionSettings(m_profile.Name, settings);
    emit SettingsApplied();
    accept();
}

void TChannelsForm::CancelButtonClick()
{
    reject();
}
