// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OwnersForm_Unit.h"

#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"
#include "ui/ErrorReport.h"
#include "ui/FormParts.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

namespace {
constexpr int Width = 360;
constexpr int Height = 236;
} // namespace

TOwnersForm::TOwnersForm(const TProfile &profile, QWidget *parent) : FormDialog(parent), m_profile(profile)
{
    setObjectName(QStringLiteral("OwnersForm"));
    setWindowTitle(QStringLiteral("Owners"));
    setFixedSize(Width, Height);
    setSizeGripEnabled(false);
    move(200, 80);
}

// The controls, made when the dialog is first shown or asked for them.
void TOwnersForm::buildUi()
{
    auto *panel = Place(new QFrame(this), "Panel1", 0, 0, Width, Height);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    OwnersLabel = Place(new QLabel(QStringLiteral("&Services accounts of the owners, one a line:"), panel),
                        "OwnersLabel", 8, 8, Width - 16, 17);
    OwnersMemo = Place(new QPlainTextEdit(panel), "OwnersMemo", 8, 28, Width - 16, 110);
    OwnersMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    OwnersMemo->setTabChangesFocus(true);
    OwnersLabel->setBuddy(OwnersMemo);
    // Each command kept whole on its line: the line breaker would part "!"
    // from its word, so a word joiner holds them together.
    QStringList commands;
    for (const char *command : {"add", "del", "show", "join", "part", "say", "ignore", "unignore", "status"})
        commands += QStringLiteral("!\u2060") + QLatin1String(command);
    NoteLabel = Place(new QLabel(QStringLiteral("Whoever is logged in to one of them may change the bot by private "
                                                "message (%1). Nobody, when the list is empty.")
                                     .arg(commands.join(QStringLiteral(", "))),
                                 panel),
                      "NoteLabel", 8, 142, Width - 16, 52);
    NoteLabel->setWordWrap(true);
    CancelButton = Button(panel, "CancelButton", QStringLiteral("Cancel"), 8, Height - 33);
    ApplyButton = Button(panel, "ApplyButton", QStringLiteral("Apply"), Width - 83, Height - 33);
    setTabOrder(OwnersMemo, CancelButton);
    setTabOrder(CancelButton, ApplyButton);
    connect(ApplyButton, &QPushButton::clicked, this, GuardedSlot(this, &TOwnersForm::ApplyButtonClick));
    connect(CancelButton, &QPushButton::clicked, this, GuardedSlot(this, &TOwnersForm::CancelButtonClick));
}

void TOwnersForm::FormShow()
{
    QStringList names;
    // Account names are UTF-8, as the services keep them.
    for (const QByteArray &owner : LoadConnectionSettings(m_profile.Name).Owners)
        names += QString::fromUtf8(owner);
    OwnersMemo->setPlainText(names.join(u'\n'));
    OwnersMemo->setFocus(Qt::OtherFocusReason);
}

void TOwnersForm::ApplyButtonClick()
{
    // The rest of the file stays as the other dialogs left it.
    ConnectionSettings settings = LoadConnectionSettings(m_profile.Name);
    settings.Owners.clear();
    for (const QString &line : OwnersMemo->toPlainText().split(u'\n')) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            settings.Owners += name.toUtf8();
    }
    // Refused with the reason, before anything is written.
    SaveConnectionSettings(m_profile.Name, settings);
    emit SettingsApplied();
    accept();
}

void TOwnersForm::CancelButtonClick()
{
    reject();
}
