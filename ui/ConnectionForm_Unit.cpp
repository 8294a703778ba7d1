// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ConnectionForm_Unit.h"

#include "common/AppError.h"
#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TConnectionForm::TConnectionForm(const TProfile &profile, QWidget *parent)
    : QDialog(parent, FixedWindowFlags(Qt::Dialog)), m_profile(profile)
{
    setObjectName(QStringLiteral("ConnectionForm"));
    setWindowTitle(QStringLiteral("Connection"));
    setFont(WindowFont());
    setFixedSize(306, 122);
    setSizeGripEnabled(false);
    move(208, 133);

    auto *panel = Place(new QFrame(this), "Panel1", 0, 0, 306, 122);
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

    CancelButton = Button(panel, "CancelButton", QStringLiteral("Cancel"), 8, 88);
    ApplyButton = Button(panel, "ApplyButton", QStringLiteral("Apply"), 224, 88);

    setTabOrder(AltNickEdit, PaceCheckBox);
    setTabOrder(PaceCheckBox, ReconnectCheckBox);
    setTabOrder(ReconnectCheckBox, CancelButton);
    setTabOrder(CancelButton, ApplyButton);

    connect(ApplyButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { ApplyButtonClick(); }); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { Guarded(this, [this] { CancelButtonClick(); }); });
}

void TConnectionForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Guarded(this, [this] { FormShow(); });
}

void TConnectionForm::keyPressEvent(QKeyEvent *event)
{
    // Like the other dialogs: Escape cancels nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TConnectionForm::FormShow()
{
    const ConnectionSettings settings = LoadConnectionSettings(m_profile.Name);
    AltNickEdit->setText(TextOf(settings.AltNick));
    PaceCheckBox->setChecked(settings.PaceOutput);
    ReconnectCheckBox->setChecked(settings.Reconnect);
    AltNickEdit->setFocus(Qt::OtherFocusReason);
}

void TConnectionForm::ApplyButtonClick()
{
    ConnectionSettings settings;
    settings.AltNick = BytesOf(AltNickEdit->text()).left(TProfile::NickMax);
    settings.PaceOutput = PaceCheckBox->isChecked();
    settings.Reconnect = ReconnectCheckBox->isChecked();
    SaveConnectionSettings(m_profile.Name, settings);
    emit SettingsApplied();
    accept();
}

void TConnectionForm::CancelButtonClick()
{
    reject();
}
