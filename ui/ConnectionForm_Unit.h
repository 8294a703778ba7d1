// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/PasswordStore.h"
#include "ui/FormDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct TProfile;

// Edits the current profile's connection settings: an alternative nickname,
// paced output, automatic reconnection, the log file, the start with the
// desktop session (an XDG autostart entry) and the account login (SASL PLAIN with
// an account and password, or EXTERNAL with a client certificate). Apply
// writes them beside the profile (ConnectionSettingsFile()) and the password into
// the desktop's keyring, then says so (SettingsApplied). The password is
// never written to a file; without a keyring the dialog says that it is
// asked for at Online instead.
class TConnectionForm : public FormDialog
{
    Q_OBJECT
public:
    TConnectionForm(const TProfile &profile, PasswordStore &passwords, QWidget *parent = nullptr);
    // The program the autostart entry runs: the launcher next to this program
    // unless a test names another.
    void setLauncher(const QString &launcher) { m_launcher = launcher; }

signals:
    void SettingsApplied();

private:
    void FormShow() override;
    void ApplyButtonClick();
    void CancelButtonClick();
    void MechanismComboChange();
    void CertificateEditChange();
    void BrowseClick(QLineEdit *edit, const QString &caption);
    void KeyringAnswered(const PasswordResult &result);
    void ShowNote();

    QLabel *AltNickLabel;
    QLineEdit *AltNickEdit;
    QCheckBox *PaceCheckBox;
    QCheckBox *ReconnectCheckBox;
    QCheckBox *KeepLogCheckBox;
    QCheckBox *AutostartCheckBox;
    QGroupBox *LoginGroupBox;
    QLabel *MechanismLabel;
    QComboBox *MechanismComboBox;
    QLabel *AccountLabel;
    QLineEdit *AccountEdit;
    QLabel *PasswordLabel;
    QLineEdit *PasswordEdit;
    QLabel *CertificateLabel;
    QLineEdit *CertificateEdit;
    QPushButton *CertificateButton;
    QLabel *KeyLabel;
    QLineEdit *KeyEdit;
    QPushButton *KeyButton;
    QLabel *FingerprintLabel;
    QLineEdit *FingerprintEdit;
    QCheckBox *RequireCheckBox;
    QLabel *NoteLabel;
    QPushButton *CancelButton;
    QPushButton *ApplyButton;

    const TProfile &m_profile;
    PasswordStore &m_passwords;
    QString m_launcher;
    // What the keyring said when the dialog was shown: whether it is there,
    // and whether it holds a password for this profile.
    PasswordResult::Status m_keyring = PasswordResult::Failed;
    QString m_keyringError;
    bool m_keyringKnown = false;
    bool m_saving = false;
};
