// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The owner of one run of the program: the current profile, the stores over
// the profile file and the command files, the bot session and the five
// windows, made in their fixed order and wired to each other here, so no
// window needs to know another.

#include "run/CommandLine.h"
#include "run/ProfileBot.h"
#include "ui/ActivityModel.h"
#include "ui/DesktopNotifier.h"
#include "ui/Notices.h"

#include <functional>

class TAboutForm;
class TActivityForm;
class TChannelsForm;
class TCommandOptionsForm;
class TCommandsForm;
class TOwnersForm;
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
    TChannelsForm *channelsForm() const { return ChannelsForm; }
    TCommandOptionsForm *commandOptionsForm() const { return CommandOptionsForm; }
    TOwnersForm *ownersForm() const { return OwnersForm; }
    TActivityForm *activityForm() const { return ActivityForm; }
    // Null where the desktop has no tray.
    TTrayIcon *trayIcon() const { return Tray; }
    ActivityModel &activity() { return m_activity; }
    EventLog &eventLog() { return m_bot.eventLog(); }
    DesktopNotifier &notifier() { return m_notifier; }
    Session &session() { return m_bot.session(); }
    CommandStore &commands() { return m_bot.commands(); }
    // The current profile: empty (port 0) until one is created or loaded.
    // The stores and the session read it as it is at each call.
    const TProfile &profile() const { return m_bot.profile(); }
    TProfile &profile() { return m_bot.profile(); }

    // What the command line asked for: the profile loaded as the profiles
    // dialog's Load does (an unknown one gets its error box), then Online
    // pressed once the window is up and the password known.
    void start(const StartOptions &options);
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
    void takeSettings(std::function<void()> settled = {});
    QByteArray askPassword();
    QByteArray askServerPassword();
    void loadProfile(const QByteArray &name, bool online);

    // The profile, its stores, the session and the account password of the
    // profile (from the credential or the keyring, or asked for at Online).
    ProfileBot m_bot;
    // The main window owns the dialogs (their parent), and this owns it.
    TMainForm *MainForm = nullptr;
    TIRCOptionsForm *IRCOptionsForm = nullptr;
    TAboutForm *AboutForm = nullptr;
    TProfilesForm *ProfilesForm = nullptr;
    TCommandsForm *CommandsForm = nullptr;
    TConnectionForm *ConnectionForm = nullptr;
    TChannelsForm *ChannelsForm = nullptr;
    TCommandOptionsForm *CommandOptionsForm = nullptr;
    TOwnersForm *OwnersForm = nullptr;
    // What the bot did: kept from the start, shown in the activity window
    // and, when it matters, notified (the profile's bot writes the log).
    ActivityModel m_activity;
    Notices m_notices;
    DesktopNotifier m_notifier;
    TActivityForm *ActivityForm = nullptr;
    TTrayIcon *Tray = nullptr;
};
