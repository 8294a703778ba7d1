// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct TProfile;

// Edits the current profile's connection settings: an alternative nickname,
// paced output and automatic reconnection. Apply writes them beside the
// profile (PROFILES/<name>.ini) at once and says so (SettingsApplied).
class TConnectionForm : public QDialog
{
    Q_OBJECT
public:
    explicit TConnectionForm(const TProfile &profile, QWidget *parent = nullptr);

signals:
    void SettingsApplied();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void ApplyButtonClick();
    void CancelButtonClick();

    QLabel *AltNickLabel;
    QLineEdit *AltNickEdit;
    QCheckBox *PaceCheckBox;
    QCheckBox *ReconnectCheckBox;
    QPushButton *CancelButton;
    QPushButton *ApplyButton;

    const TProfile &m_profile;
};
