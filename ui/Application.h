// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The owner of one run of the program: the current profile, the stores over
// the profile file and the command files, the bot session and the five
// windows, made in their fixed order and wired to each other here, so no
// window needs to know another.

#include "bot/EventLog.h"
#include "bot/Session.h"
#include "storage/CommandFile.h"
#include "storage/Profile.h"
#include "storage/PasswordStore.h"
#include "storage/ProfileFile.h"
#include "ui/ActivityModel.h"
#include "ui/DesktopNotifier.h"
#include "ui/Notices.h"

class TAboutForm;
class TActivityForm;
class TCommandsForm;
class TConnectionForm;
class TIRCOptionsForm;
class TMainForm;
class TProfilesForm;
class TTrayIcon;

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
    TActivityForm *activityForm() const { return ActivityForm; }
    // Null where the desktop has no tray.
    TTrayIcon *trayIcon() const { return Tray; }
    ActivityModel &activity() { return m_activity; }
    EventLog &eventLog() { return m_log; }
    DesktopNotifier &notifier() { return m_notifier; }
    Session &session() { return m_session; }
    CommandStore &commands() { return m_commands; }
    // The current profile: empty (port 0) until one is created or loaded.
    // The stores and the session read it as it is at each call.
    const TProfile &profile() const { return Profile; }
    TProfile &profile() { return Profile; }

    // Shows the main window; minimized, it stays hidden in the tray, or is
    // shown minimized where the desktop has no tray.
    void showMainWindow(bool minimized);

private:
    void wire();
    void wireActivity();
    void ShowHideWindow();
    void QuitFromTray();
    void EventHappened(const SessionEvent &event);
    void LogFailed(const QString &message);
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
    // What the bot did: kept from the start, shown in the activity window,
    // written to the profile's log file and, when it matters, notified.
    ActivityModel m_activity;
    EventLog m_log;
    Notices m_notices;
    DesktopNotifier m_notifier;
    TActivityForm *ActivityForm = nullptr;
    TTrayIcon *Tray = nullptr;
};
