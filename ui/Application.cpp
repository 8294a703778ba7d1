// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Application.h"

#include "common/AppError.h"
#include "common/Product.h"
#include "storage/ConnectionSettings.h"
#include "ui/AboutForm_Unit.h"
#include "ui/CommandsForm_Unit.h"
#include "ui/ConnectionForm_Unit.h"
#include "ui/FormParts.h"
#include "ui/IRCOptionsForm_Unit.h"
#include "ui/MainForm_Unit.h"
#include "ui/ProfilesForm_Unit.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {
// The classic look the layouts were drawn for: raised panels, sunken status
// panels, group box captions on the frame line. Set before any window exists.
void useClassicStyle()
{
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(classic);
}
} // namespace

Application::Application(quint16 identPort)
    : m_profiles(Profile), m_commands(Profile), m_session(Profile, identPort)
{
    useClassicStyle();
    MainForm = new TMainForm(m_session);
    IRCOptionsForm = new TIRCOptionsForm(m_profiles, MainForm);
    AboutForm = new TAboutForm(MainForm);
    ProfilesForm = new TProfilesForm(m_profiles, MainForm);
    CommandsForm = new TCommandsForm(m_commands, MainForm);
    // Not one of the original five: made after them, so their order stays.
    ConnectionForm = new TConnectionForm(Profile, MainForm);
    wire();
}

Application::~Application()
{
    delete MainForm; // takes the dialogs along; closing it has already gone offline
}

void Application::wire()
{
    m_session.setReplyLookup([this](const QByteArray &text) { return m_commands.CommandReply(text); });

    QObject::connect(MainForm, &TMainForm::ProfilesRequested, ProfilesForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::IRCOptionsRequested, IRCOptionsForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::ConnectionRequested, ConnectionForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::CommandsRequested, CommandsForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::AboutRequested, AboutForm, &QDialog::exec);
    QObject::connect(MainForm, &TMainForm::Shown, AboutForm,
                     [this] { AboutForm->SetVersion(TextOf(Product::Version)); });

    QObject::connect(ProfilesForm, &TProfilesForm::ProfileChosen, MainForm, &TMainForm::ShowProfile);

    // The session takes the current profile's connection settings at its next Online.
    const auto takeSettings = [this] {
        ConnectionSettings settings;
        try {
            settings = LoadConnectionSettings(Profile.Name);
        } catch (const AppError &) {
            // A name that cannot be a file name has no settings file: the
            // defaults hold, and the command file reports the name itself.
        }
        m_session.setConnectionSettings(settings);
    };
    QObject::connect(ProfilesForm, &TProfilesForm::ProfileChosen, MainForm, takeSettings);
    QObject::connect(ConnectionForm, &TConnectionForm::SettingsApplied, MainForm, takeSettings);
    // However the dialog closes.
    QObject::connect(ProfilesForm, &QDialog::finished, MainForm, &TMainForm::ProfilesClosed);
}
