// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FormDialog.h"

class ProfileStore;

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Edits the server, port, nickname and channel of the current profile.
// Apply stores them in memory and in the profile file at once.
class TIRCOptionsForm : public FormDialog
{
    Q_OBJECT
public:
    TIRCOptionsForm(ProfileStore &profiles, QWidget *parent = nullptr);

    // The preset hosts of the server box's drop-down list, sorted.
    static QStringList PresetServers();

private:
    void buildUi() override;
    void FormShow() override;
    void ApplyButtonClick();
    void CancelButtonClick();

    QLabel *Label1 = nullptr;
    QComboBox *IRCServerComboBox = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *PortEdit = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *BotNickEdit = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *ChannelEdit = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;

    ProfileStore &m_profiles;
};
