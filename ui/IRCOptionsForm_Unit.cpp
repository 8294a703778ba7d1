// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/IRCOptionsForm_Unit.h"

#include "storage/ProfileFile.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"
#include "ui/PortText.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A label beside a field, as high as the field, its text centred vertically.
QLabel *label(QWidget *parent, const char *text)
{
    auto *result = new QLabel(QLatin1String(text), parent);
    result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return result;
}

} // namespace

TIRCOptionsForm::TIRCOptionsForm(ProfileStore &profiles, QWidget *parent)
    : FormDialog(parent), m_profiles(profiles)
{
    setObjectName(QStringLiteral("IRCOptionsForm"));
    setWindowTitle(QStringLiteral("IRC Options"));
    setFixedSize(306, 122);
    setSizeGripEnabled(false);
    move(208, 133);
}

// The controls, made when the dialog is first shown or asked for them.
void TIRCOptionsForm::buildUi()
{
    auto *panel = Place(new QFrame(this), "Panel1", 0, 0, 306, 122);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    Label1 = Place(label(panel, "IRC Server:"), "Label1", 8, 8, 55, 21);
    IRCServerComboBox = Place(new QComboBox(panel), "IRCServerComboBox", 72, 8, 145, 21);
    IRCServerComboBox->setEditable(true);
    IRCServerComboBox->setInsertPolicy(QComboBox::NoInsert); // the list stays the presets
    IRCServerComboBox->setCompleter(nullptr);                // the text is what was typed
    IRCServerComboBox->addItems(PresetServers());
    IRCServerComboBox->lineEdit()->setMaxLength(TProfile::ServerMax);

    Label2 = Place(label(panel, "Port:"), "Label2", 224, 8, 24, 21);
    PortEdit = Place(new QLineEdit(panel), "PortEdit", 256, 8, 41, 21);

    Label4 = new QLabel(QStringLiteral("B0T Nickname:"), panel);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(8, 32);
    Label4->adjustSize(); // only as high as its text
    BotNickEdit = Place(new QLineEdit(panel), "BotNickEdit", 80, 32, 217, 21);
    BotNickEdit->setMaxLength(TProfile::NickMax);

    Label3 = Place(label(panel, "Channel:"), "Label3", 8, 56, 43, 21);
    ChannelEdit = Place(new QLineEdit(panel), "ChannelEdit", 56, 56, 241, 21);
    ChannelEdit->setMaxLength(TProfile::ChannelMax);

    CancelButton = Button(panel, "CancelButton", QStringLiteral("Cancel"), 8, 88);
    ApplyButton = Button(panel, "ApplyButton", QStringLiteral("Apply"), 224, 88);

    setTabOrder(IRCServerComboBox, CancelButton);
    setTabOrder(CancelButton, ApplyButton);
    setTabOrder(ApplyButton, PortEdit);
    setTabOrder(PortEdit, ChannelEdit);
    setTabOrder(ChannelEdit, BotNickEdit);

    connect(ApplyButton, &QPushButton::clicked, this, GuardedSlot(this, &TIRCOptionsForm::ApplyButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, GuardedSlot(this, &TIRCOptionsForm::CancelButtonClick));
}

QStringList TIRCOptionsForm::PresetServers()
{
    QStringList hosts{
        QStringLiteral("irc.libera.chat"),  QStringLiteral("irc.oftc.net"),   QStringLiteral("irc.undernet.org"),
        QStringLiteral("irc.quakenet.org"), QStringLiteral("irc.efnet.org"), QStringLiteral("irc.dal.net"),
    };
    // Sorted here, so a new host can be added anywhere in the list above.
    hosts.sort(Qt::CaseInsensitive);
    return hosts;
}

// Runs each time the program shows the dialog, so edits dropped by Cancel are replaced with the
// profile's values on the next opening.
void TIRCOptionsForm::FormShow()
{
    // Sets the text rather than an index, so a server outside the presets is shown too.
    IRCServerComboBox->setEditText(TextOf(m_profiles.current().Server));
    PortEdit->setText(QString::number(m_profiles.current().Port));
    BotNickEdit->setText(TextOf(m_profiles.current().Nick));
    ChannelEdit->setText(TextOf(m_profiles.current().Channel));
    IRCServerComboBox->setFocus(Qt::OtherFocusReason);
}

// BytesOf() and PortFromText() throw AppError on text they refuse. Guarded() then shows the
// message and accept() is not reached, so the dialog stays open with what was typed.
void TIRCOptionsForm::ApplyButtonClick()
{
    // Everything is read and converted before the profile changes, so a
    // refused port leaves memory and file alike as they were.
    const QByteArray server = BytesOf(IRCServerComboBox->currentText()).left(TProfile::ServerMax);
    const quint16 port = PortFromText(PortEdit->text());
    const QByteArray nick = BytesOf(BotNickEdit->text()).left(TProfile::NickMax);
    const QByteArray channel = BytesOf(ChannelEdit->text()).left(TProfile::ChannelMax);

    m_profiles.current().Server = server;
    m_profiles.current().Port = port;
    m_profiles.current().Nick = nick;
    m_profiles.current().Channel = channel;
    // Saving comes before accept(), so an exception from it also keeps the dialog open.
    m_profiles.SaveProfile();
    accept();
}

// Nothing needs undoing, because the fields reach the profile only through Apply.
void TIRCOptionsForm::CancelButtonClick()
{
    reject();
}
