// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CommandOptionsForm_Unit.h"

#include "common/AppError.h"
#include "storage/CommandFile.h"
#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"
#include "storage/ProfileFolder.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpinBox>

namespace {
constexpr int Width = 560;
constexpr int Height = 300;
constexpr int ListWidth = 160;
constexpr int GroupX = 8 + ListWidth + 8;
// GroupX comes to 8 + 160 + 8 = 176, so a group is 560 - 8 - 176 = 376 wide and ends 8 before the
// panel's edge.
constexpr int GroupWidth = Width - 8 - GroupX;
// Inside a group: the labels' column and the fields' column.
constexpr int LabelX = 8;
constexpr int FieldX = 112;
constexpr int FieldWidth = GroupWidth - 8 - FieldX;
constexpr int SpinWidth = 70;
constexpr int RowHeight = 21;

// The choices' order is the enums' order.
const char *const WhoTexts[] = {"Everyone", "Voiced users and operators", "Operators only", "Owners only"};
// keepFields and showFields cast between a row's index and the enum, so moving a text without its
// enumerator would change what a choice stores.
const char *const AnswerTexts[] = {"Where it was asked", "Privately, by notice"};

// Puts a caption on the same line as its field. The buddy takes the focus when the label's &
// letter is pressed; a null buddy is for a caption without such a letter.
QLabel *RowLabel(QWidget *parent, const char *name, const QString &text, int x, int y, int width, QWidget *buddy)
{
    auto *label = Place(new QLabel(text, parent), name, x, y, width, RowHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setBuddy(buddy);
    return label;
}
} // namespace

// Both references are kept, not copied, so the profile and the store must outlive the dialog. The
// control pointers stay null until buildUi has run. FormShow then fills m_edits, which holds what
// is typed until OK writes it or the next FormShow drops it.
TCommandOptionsForm::TCommandOptionsForm(const TProfile &profile, const CommandStore &commands, QWidget *parent)
    : FormDialog(parent), m_profile(profile), m_commands(commands)
{
    setObjectName(QStringLiteral("CommandOptionsForm"));
    setWindowTitle(QStringLiteral("Command options"));
    setFixedSize(Width, Height);
    setSizeGripEnabled(false);
    move(230, 120);
}

// The controls, made when the dialog is first shown or asked for them.
void TCommandOptionsForm::buildUi()
{
    auto *panel = Place(new QFrame(this), "Panel1", 0, 0, Width, Height);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // The list is left unsorted: row i must stay m_edits[i], which FormShow sets up and the other
    // methods index by.
    CommandsListBox = Place(new QListWidget(panel), "CommandsListBox", 8, 24, ListWidth, 232);
    CommandsListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    CommandsLabel = Label(panel, "CommandsLabel", QStringLiteral("Co&mmand:"), 8, 8);
    CommandsLabel->setBuddy(CommandsListBox);

    auto *asked = Place(new QGroupBox(QStringLiteral("When asked"), panel), "AskedGroupBox", GroupX, 8, GroupWidth,
                        170);
    WhoComboBox = Place(new QComboBox(asked), "WhoComboBox", FieldX, 20, FieldWidth, RowHeight);
    for (const char *text : WhoTexts)
        WhoComboBox->addItem(QLatin1String(text));
    WhoLabel = RowLabel(asked, "WhoLabel", QStringLiteral("&Who may ask:"), LabelX, 20, FieldX - LabelX, WhoComboBox);
    AnswerComboBox = Place(new QComboBox(asked), "AnswerComboBox", FieldX, 46, FieldWidth, RowHeight);
    for (const char *text : AnswerTexts)
        AnswerComboBox->addItem(QLatin1String(text));
    AnswerLabel = RowLabel(asked, "AnswerLabel", QStringLiteral("&Answer goes:"), LabelX, 46, FieldX - LabelX,
                           AnswerComboBox);
    GuardCooldownCheckBox = Place(new QCheckBox(QStringLiteral("As the guard's &repeat rule"), asked),
                                  "GuardCooldownCheckBox", FieldX, 72, FieldWidth, RowHeight);
    CooldownLabel = RowLabel(asked, "CooldownLabel", QStringLiteral("Cool-down:"), LabelX, 72, FieldX - LabelX,
                             nullptr);
    CooldownEdit = Place(new QSpinBox(asked), "CooldownEdit", FieldX, 96, SpinWidth, RowHeight);
    CooldownEdit->setRange(0, CommandOptions::CooldownMax);
    SecondsLabel = RowLabel(asked, "SecondsLabel", QStringLiteral("&seconds"), FieldX + SpinWidth + 6, 96, 80,
                            CooldownEdit);
    PlaceholdersCheckBox = Place(new QCheckBox(QStringLiteral("Fill in &placeholders in the reply lines"), asked),
                                 "PlaceholdersCheckBox", LabelX, 122, GroupWidth - 16, RowHeight);
    // Lined up with the check box's text.
    PlaceholdersHintLabel = Place(
        new QLabel(QStringLiteral("$nick $channel $botnick, the words $args $1\u2026$9, $$ for a $"), asked),
        "PlaceholdersHintLabel", LabelX + 18, 142, GroupWidth - 34, 17);

    auto *own = Place(new QGroupBox(QStringLiteral("Said on its own"), panel), "AnnounceGroupBox", GroupX, 184,
                      GroupWidth, 72);
    AnnounceCheckBox = Place(new QCheckBox(QStringLiteral("A&nnounce every"), own), "AnnounceCheckBox", LabelX, 20,
                             FieldX - LabelX, RowHeight);
    AnnounceEveryEdit = Place(new QSpinBox(own), "AnnounceEveryEdit", FieldX, 20, SpinWidth, RowHeight);
    // Below the least a whole minute may be typed, so the refusal can say why.
    AnnounceEveryEdit->setRange(1, CommandOptions::EveryMax);
    MinutesLabel = RowLabel(own, "MinutesLabel", QStringLiteral("minutes"), FieldX + SpinWidth + 6, 20, 80, nullptr);
    AnnounceChannelComboBox = Place(new QComboBox(own), "AnnounceChannelComboBox", FieldX, 46, FieldWidth, RowHeight);
    // A channel that is not in the list can be typed, and NoInsert keeps Enter from adding it to
    // the choices.
    AnnounceChannelComboBox->setEditable(true);
    AnnounceChannelComboBox->setInsertPolicy(QComboBox::NoInsert);
    ChannelLabel = RowLabel(own, "ChannelLabel", QStringLiteral("&in the channel:"), LabelX, 46, FieldX - LabelX,
                            AnnounceChannelComboBox);

    CancelButton = Button(panel, "CancelButton", QStringLiteral("Cancel"), 8, Height - 33);
    OkButton = Button(panel, "OkButton", QStringLiteral("OK"), Width - 83, Height - 33);

    QWidget *order[] = {CommandsListBox,  WhoComboBox,      AnswerComboBox,    GuardCooldownCheckBox,
                        CooldownEdit,     PlaceholdersCheckBox, AnnounceCheckBox, AnnounceEveryEdit,
                        AnnounceChannelComboBox, CancelButton, OkButton};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(CommandsListBox, &QListWidget::currentRowChanged, this,
            GuardedSlot(this, &TCommandOptionsForm::CommandsListBoxChange));
    connect(GuardCooldownCheckBox, &QCheckBox::toggled, this, GuardedSlot(this, &TCommandOptionsForm::followChecks));
    connect(AnnounceCheckBox, &QCheckBox::toggled, this, GuardedSlot(this, &TCommandOptionsForm::followChecks));
    // OkButtonClick reports a refusal by throwing, and Qt does not support an exception that
    // leaves a slot for its event loop, so it is connected through GuardedSlot and not directly.
    connect(OkButton, &QPushButton::clicked, this, GuardedSlot(this, &TCommandOptionsForm::OkButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, GuardedSlot(this, &TCommandOptionsForm::CancelButtonClick));
}

// Runs in three steps: empty the dialog, load, fill. Emptying comes first, so an exception from a
// load leaves empty, disabled option controls and not the edits of an earlier showing.
void TCommandOptionsForm::FormShow()
{
    {
        // Clearing the list can move its current row, and the handler would then take the
        // controls' values for an edit. The rollback also restores the flag when an exception
        // leaves the block.
        const QScopedValueRollback filling(m_filling, true);
        m_edits.clear();
        m_shown = -1;
        CommandsListBox->clear();
        AnnounceChannelComboBox->clear();
        showFields();
    }
    const ConnectionSettings settings = LoadConnectionSettings(m_profile.Name);
    m_channels = BotChannels(m_profile.Channel, settings.Channels);
    const CommandOptionsTable table = LoadCommandOptions(m_profile.Name);
    {
        const QScopedValueRollback filling(m_filling, true);
        for (const QByteArray &channel : m_channels)
            AnnounceChannelComboBox->addItem(TextOf(channel));
        for (const QByteArray &command : OptionCommands(m_commands.LoadCommandList())) {
            const CommandOptions stored = table.of(command);
            // The edit and its list entry are added in the same step, which keeps row numbers and
            // m_edits indexes equal. value(0) gives an empty channel when the list has none, where
            // at(0) would be out of range.
            m_edits += Edit{command, stored, FieldsOf(stored, settings.Guard.repeatSeconds, m_channels.value(0))};
            CommandsListBox->addItem(TextOf(command));
        }
        if (!m_edits.isEmpty()) {
            // The row change is ignored while m_filling is set, so m_shown has to be set by hand;
            // otherwise the first row would be current with the controls still empty.
            CommandsListBox->setCurrentRow(0);
            m_shown = 0;
        }
        showFields();
    }
    CommandsListBox->setFocus(Qt::OtherFocusReason);
    if (!table.problems.isEmpty())
        ShowError(this, QStringLiteral("Some lines of %1 could not be read and are left at their defaults; OK "
                                       "writes the file without them: %2")
                            .arg(QFileInfo(CommandOptionsFile(m_profile.Name)).fileName(),
                                 table.problems.join(QLatin1String("; "))));
}

void TCommandOptionsForm::CommandsListBoxChange()
{
    if (m_filling)
        return;
    // The order matters, because keepFields writes to the command m_shown still names. Going from
    // row 0 to row 2, the controls are stored in m_edits[0], m_shown becomes 2, and m_edits[2] is
    // shown. With m_shown moved first, the old values would overwrite row 2.
    keepFields();
    m_shown = CommandsListBox->currentRow();
    showFields();
}

// The controls' values into the shown command's edit.
void TCommandOptionsForm::keepFields()
{
    if (m_shown < 0 || m_shown >= m_edits.size())
        return;
    CommandOptionsFields &fields = m_edits[m_shown].fields;
    fields.who = CommandOptions::Who(WhoComboBox->currentIndex());
    fields.answer = CommandOptions::Answer(AnswerComboBox->currentIndex());
    fields.guardCooldown = GuardCooldownCheckBox->isChecked();
    fields.cooldownSeconds = CooldownEdit->value();
    fields.placeholders = PlaceholdersCheckBox->isChecked();
    fields.announce = AnnounceCheckBox->isChecked();
    fields.everyMinutes = AnnounceEveryEdit->value();
    // The combo box is editable, so this is the text as typed, whether or not the list holds it.
    fields.channel = AnnounceChannelComboBox->currentText();
}

// The shown command's edit into the controls; with none, empty and disabled.
void TCommandOptionsForm::showFields()
{
    // Restores the flag's earlier value rather than false: when FormShow calls this inside its own
    // filling block, the flag stays true until that block ends.
    const QScopedValueRollback filling(m_filling, true);
    const CommandOptionsFields fields = m_shown >= 0 && m_shown < m_edits.size() ? m_edits[m_shown].fields
                                                                                 : CommandOptionsFields{};
    WhoComboBox->setCurrentIndex(int(fields.who));
    AnswerComboBox->setCurrentIndex(int(fields.answer));
    GuardCooldownCheckBox->setChecked(fields.guardCooldown);
    CooldownEdit->setValue(fields.cooldownSeconds);
    PlaceholdersCheckBox->setChecked(fields.placeholders);
    AnnounceCheckBox->setChecked(fields.announce);
    AnnounceEveryEdit->setValue(fields.everyMinutes);
    // The whole text must match, and in the same case, which MatchFixedString alone would ignore.
    // A stored channel that is not listed goes into the edit line, so it is shown as it is and not
    // replaced by another.
    const int listed = AnnounceChannelComboBox->findText(fields.channel, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (listed >= 0)
        AnnounceChannelComboBox->setCurrentIndex(listed);
    else
        AnnounceChannelComboBox->setEditText(fields.channel);
    // toggled is emitted only on a change of state, and m_shown may have changed while both boxes
    // stayed the same, so the enabling is worked out again here.
    followChecks();
}

// A field counts only while its check box lets it.
void TCommandOptionsForm::followChecks()
{
    const bool any = m_shown >= 0;
    for (QWidget *control : std::initializer_list<QWidget *>{WhoLabel, WhoComboBox, AnswerLabel, AnswerComboBox,
                                                               CooldownLabel, GuardCooldownCheckBox,
                                                               PlaceholdersCheckBox, PlaceholdersHintLabel,
                                                               AnnounceCheckBox})
        control->setEnabled(any);
    const bool seconds = any && !GuardCooldownCheckBox->isChecked();
    CooldownEdit->setEnabled(seconds);
    SecondsLabel->setEnabled(seconds);
    const bool announce = any && AnnounceCheckBox->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{AnnounceEveryEdit, MinutesLabel, ChannelLabel,
                                                               AnnounceChannelComboBox})
        control->setEnabled(announce);
}

// A row change goes through CommandsListBoxChange, which first keeps the controls of the row being
// left and then shows the new one.
void TCommandOptionsForm::selectCommand(int row)
{
    if (CommandsListBox->currentRow() != row)
        CommandsListBox->setCurrentRow(row);
}

// The control that holds what the refusal of these fields is about.
QWidget *TCommandOptionsForm::fieldToMend(const CommandOptionsFields &fields) const
{
    if (!fields.announce)
        return CooldownEdit;
    // The interval is looked at first; only one from EveryMin to EveryMax, both included, leaves
    // the channel to mend.
    const bool interval = fields.everyMinutes < CommandOptions::EveryMin || fields.everyMinutes > CommandOptions::EveryMax;
    return interval ? static_cast<QWidget *>(AnnounceEveryEdit) : AnnounceChannelComboBox;
}

// Works in two passes: first each command's edit is turned into options and checked, then the
// changed ones are written in one save. A refusal in the first pass throws before the file is
// touched.
void TCommandOptionsForm::OkButtonClick()
{
    // The command on screen has not been stored by a row change yet; without this its latest edits
    // would be lost.
    keepFields();
    QList<qsizetype> changed;
    QList<CommandOptions> options;
    for (qsizetype i = 0; i < m_edits.size(); ++i) {
        const Edit &edit = m_edits[i];
        QString refusal;
        CommandOptions these;
        try {
            // A refusal comes in two ways, as an AppError thrown here or as a text from the check.
            // Both end up in refusal, so the code below handles them alike.
            these = OptionsOf(edit.fields, edit.stored);
            refusal = CommandOptionsRefusal(edit.command, these, m_channels);
        } catch (const AppError &e) {
            refusal = CommandRefusal(edit.command, e.message());
        }
        if (!refusal.isEmpty()) {
            // Shown as it was typed, with the field to mend.
            selectCommand(int(i));
            fieldToMend(edit.fields)->setFocus(Qt::OtherFocusReason);
            // Leaves before accept, so the dialog stays open. Commands after this one are checked
            // at the next OK.
            throw AppError(refusal);
        }
        // Each turn appends once or throws, so options[i] belongs to m_edits[i] and the indexes in
        // changed fit both lists.
        options += these;
        if (these != edit.stored)
            changed += i;
    }
    if (!changed.isEmpty()) {
        // The file as it is now, so the blocks of commands not listed here stay.
        CommandOptionsTable table = LoadCommandOptions(m_profile.Name);
        for (const qsizetype i : changed)
            table.set(m_edits[i].command, options[i]);
        SaveCommandOptions(m_profile.Name, table.entries);
        // Done only after the save has returned: if it throws, stored still differs from the edit
        // and the next OK tries the same commands again.
        for (const qsizetype i : changed)
            m_edits[i].stored = options[i];
    }
    accept();
}

void TCommandOptionsForm::CancelButtonClick()
{
    reject();
}
