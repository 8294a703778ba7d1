// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FormDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
struct TProfile;

// Edits the current profile's owners: the services accounts whose private
// messages to the bot may change it from IRC, one a line. Apply writes them
// beside the profile (ConnectionSettingsFile()) with the other settings,
// which stay as they are, then says so (SettingsApplied); a list the file
// cannot keep is refused with its reason and nothing is written. Cancel
// writes nothing.
class TOwnersForm : public FormDialog
{
    Q_OBJECT
public:
    explicit TOwnersForm(const TProfile &profile, QWidget *parent = nullptr);

signals:
    void SettingsApplied();

private:
    void buildUi() override;
    void FormShow() override;
    void ApplyButtonClick();
    void CancelButtonClick();

    QLabel *OwnersLabel = nullptr;
    QPlainTextEdit *OwnersMemo = nullptr;
    QLabel *NoteLabel = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;

    const TProfile &m_profile;
};
