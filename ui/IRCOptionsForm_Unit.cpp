#include "ui/IRCOptionsForm_Unit.h"

#include "storage/ProfileFile.h"
#include "ui/ErrorReport.h"
#include "ui/PortText.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TIRCOptionsForm *IRCOptionsForm = nullptr;

namespace {

template <typename Widget>
Widget *place(Widget *widget, const char *name, int x, int y, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

// A label beside a field, as high as the field, its text centred vertically.
QLabel *label(QWidget *parent, const char *text)
{
    auto *result = new QLabel(QLatin1String(text), parent);
    result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return result;
}

QPushButton *button(QWidget *parent, const char *name, const char *text, int x, int y)
{
    // Not auto-default: Enter presses no button of this dialog.
    auto *result = place(new QPushButton(QLatin1String(text), parent), name, x, y, 75, 25);
    result->setAutoDefault(false);
    result->setDefault(false);
    return result;
}

} // namespace

TIRCOptionsForm::TIRCOptionsForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("IRCOptionsForm"));
    setWindowTitle(QStringLiteral("IRC Options"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    setFixedSize(306, 122);
    setSizeGripEnabled(false);
    move(208, 133);

    auto *panel = place(new QFrame(this), "Panel1", 0, 0, 306, 122);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    Label1 = place(label(panel, "IRC Server:"), "Label1", 8, 8, 55, 21);
    IRCServerComboBox = place(new QComboBox(panel), "IRCServerComboBox", 72, 8, 145, 21);
    IRCServerComboBox->setEditable(true);
    IRCServerComboBox->setInsertPolicy(QComboBox::NoInsert); // the list stays the presets
    IRCServerComboBox->setCompleter(nullptr);                // the text is what was typed
    IRCServerComboBox->addItems(PresetServers());
    IRCServerComboBox->lineEdit()->setMaxLength(TProfile::ServerMax);

    Label2 = place(label(panel, "Port:"), "Label2", 224, 8, 24, 21);
    PortEdit = place(new QLineEdit(panel), "PortEdit", 256, 8, 41, 21);

    Label4 = new QLabel(QStringLiteral("B0T Nickname:"), panel);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(8, 32);
    Label4->adjustSize(); // only as high as its text
    BotNickEdit = place(new QLineEdit(panel), "BotNickEdit", 80, 32, 217, 21);
    BotNickEdit->setMaxLength(TProfile::NickMax);

    Label3 = place(label(panel, "Channel:"), "Label3", 8, 56, 43, 21);
    ChannelEdit = place(new QLineEdit(panel), "ChannelEdit", 56, 56, 241, 21);
    ChannelEdit->setMaxLength(TProfile::ChannelMax);

    CancelButton = button(panel, "CancelButton", "Cancel", 8, 88);
    ApplyButton = button(panel, "ApplyButton", "Apply", 224, 88);

    setTabOrder(IRCServerComboBox, CancelButton);
    setTabOrder(CancelButton, ApplyButton);
    setTabOrder(ApplyButton, PortEdit);
    setTabOrder(PortEdit, ChannelEdit);
    setTabOrder(ChannelEdit, BotNickEdit);

    connect(ApplyButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { ApplyButtonClick(); }); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { CancelButtonClick(); }); });
}

QStringList TIRCOptionsForm::PresetServers()
{
    QStringList hosts{
        QStringLiteral("irc.libera.chat"),  QStringLiteral("irc.oftc.net"),   QStringLiteral("irc.undernet.org"),
        QStringLiteral("irc.quakenet.org"), QStringLiteral("irc.efnet.org"), QStringLiteral("irc.dal.net"),
    };
    hosts.sort(Qt::CaseInsensitive);
    return hosts;
}

void TIRCOptionsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Guarded(this, [this] { FormShow(); });
}

void TIRCOptionsForm::keyPressEvent(QKeyEvent *event)
{
    // Escape does not cancel this dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TIRCOptionsForm::FormShow()
{
    IRCServerComboBox->setEditText(QString::fromLatin1(Profile.Server));
    PortEdit->setText(QString::number(Profile.Port));
    BotNickEdit->setText(QString::fromLatin1(Profile.Nick));
    ChannelEdit->setText(QString::fromLatin1(Profile.Channel));
    IRCServerComboBox->setFocus(Qt::OtherFocusReason);
}

void TIRCOptionsForm::ApplyButtonClick()
{
    // Everything is read and converted before the profile changes, so a
    // refused port leaves memory and file alike as they were.
    const QByteArray server = IRCServerComboBox->currentText().toLatin1().left(TProfile::ServerMax);
    const quint16 port = PortFromText(PortEdit->text());
    const QByteArray nick = BotNickEdit->text().toLatin1().left(TProfile::NickMax);
    const QByteArray channel = ChannelEdit->text().toLatin1().left(TProfile::ChannelMax);

    Profile.Server = server;
    Profile.Port = port;
    Profile.Nick = nick;
    Profile.Channel = channel;
    SaveProfile();
    accept();
}

void TIRCOptionsForm::CancelButtonClick()
{
    reject();
}
