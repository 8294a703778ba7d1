// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot of one run below any window: the current profile, the stores over
// the profile file and the command files, the session, the profile's log
// file and the account password of the profile, wired to each other. The window's Application and
// the headless program both own one, so a profile loads and goes online the
// same way in either.

#include "bot/EventLog.h"
#include "bot/Session.h"
#include "storage/CommandFile.h"
#include "storage/CommandOptions.h"
#include "storage/PasswordStore.h"
#include "storage/Profile.h"
#include "storage/ProfileFile.h"

#include <functional>
#include <memory>

class ProfileBot
{
public:
    // identPort 0 takes a free port.
    explicit ProfileBot(quint16 identPort = Session::DefaultIdentPort);
    ~ProfileBot();
    ProfileBot(const ProfileBot &) = delete;
    ProfileBot &operator=(const ProfileBot &) = delete;

    // Empty (port 0) until one is created or loaded; the stores and the
    // session read it as it is at each call.
    TProfile &profile() { return m_profile; }
    const TProfile &profile() const { return m_profile; }
    ProfileStore &profiles() { return m_profiles; }
    CommandStore &commands() { return m_commands; }
    Session &session() { return m_session; }
    const Session &session() const { return m_session; }
    PasswordStore &passwords() { return m_passwords; }
    // The session's events, written to the current profile's log file while
    // its settings keep one.
    EventLog &eventLog() { return m_log; }

    // The current profile's connection settings go to the session for its
    // next Online (and the log file follows the profile), and the account password of a PLAIN or SCRAM login is looked for:
    // the service manager's credential "password" first, then the keyring;
    // likewise the server password when the settings use one (the
    // credential "server-password", then the keyring's entry of its own).
    // settled runs once both are known (at once when neither is needed).
    void takeSettings(std::function<void()> settled = {});
    // What takeSettings found, or what the user typed; empty when neither.
    QByteArray password() const { return m_password; }
    void setPassword(const QByteArray &password) { m_password = password; }
    QByteArray serverPassword() const { return m_serverPassword; }
    void setServerPassword(const QByteArray &password) { m_serverPassword = password; }

    // The file "password" in $CREDENTIALS_DIRECTORY (LoadCredential= of a
    // systemd unit), without one final line end; empty when there is none.
    static QByteArray CredentialPassword(const QString &name = QStringLiteral("password"));
    static inline const QString ServerPasswordCredential = QStringLiteral("server-password");

private:
    // The current profile's command options, their problems told once a read.
    const CommandOptionsTable &options();
    class OwnerChanges;

    TProfile m_profile;
    ProfileStore m_profiles;
    CommandStore m_commands;
    Session m_session;
    PasswordStore m_passwords;
    EventLog m_log;
    CommandOptionsCache m_options;
    quint64 m_optionsTold = 0;
    // The watch's count of options notices when the table was last checked.
    bool m_optionsWatched = false;
    quint64 m_optionsNotices = 0;
    // The same count when the announcements' plans were last looked at.
    quint64 m_plansNotices = 0;
    // Kept in memory for this run only.
    QByteArray m_password;
    QByteArray m_serverPassword;
    // What the owners' commands over IRC change: the stores above, as the dialogs change them.
    std::unique_ptr<OwnerChanges> m_ownerChanges;
};
