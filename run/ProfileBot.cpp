// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ProfileBot.h"

#include "common/AppError.h"
#include "storage/ConnectionSettings.h"

#include <QDir>
#include <QFile>

ProfileBot::ProfileBot(quint16 identPort)
    : m_profiles(m_profile), m_commands(m_profile), m_session(m_profile, identPort)
{
    m_session.setReplyLookup([this](const QByteArray &text) { return m_commands.CommandReply(text); });
    // News of the command file once per read from the server, not a stat() per line.
    m_commands.WatchForChanges();
    m_session.setReadHook([this] { m_commands.CheckForChanges(); });
    QObject::connect(&m_session, &Session::happened, &m_log, &EventLog::write);
}

void ProfileBot::takeSettings(std::function<void()> settled)
{
    ConnectionSettings settings;
    try {
        settings = LoadConnectionSettings(m_profile.Name);
    } catch (const AppError &) {
        // A name that cannot be a file name has no settings file: the
        // defaults hold, and the command file reports the name itself.
    }
    m_session.setConnectionSettings(settings);
    m_log.setProfile(m_profile.Name);
    m_log.setEnabled(settings.KeepLog);
    // The password of this profile, read now so that Online need not wait.
    m_password.clear();
    if (!NeedsPassword(settings.Mechanism)) {
        if (settled)
            settled();
        return;
    }
    m_password = CredentialPassword();
    if (!m_password.isEmpty()) {
        if (settled)
            settled();
        return;
    }
    const QByteArray name = m_profile.Name;
    m_passwords.read(name, [this, name, settled](const PasswordResult &result) {
        if (result.status == PasswordResult::Ok && m_profile.Name == name)
            m_password = result.password;
        if (settled)
            settled();
    });
}

QByteArray ProfileBot::CredentialPassword()
{
    const QString dir = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (dir.isEmpty())
        return {};
    QFile file(QDir(dir).filePath(QStringLiteral("password")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray password = file.read(4096);
    // A file written by echo or an editor ends in a line end that is no part of the password.
    if (password.endsWith('\n'))
        password.chop(1);
    if (password.endsWith('\r'))
        password.chop(1);
    return password;
}
