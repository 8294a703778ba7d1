// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "storage/PasswordStore.h"
#include "ui/FormDialog.h"

#include <QList>
#include <functional>
#include <utility>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct TProfile;

// Edits the current profile's connection settings: an alternative nickname,
// paced output, automatic reconnection, the log file, the start with the
// desktop session (an XDG autostart entry), the account login (SASL PLAIN or
// SCRAM-SHA-256 with an account and password, or EXTERNAL with a client
// certificate), a pinned server certificate, and the server password (PASS),
// sent over plain TCP only when the user allows it. Apply
// writes them beside the profile (ConnectionSettingsFile()) and the password into
// the desktop's keyring, then says so (SettingsApplied). The password is
// never written to a file; without a keyring the dialog says that it is
// asked for at Online instead.
//
// Below the login, the server certificate: a pin (its SHA-256 fingerprint),
// and the fingerprint the server showed at the last connection, for the user
// to pin with one button.
class TConnectionForm : public FormDialog
{
    Q_OBJECT
public:
    TConnectionForm(const TProfile &profile, PasswordStore &passwords, QWidget *parent = nullptr);
    // The program the autostart entry runs: the launcher next to this program
    // unless a test names another.
    void setLauncher(const QString &launcher) { m_launcher = launcher; }

    // The certificate a server showed at the bot's last TLS connection (see
    // Session::lastServerCertificate); shown when it is this profile's server.
    struct SeenCertificate
    {
        QString host;
        quint16 port = 0;
        QByteArray fingerprint;
    };
    void setSeenCertificate(std::function<SeenCertificate()> source) { m_seenCertificate = std::move(source); }

signals:
    void SettingsApplied();

private:
    void buildUi() override;
    void FormShow() override;
    void ApplyButtonClick();
    void CancelButtonClick();
    void MechanismComboChange();
    void CertificateEditChange();
    void BrowseClick(QLineEdit *edit, const QString &caption);
    void KeyringAnswered(const PasswordResult &result);
    void ShowNote();
    void ServerPasswordCheckChange();
    void ServerKeyringAnswered(const PasswordResult &result);
    // Saves the typed passwords in the keyring one after another (a null one
    // removes its entry), then closes.
    void SavePasswords(QList<std::pair<PasswordStore::Entry, QByteArray>> passwords);
    void PinSeenClick();

    QLabel *AltNickLabel = nullptr;
    QLineEdit *AltNickEdit = nullptr;
    QCheckBox *PaceCheckBox = nullptr;
    QCheckBox *ReconnectCheckBox = nullptr;
    QCheckBox *KeepLogCheckBox = nullptr;
    QCheckBox *AutostartCheckBox = nullptr;
    QGroupBox *LoginGroupBox = nullptr;
    QLabel *MechanismLabel = nullptr;
    QComboBox *MechanismComboBox = nullptr;
    QLabel *AccountLabel = nullptr;
    QLineEdit *AccountEdit = nullptr;
    QLabel *PasswordLabel = nullptr;
    QLineEdit *PasswordEdit = nullptr;
    QLabel *CertificateLabel = nullptr;
    QLineEdit *CertificateEdit = nullptr;
    QPushButton *CertificateButton = nullptr;
    QLabel *KeyLabel = nullptr;
    QLineEdit *KeyEdit = nullptr;
    QPushButton *KeyButton = nullptr;
    QLabel *FingerprintLabel = nullptr;
    QLineEdit *FingerprintEdit = nullptr;
    QCheckBox *RequireCheckBox = nullptr;
    QLabel *NoteLabel = nullptr;
    QGroupBox *ServerGroupBox = nullptr;
    QCheckBox *ServerPasswordCheckBox = nullptr;
    QLabel *ServerPasswordLabel = nullptr;
    QLineEdit *ServerPasswordEdit = nullptr;
    QCheckBox *OverPlainCheckBox = nullptr;
    QLabel *OverPlainNoteLabel = nullptr;
    QGroupBox *PinGroupBox = nullptr;
    QLabel *PinLabel = nullptr;
    QLineEdit *PinEdit = nullptr;
    QLabel *SeenLabel = nullptr;
    QLineEdit *SeenEdit = nullptr;
    QPushButton *PinSeenButton = nullptr;
    QLabel *PinNoteLabel = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;

    const TProfile &m_profile;
    PasswordStore &m_passwords;
    QString m_launcher;
    std::function<SeenCertificate()> m_seenCertificate;
    // What the keyring said when the dialog was shown: whether it is there,
    // and whether it holds a password for this profile.
    PasswordResult::Status m_keyring = PasswordResult::Failed;
    QString m_keyringError;
    bool m_keyringKnown = false;
    PasswordResult::Status m_serverKeyring = PasswordResult::Failed;
    bool m_serverKeyringKnown = false;
    bool m_saving = false;
};
