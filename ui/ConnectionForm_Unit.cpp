// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ConnectionForm_Unit.h"

#include "bot/ClientCertificate.h"
#include "bot/ServerText.h"
#include "common/AppError.h"
#include "storage/Autostart.h"
#include "storage/CertificatePin.h"
#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {
constexpr int Width = 500;
constexpr int GroupWidth = Width - 16;
constexpr int FieldX = 96;
// Fields start at 96 and end 8 before the group's edge: 484 - 96 - 8 = 380.
constexpr int FieldWidth = GroupWidth - FieldX - 8;
// The login group and what follows it, below the boxes of the connection.
constexpr int LoginTop = 132;
// Below the login's group the server certificate's, then the server
// password's; then the buttons.
constexpr int PinTop = LoginTop + 254;
constexpr int PinHeight = 124;
// PinTop is 132 + 254 = 386, which is the login group's height of 246 and a gap of 8 below
// LoginTop. With 124 and another 8 this comes to 518.
constexpr int ServerTop = PinTop + PinHeight + 8;
// 134 is the server password group's height of 126 and a gap of 8, which gives 652. A new height
// for a group in buildUi must be followed in these constants, or the boxes overlap.
constexpr int ButtonsTop = ServerTop + 134;
constexpr int Height = ButtonsTop + 33;

// Over plain TCP the password is no secret any more: said where the box is ticked.
const QString OverPlainRisk = QStringLiteral(
    "Without TLS the password crosses the network unencrypted: anyone on the way can read it and use it. "
    "Allow it only for a server on this machine or on a network you trust.");

// A server password the PASS line carries whole, one byte a character; throws
// AppError with what to change.
QByteArray ServerPasswordBytes(const QString &typed)
{
    const QByteArray bytes = typed.toLatin1();
    // toLatin1 replaces a character it cannot carry, so converting back and comparing finds the
    // loss. Without this a password other than the typed one would be sent.
    if (QString::fromLatin1(bytes) != typed)
        throw AppError(QStringLiteral("The server password holds a character outside Latin-1"));
    // An IRC line ends at CR or LF, so one inside the password would cut PASS short and turn the
    // rest into a command of its own.
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
        throw AppError(QStringLiteral("The server password cannot hold a line end or a NUL byte"));
    return bytes;
}

} // namespace

// The profile and the password store are kept by reference and must outlive the dialog. FormShow
// fills the controls and asks the keyring; ApplyButtonClick checks, writes and hands typed
// passwords to SavePasswords, which closes the dialog once the keyring has taken them.
TConnectionForm::TConnectionForm(const TProfile &profile, PasswordStore &passwords, QWidget *parent)
    : FormDialog(parent), m_profile(profile), m_passwords(passwords), m_launcher(DefaultLauncherPath())
{
    setObjectName(QStringLiteral("ConnectionForm"));
    setWindowTitle(QStringLiteral("Connection"));
    setFixedSize(Width, Height);
    setSizeGripEnabled(false);
    move(158, 60);
}

// The controls, made when the dialog is first shown or asked for them.
void TConnectionForm::buildUi()
{
    auto *panel = Place(new QFrame(this), "Panel1", 0, 0, Width, Height);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    AltNickLabel = Place(new QLabel(QStringLiteral("Alternative nickname:"), panel), "AltNickLabel", 8, 8, 105, 21);
    AltNickLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AltNickEdit = Place(new QLineEdit(panel), "AltNickEdit", 120, 8, 177, 21);
    AltNickEdit->setMaxLength(TProfile::NickMax);
    AltNickLabel->setBuddy(AltNickEdit);

    PaceCheckBox = Place(new QCheckBox(QStringLiteral("&Pace output to the server's flood limits"), panel),
                         "PaceCheckBox", 8, 36, 289, 17);
    ReconnectCheckBox = Place(new QCheckBox(QStringLiteral("&Reconnect automatically"), panel), "ReconnectCheckBox", 8,
                              60, 289, 17);
    KeepLogCheckBox = Place(new QCheckBox(QStringLiteral("Keep a lo&g file"), panel), "KeepLogCheckBox", 8, 84, 289, 17);
    AutostartCheckBox = Place(new QCheckBox(QStringLiteral("&Start with my desktop session and go online"), panel),
                              "AutostartCheckBox", 8, 108, GroupWidth, 17);

    LoginGroupBox = Place(new QGroupBox(QStringLiteral("Account login"), panel), "LoginGroupBox", 8, LoginTop,
                          GroupWidth, 246);
    const auto label = [this](const char *name, const QString &text, int y) {
        auto *result = Place(new QLabel(text, LoginGroupBox), name, 8, y, FieldX - 12, 21);
        result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return result;
    };
    MechanismLabel = label("MechanismLabel", QStringLiteral("&Login:"), 20);
    MechanismComboBox = Place(new QComboBox(LoginGroupBox), "MechanismComboBox", FieldX, 20, FieldWidth, 21);
    // The order of the texts has to be the order of LoginMechanism, because the index is cast to
    // it and back; row 0 stands for no login.
    MechanismComboBox->addItems({QStringLiteral("None"), QStringLiteral("SASL PLAIN: account and password"),
                                 QStringLiteral("SASL EXTERNAL: client certificate"),
                                 QStringLiteral("SASL SCRAM-SHA-256: account and password")});
    MechanismLabel->setBuddy(MechanismComboBox);

    AccountLabel = label("AccountLabel", QStringLiteral("A&ccount:"), 48);
    AccountEdit = Place(new QLineEdit(LoginGroupBox), "AccountEdit", FieldX, 48, FieldWidth, 21);
    AccountEdit->setMaxLength(ConnectionSettings::AccountMax);
    AccountLabel->setBuddy(AccountEdit);

    PasswordLabel = label("PasswordLabel", QStringLiteral("Pass&word:"), 76);
    PasswordEdit = Place(new QLineEdit(LoginGroupBox), "PasswordEdit", FieldX, 76, FieldWidth, 21);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordLabel->setBuddy(PasswordEdit);

    CertificateLabel = label("CertificateLabel", QStringLiteral("Cer&tificate:"), 104);
    CertificateEdit = Place(new QLineEdit(LoginGroupBox), "CertificateEdit", FieldX, 104, FieldWidth - 28, 21);
    CertificateButton = Button(LoginGroupBox, "CertificateButton", QStringLiteral("..."), FieldX + FieldWidth - 24, 104,
                               24, 21);
    CertificateLabel->setBuddy(CertificateEdit);

    KeyLabel = label("KeyLabel", QStringLiteral("&Key:"), 132);
    KeyEdit = Place(new QLineEdit(LoginGroupBox), "KeyEdit", FieldX, 132, FieldWidth - 28, 21);
    KeyButton = Button(LoginGroupBox, "KeyButton", QStringLiteral("..."), FieldX + FieldWidth - 24, 132, 24, 21);
    KeyLabel->setBuddy(KeyEdit);

    FingerprintLabel = label("FingerprintLabel", QStringLiteral("SHA-256:"), 160);
    FingerprintEdit = Place(new QLineEdit(LoginGroupBox), "FingerprintEdit", FieldX, 160, FieldWidth, 21);
    FingerprintEdit->setReadOnly(true);
    FingerprintEdit->setPlaceholderText(QStringLiteral("no certificate read"));

    RequireCheckBox = Place(new QCheckBox(QStringLiteral("Re&quire the login: end the connection when it fails"),
                                          LoginGroupBox),
                            "RequireCheckBox", 8, 188, 289, 17);
    NoteLabel = Place(new QLabel(LoginGroupBox), "NoteLabel", 8, 208, GroupWidth - 16, 32);
    NoteLabel->setWordWrap(true);
    NoteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    PinGroupBox = Place(new QGroupBox(QStringLiteral("Server certificate"), panel), "PinGroupBox", 8, PinTop, GroupWidth,
                        PinHeight);
    PinLabel = Place(new QLabel(QStringLiteral("Pi&n SHA-256:"), PinGroupBox), "PinLabel", 8, 20, FieldX - 12, 21);
    PinLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    PinEdit = Place(new QLineEdit(PinGroupBox), "PinEdit", FieldX, 20, FieldWidth, 21);
    // 32 pairs with colons between them, the longest way of writing one.
    PinEdit->setMaxLength(CertificatePinDigits + CertificatePinDigits / 2 - 1);
    PinEdit->setPlaceholderText(QStringLiteral("none: the certificate is verified as usual"));
    PinLabel->setBuddy(PinEdit);
    SeenLabel = Place(new QLabel(QStringLiteral("Last seen:"), PinGroupBox), "SeenLabel", 8, 48, FieldX - 12, 21);
    SeenLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SeenEdit = Place(new QLineEdit(PinGroupBox), "SeenEdit", FieldX, 48, FieldWidth - 79, 21);
    SeenEdit->setReadOnly(true);
    SeenEdit->setPlaceholderText(QStringLiteral("no TLS connection to this server yet"));
    PinSeenButton = Button(PinGroupBox, "PinSeenButton", QStringLiteral("P&in it"), FieldX + FieldWidth - 75, 47);
    PinNoteLabel = Place(new QLabel(QStringLiteral("With a pin the bot accepts only the certificate with that "
                                                   "fingerprint, whoever issued it and whatever name or dates it "
                                                   "holds, and refuses any other, a renewed one too. Without a pin "
                                                   "the certificate must be valid for the server's name."),
                                    PinGroupBox),
                         "PinNoteLabel", 8, 74, GroupWidth - 16, 46);
    PinNoteLabel->setWordWrap(true);
    PinNoteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ServerGroupBox = Place(new QGroupBox(QStringLiteral("Server password"), panel), "ServerGroupBox", 8, ServerTop,
                           GroupWidth, 126);
    ServerPasswordCheckBox = Place(
        new QCheckBox(QStringLiteral("The ser&ver asks for a password (PASS; ZNC: user/network:password)"),
                      ServerGroupBox),
        "ServerPasswordCheckBox", 8, 20, GroupWidth - 16, 17);
    ServerPasswordLabel = Place(new QLabel(QStringLiteral("Passwor&d:"), ServerGroupBox), "ServerPasswordLabel", 8, 42,
                                FieldX - 12, 21);
    ServerPasswordLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ServerPasswordEdit = Place(new QLineEdit(ServerGroupBox), "ServerPasswordEdit", FieldX, 42, FieldWidth, 21);
    ServerPasswordEdit->setEchoMode(QLineEdit::Password);
    ServerPasswordLabel->setBuddy(ServerPasswordEdit);
    OverPlainCheckBox = Place(new QCheckBox(QStringLiteral("Also send it &over plain TCP, unencrypted"), ServerGroupBox),
                              "OverPlainCheckBox", 8, 70, 289, 17);
    OverPlainNoteLabel = Place(new QLabel(OverPlainRisk, ServerGroupBox), "OverPlainNoteLabel", 8, 90,
                               GroupWidth - 16, 30);
    OverPlainNoteLabel->setWordWrap(true);
    OverPlainNoteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    CancelButton = Button(panel, "CancelButton", QStringLiteral("Cancel"), 8, ButtonsTop);
    ApplyButton = Button(panel, "ApplyButton", QStringLiteral("Apply"), Width - 83, ButtonsTop);

    // The server certificate's and the server password's controls come
    // after the login's, as on the screen.
    QWidget *order[] = {AltNickEdit,       PaceCheckBox,    ReconnectCheckBox, KeepLogCheckBox,
                        AutostartCheckBox, MechanismComboBox, AccountEdit,     PasswordEdit,
                        CertificateEdit,   CertificateButton, KeyEdit,         KeyButton,
                        FingerprintEdit,   RequireCheckBox, PinEdit,           SeenEdit,
                        PinSeenButton,     ServerPasswordCheckBox, ServerPasswordEdit, OverPlainCheckBox,
                        CancelButton,      ApplyButton};
    // The 22 controls are chained by 21 calls. Each must already exist, so this comes after the
    // last of them is made.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    // ApplyButtonClick refuses by throwing AppError, and Qt does not support exceptions that leave
    // a slot, so it is connected through GuardedSlot.
    connect(ApplyButton, &QPushButton::clicked, this, GuardedSlot(this, &TConnectionForm::ApplyButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, GuardedSlot(this, &TConnectionForm::CancelButtonClick));
    connect(MechanismComboBox, &QComboBox::currentIndexChanged, this, &TConnectionForm::MechanismComboChange);
    connect(CertificateEdit, &QLineEdit::textChanged, this, &TConnectionForm::CertificateEditChange);
    connect(ServerPasswordCheckBox, &QCheckBox::toggled, this, &TConnectionForm::ServerPasswordCheckChange);
    connect(OverPlainCheckBox, &QCheckBox::toggled, this, &TConnectionForm::ServerPasswordCheckChange);
    connect(CertificateButton, &QPushButton::clicked, this,
            [this] { BrowseClick(CertificateEdit, QStringLiteral("Client certificate (PEM)")); });
    connect(KeyButton, &QPushButton::clicked, this,
            [this] { BrowseClick(KeyEdit, QStringLiteral("Private key of the certificate (PEM)")); });
    connect(PinSeenButton, &QPushButton::clicked, this, &TConnectionForm::PinSeenClick);
}

// Fills the controls from the files at each showing, so nothing from an earlier, cancelled edit is
// left in them.
void TConnectionForm::FormShow()
{
    const ConnectionSettings settings = LoadConnectionSettings(m_profile.Name);
    AltNickEdit->setText(TextOf(settings.AltNick));
    PaceCheckBox->setChecked(settings.PaceOutput);
    ReconnectCheckBox->setChecked(settings.Reconnect);
    KeepLogCheckBox->setChecked(settings.KeepLog);
    // This is no value of the settings file: the box shows whether an autostart entry exists for
    // this profile.
    AutostartCheckBox->setChecked(HasAutostart(m_profile.Name));
    // This may already run MechanismComboChange with the keyring state of an earlier showing. The
    // call further down, after the flags are reset, gives the final result.
    MechanismComboBox->setCurrentIndex(int(settings.Mechanism));
    AccountEdit->setText(QString::fromUtf8(settings.Account)); // UTF-8, as SASL carries it
    // The keyring's password is not put into the field; an empty field means no change when Apply
    // reads it.
    PasswordEdit->clear();
    PasswordEdit->setPlaceholderText({});
    CertificateEdit->setText(settings.CertificateFile);
    KeyEdit->setText(settings.KeyFile);
    RequireCheckBox->setChecked(settings.RequireLogin);
    PinEdit->setText(QString::fromLatin1(settings.CertificatePin));
    // Only a certificate of this profile's server is offered for its pin.
    const SeenCertificate seen = m_seenCertificate ? m_seenCertificate() : SeenCertificate();
    const ServerText server = ParseServerText(QString::fromLatin1(m_profile.Server));
    // Four things must hold: a fingerprint was seen, the profile asks for TLS, the port is the
    // same, and the host is the same apart from case and outer spaces. Otherwise the certificate
    // of another server could be pinned for this one.
    const bool ours = !seen.fingerprint.isEmpty() && server.tls && seen.port == m_profile.Port
        && seen.host.trimmed().compare(server.host.trimmed(), Qt::CaseInsensitive) == 0;
    SeenEdit->setText(ours ? QString::fromLatin1(seen.fingerprint) : QString());
    SeenEdit->setCursorPosition(0);
    SeenEdit->setToolTip(ours ? QStringLiteral("Shown by %1 port %2").arg(seen.host).arg(seen.port) : QString());
    PinSeenButton->setEnabled(ours);
    // setText emits textChanged only for a different text. This call works the fingerprint out
    // again even when the path is the same, as the file behind it may have changed.
    CertificateEditChange();
    // Answers of an earlier showing no longer count. Until the new ones come, the keyring is taken
    // as usable, so the password fields are not locked meanwhile.
    m_keyringKnown = false;
    m_serverKeyringKnown = false;
    ServerPasswordCheckBox->setChecked(settings.UseServerPassword);
    ServerPasswordEdit->clear();
    ServerPasswordEdit->setPlaceholderText({});
    OverPlainCheckBox->setChecked(settings.PasswordOverPlain);
    m_saving = false;
    ApplyButton->setEnabled(true);
    // Called directly, since the signals stay silent when a box or choice already had its value;
    // the controls would then keep the state of the last showing.
    MechanismComboChange();
    ServerPasswordCheckChange();
    AltNickEdit->setFocus(Qt::OtherFocusReason);
    // Whether there is a keyring, and a password in it: the answer comes later.
    const QPointer<TConnectionForm> self(this);
    // The answer may come after the dialog is destroyed. The QPointer is null by then and the
    // answer is dropped, where a plain this would dangle.
    m_passwords.read(m_profile.Name, [self](const PasswordResult &result) {
        if (self)
            self->KeyringAnswered(result);
    });
    // The server password has a read of its own, with its own flag and status: the two entries may
    // give different answers, and at different times.
    m_passwords.read(m_profile.Name, [self](const PasswordResult &result) {
        if (self)
            self->ServerKeyringAnswered(result);
    }, PasswordStore::Entry::Server);
}

void TConnectionForm::ServerKeyringAnswered(const PasswordResult &result)
{
    m_serverKeyringKnown = true;
    m_serverKeyring = result.status;
    // The field itself stays empty and only the placeholder tells that a password is kept, so
    // Apply cannot mistake it for a newly typed one.
    ServerPasswordEdit->setPlaceholderText(result.status == PasswordResult::Ok
                                               ? QStringLiteral("kept in the keyring; type to replace it")
                                               : QString());
    ServerPasswordCheckChange();
}

void TConnectionForm::ServerPasswordCheckChange()
{
    const bool used = ServerPasswordCheckBox->isChecked();
    // Unknown, Ok and NotFound leave the field usable: NotFound means only that nothing is kept
    // yet, and a new password can still be written. With another status the field is disabled, and
    // Apply then reads no password from it.
    const bool keyring = !m_serverKeyringKnown || m_serverKeyring == PasswordResult::Ok
                         || m_serverKeyring == PasswordResult::NotFound;
    ServerPasswordLabel->setEnabled(used && keyring);
    ServerPasswordEdit->setEnabled(used && keyring);
    // Depends on the tick alone, as this choice is stored in the settings file and needs no
    // keyring.
    OverPlainCheckBox->setEnabled(used);
    OverPlainNoteLabel->setEnabled(used);
}

void TConnectionForm::KeyringAnswered(const PasswordResult &result)
{
    m_keyringKnown = true;
    m_keyring = result.status;
    // Kept for ShowNote, which shows it when the status is Failed.
    m_keyringError = result.error;
    PasswordEdit->setPlaceholderText(result.status == PasswordResult::Ok
                                         ? QStringLiteral("kept in the keyring; type to replace it")
                                         : QString());
    MechanismComboChange();
}

void TConnectionForm::MechanismComboChange()
{
    // currentIndex is -1 while nothing is chosen; qMax turns that into row 0, no login, instead of
    // a value outside the enum.
    const auto mechanism = LoginMechanism(qMax(0, MechanismComboBox->currentIndex()));
    const bool plain = NeedsPassword(mechanism); // PLAIN or SCRAM: account and password
    const bool external = mechanism == LoginMechanism::External;
    const bool keyring = !m_keyringKnown || m_keyring == PasswordResult::Ok || m_keyring == PasswordResult::NotFound;
    for (QWidget *widget : {static_cast<QWidget *>(AccountLabel), static_cast<QWidget *>(AccountEdit)})
        widget->setEnabled(plain || external);
    PasswordLabel->setEnabled(plain && keyring);
    PasswordEdit->setEnabled(plain && keyring);
    // The casts give the braced list one element type; from labels, edits and buttons together the
    // loop could not deduce one.
    for (QWidget *widget : {static_cast<QWidget *>(CertificateLabel), static_cast<QWidget *>(CertificateEdit),
                            static_cast<QWidget *>(CertificateButton), static_cast<QWidget *>(KeyLabel),
                            static_cast<QWidget *>(KeyEdit), static_cast<QWidget *>(KeyButton),
                            static_cast<QWidget *>(FingerprintLabel), static_cast<QWidget *>(FingerprintEdit)})
        widget->setEnabled(external);
    RequireCheckBox->setEnabled(plain || external);
    ShowNote();
}

// What the user must know before the login can work.
void TConnectionForm::ShowNote()
{
    const auto mechanism = LoginMechanism(qMax(0, MechanismComboBox->currentIndex()));
    QStringList notes;
    const bool tls = ParseServerText(QString::fromLatin1(m_profile.Server)).tls;
    if (mechanism != LoginMechanism::None && !tls)
        notes += QStringLiteral("The login is sent only over TLS: begin the server with \"%1\".").arg(TlsPrefix);
    // Before the keyring has answered there is nothing to report, as m_keyring does not yet hold
    // this showing's status.
    if (NeedsPassword(mechanism) && m_keyringKnown) {
        if (m_keyring == PasswordResult::NoKeyring)
            notes += PasswordStore::noKeyringText();
        else if (m_keyring == PasswordResult::Failed)
            notes += m_keyringError;
    }
    // With no notes the label is emptied, which removes a hint that no longer applies.
    NoteLabel->setText(notes.join(u' '));
}

void TConnectionForm::CertificateEditChange()
{
    // Runs at each change of the path, typed or browsed. An empty result lets the field's
    // placeholder show.
    FingerprintEdit->setText(CertificateFingerprint(CertificateEdit->text()));
    FingerprintEdit->setCursorPosition(0);
    FingerprintEdit->setToolTip(FingerprintEdit->text());
}

void TConnectionForm::PinSeenClick()
{
    // Only fills the field; the pin is checked and stored when Apply runs.
    PinEdit->setText(SeenEdit->text());
    PinEdit->setCursorPosition(0);
}

void TConnectionForm::BrowseClick(QLineEdit *edit, const QString &caption)
{
    // The file dialog starts from the path now in the field. A cancelled choice returns an empty
    // string, and the field then keeps its text.
    const QString path = QFileDialog::getOpenFileName(this, caption, edit->text(),
                                                      QStringLiteral("PEM files (*.pem *.crt *.key);;All files (*)"));
    if (!path.isEmpty())
        edit->setText(path);
}

// Goes in a fixed order: collect and check the input, write the settings file, then the autostart
// entry, then the keyring. The input checks may throw and stand before the first write, so a
// refused value leaves the three as they were.
void TConnectionForm::ApplyButtonClick()
{
    // The keyring answers later, while the event loop runs on; a second run in that time would
    // start a second chain of writes.
    if (m_saving)
        return;
    // What another dialog keeps in the same file (the channels, the guard) stays.
    ConnectionSettings settings = LoadConnectionSettings(m_profile.Name);
    // The limit is applied once more to the bytes, as the field's own limit counts characters.
    settings.AltNick = BytesOf(AltNickEdit->text()).left(TProfile::NickMax);
    settings.PaceOutput = PaceCheckBox->isChecked();
    settings.Reconnect = ReconnectCheckBox->isChecked();
    settings.KeepLog = KeepLogCheckBox->isChecked();
    settings.Mechanism = LoginMechanism(qMax(0, MechanismComboBox->currentIndex()));
    // Account and password in UTF-8, as SASL PLAIN and SCRAM carry them;
    // the IRC texts elsewhere stay one byte a character.
    settings.Account = AccountEdit->text().toUtf8();
    settings.CertificateFile = CertificateEdit->text();
    settings.KeyFile = KeyEdit->text();
    settings.RequireLogin = RequireCheckBox->isChecked();
    // Refused before anything is written, the autostart entry and the keyring included.
    const QByteArray pinText = PinEdit->text().toLatin1();
    const std::optional<QByteArray> pin = ParseCertificatePin(pinText);
    // Two refusals in one: a text that is no pin, and a text that lost a character on the way to
    // Latin-1. The second test keeps the stored pin from differing from what the field shows. pin
    // may be dereferenced only past this point.
    if (!pin || QString::fromLatin1(pinText) != PinEdit->text())
        throw AppError(BadCertificatePinText(pinText));
    settings.CertificatePin = *pin;
    // A disabled field counts as empty. A password typed before the login was switched to one that
    // needs none is thus not written.
    const QByteArray password = PasswordEdit->isEnabled() ? PasswordEdit->text().toUtf8() : QByteArray();
    settings.UseServerPassword = ServerPasswordCheckBox->isChecked();
    // Stored as off when no server password is used, even if the disabled box still has its tick.
    settings.PasswordOverPlain = settings.UseServerPassword && OverPlainCheckBox->isChecked();
    const QByteArray serverPassword =
        ServerPasswordEdit->isEnabled() ? ServerPasswordBytes(ServerPasswordEdit->text()) : QByteArray();
    // A key of another certificate would only show as a refused handshake.
    if (settings.Mechanism == LoginMechanism::External)
        CheckClientKey(settings.CertificateFile, settings.KeyFile);
    // The first write. Later steps do not undo it: if the autostart entry or the keyring fails,
    // the new settings stay.
    SaveConnectionSettings(m_profile.Name, settings);
    // The entry is written anew at each Apply, so it names this program's launcher.
    if (AutostartCheckBox->isChecked())
        WriteAutostart(m_launcher, m_profile.Name);
    else
        RemoveAutostart(m_profile.Name);
    // Jobs for SavePasswords, of two kinds: a password with content is written, a null one removes
    // its entry. An empty field adds no job to write, which leaves the kept password as it is.
    QList<std::pair<PasswordStore::Entry, QByteArray>> passwords;
    if (!password.isEmpty())
        passwords.append({PasswordStore::Entry::Account, password});
    if (!serverPassword.isEmpty())
        passwords.append({PasswordStore::Entry::Server, serverPassword});
    // A server password no longer used is no longer kept (a null one removes it).
    if (!settings.UseServerPassword && m_serverKeyringKnown && m_serverKeyring == PasswordResult::Ok)
        passwords.append({PasswordStore::Entry::Server, QByteArray()});
    if (passwords.isEmpty()) {
        emit SettingsApplied();
        accept();
        return;
    }
    // The keyring answers later; until then Apply waits.
    m_saving = true;
    // The dialog stays open so that a keyring error can still be shown; the final answer enables
    // the button again.
    ApplyButton->setEnabled(false);
    SavePasswords(std::move(passwords));
}

// Handles one entry per call and goes on from the answer, so one write is answered before the next
// begins. With Account and Server in the list, the first call writes Account and its callback
// holds Server; Ok calls this again with Server alone, and the next Ok accepts. The list must not
// be empty, as takeFirst needs an entry; both callers check that.
void TConnectionForm::SavePasswords(QList<std::pair<PasswordStore::Entry, QByteArray>> passwords)
{
    const auto [entry, password] = passwords.takeFirst();
    const QPointer<TConnectionForm> self(this);
    // Captures a copy of the remaining entries, because the parameter is gone when the answer
    // comes after this call has returned.
    const PasswordStore::Done answered = [self, passwords](const PasswordResult &result) {
        if (!self)
            return;
        // An error ends the chain here: entries still waiting are not written.
        if (result.status == PasswordResult::Ok && !passwords.isEmpty()) {
            self->SavePasswords(passwords);
            return;
        }
        // Reached at the end of the chain or at its first error. After an error Apply works again,
        // but the emptied fields need the passwords typed anew.
        self->m_saving = false;
        self->ApplyButton->setEnabled(true);
        self->PasswordEdit->clear();
        self->ServerPasswordEdit->clear();
        emit self->SettingsApplied(); // the settings file was written either way
        if (result.status == PasswordResult::Ok) {
            self->accept();
            return;
        }
        ShowError(self, result.error);
    };
    // The test is isNull, as only the null array put in by ApplyButtonClick asks for removal.
    if (password.isNull())
        m_passwords.remove(m_profile.Name, answered, entry);
    else
        m_passwords.write(m_profile.Name, password, answered, entry);
}

// Writes nothing; what was typed is replaced from the files at the next FormShow.
void TConnectionForm::CancelButtonClick()
{
    reject();
}
