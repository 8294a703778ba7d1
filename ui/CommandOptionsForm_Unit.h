// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/CommandOptions.h"
#include "ui/CommandOptionsFields.h"
#include "ui/FormDialog.h"

#include <QByteArrayList>
#include <QList>

class CommandStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
struct TProfile;

// Edits what each stored command of the current profile may do beyond its
// reply lines: who may ask, where the answer goes, its cool-down, its
// placeholders and its announcement. The edits of every command are kept
// while the dialog is open; OK checks them all, then writes the options file
// once, keeping the blocks of commands it does not list. A refusal or a
// failed write leaves the dialog open with what was typed; Cancel writes
// nothing.
class TCommandOptionsForm : public FormDialog
{
    Q_OBJECT
public:
    TCommandOptionsForm(const TProfile &profile, const CommandStore &commands, QWidget *parent = nullptr);

private:
    // One listed command: its options as read and as the controls hold them.
    struct Edit
    {
        QByteArray command;
        CommandOptions stored;
        CommandOptionsFields fields;
    };

    void buildUi() override;
    void FormShow() override;
    void CommandsListBoxChange();
    void OkButtonClick();
    void CancelButtonClick();

    void keepFields();
    void showFields();
    void followChecks();
    void selectCommand(int row);
    QWidget *fieldToMend(const CommandOptionsFields &fields) const;

    QLabel *CommandsLabel = nullptr;
    QListWidget *CommandsListBox = nullptr;
    QLabel *WhoLabel = nullptr;
    QComboBox *WhoComboBox = nullptr;
    QLabel *AnswerLabel = nullptr;
    QComboBox *AnswerComboBox = nullptr;
    QLabel *CooldownLabel = nullptr;
    QCheckBox *GuardCooldownCheckBox = nullptr;
    QSpinBox *CooldownEdit = nullptr;
    QLabel *SecondsLabel = nullptr;
    QCheckBox *PlaceholdersCheckBox = nullptr;
    QLabel *PlaceholdersHintLabel = nullptr;
    QCheckBox *AnnounceCheckBox = nullptr;
    QSpinBox *AnnounceEveryEdit = nullptr;
    QLabel *MinutesLabel = nullptr;
    QLabel *ChannelLabel = nullptr;
    QComboBox *AnnounceChannelComboBox = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *OkButton = nullptr;

    const TProfile &m_profile;
    const CommandStore &m_commands;
    QList<Edit> m_edits;
    QByteArrayList m_channels;
    // The row whose options the controls show; -1: none.
    int m_shown = -1;
    // The controls are being filled: their signals change nothing.
    bool m_filling = false;
};
