// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/FormDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
struct TProfile;

// Edits what the current profile keeps of its channels and its guard: the
// channels after the profile's own (one a line, a key after a space), the
// numbers of the flood guard and the ignore list. Apply writes them beside
// the profile (ConnectionSettingsFile()) with the other connection settings,
// which stay as they are, then says so (SettingsApplied); Cancel writes nothing.
class TChannelsForm : public FormDialog
{
    Q_OBJECT
public:
    explicit TChannelsForm(const TProfile &profile, QWidget *parent = nullptr);

signals:
    void SettingsApplied();

private:
    void buildUi() override;
    void FormShow() override;
    void ApplyButtonClick();
    void CancelButtonClick();

    QLabel *ChannelsLabel = nullptr;
    QPlainTextEdit *ChannelsMemo = nullptr;
    QLabel *FloodCommandsLabel = nullptr;
    QSpinBox *FloodCommandsEdit = nullptr;
    QLabel *FloodSecondsLabel = nullptr;
    QSpinBox *FloodSecondsEdit = nullptr;
    QLabel *IgnoreSecondsLabel = nullptr;
    QSpinBox *IgnoreSecondsEdit = nullptr;
    QLabel *RepeatSecondsLabel = nullptr;
    QSpinBox *RepeatSecondsEdit = nullptr;
    QLabel *MasksLabel = nullptr;
    QPlainTextEdit *MasksMemo = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;

    const TProfile &m_profile;
};
