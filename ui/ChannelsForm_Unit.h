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
    void buildUi();
    void FormShow() override;
    void ApplyButtonClick();
    void CancelButtonClick();

    QLabel *ChannelsLabel;
    QPlainTextEdit *ChannelsMemo;
    QLabel *FloodCommandsLabel;
    QSpinBox *FloodCommandsEdit;
    QLabel *FloodSecondsLabel;
    QSpinBox *FloodSecondsEdit;
    QLabel *IgnoreSecondsLabel;
    QSpinBox *IgnoreSecondsEdit;
    QLabel *RepeatSecondsLabel;
    QSpinBox *RepeatSecondsEdit;
    QLabel *MasksLabel;
    QPlainTextEdit *MasksMemo;
    QPushButton *CancelButton;
    QPushButton *ApplyButton;

    const TProfile &m_profile;
};
