// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The owner of one run of the program: the current profile, the stores over
// the profile file and the command files, the bot session and the five
// windows, made in their fixed order and wired to each other here, so no
// window needs to know another.

#include "bot/Session.h"
#include "storage/CommandFile.h"
#include "storage/Profile.h"
#include "storage/PasswordStore.h"
#include "storage/ProfileFile.h"

class TAboutForm;
class TChannelsForm;
class TCommandsForm;
class TConnectionForm;
class TIRCOptionsForm;
class TMainForm;
class TProfilesForm;

class Application
{
public:
    // Sets the classic window style, then makes everything; the main window
    // stays hidden until the caller shows it. identPort 0 takes a free port.
    explicit Application(quint16 identPort = Session::DefaultIdentPort);
    ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    TMainForm *mainForm() const { return MainForm; }
    TIRCOptionsForm *ircOptionsForm() const { return IRCOptionsForm; }
    TAboutForm *aboutForm() const { return AboutForm; }
    TProfilesForm *profilesForm() const { return ProfilesForm; }
    TCommandsForm *commandsForm() const { return CommandsForm; }
    TConnectionForm *connectionForm() const { return ConnectionForm; }
    TChannelsForm *channelsForm() const { return ChannelsForm; }
    Session &session() { return m_session; }
    CommandStore &commands() { return m_commands; }
    // The current profile: empty (port 0) until one is created or loaded.
    // The stores and the session read it as it is at each call.
    const TProfile &profile() const { return Profile; }
    TProfile &profile() { return Profile; }

private:
    void wire();
    void takeSettings();
    QByteArray askPassword();


    TProfile Profile;
    ProfileStore m_profiles;
    CommandStore m_commands;
    Session m_session;
    // The account password of the current profile: from the keyring, or asked
    // for at Online when there is none, and kept in memory for this run only.
    PasswordStore m_passwords;
    QByteArray m_password;
    // The main window owns the four dialogs (their parent), and this owns it.
    TMainForm *MainForm = nullptr;
    TIRCOptionsForm *IRCOptionsForm = nullptr;
    TAboutForm *AboutForm = nullptr;
    TProfilesForm *ProfilesForm = nullptr;
    TCommandsForm *CommandsForm = nullptr;
    TConnectionForm *ConnectionForm = nullptr;
    TChannelsForm *ChannelsForm = nullptr;
};
