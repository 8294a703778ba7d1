// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ProfileBot.h"

#include "common/AppError.h"
#include "storage/ConnectionSettings.h"

#include <QDir>
#include <QFile>

#include <memory>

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
    // The passwords of this profile, read now so that Online need not wait;
    // settled once for both, whichever answers last.
    m_password.clear();
    m_serverPassword.clear();
    const auto waiting = std::make_shared<int>(1);
    const auto oneKnown = [waiting, settled] {
        if (--*waiting == 0 && settled)
            settled();
    };
    const QByteArray name = m_profile.Name;
    const auto look = [&](QByteArray &into, const QString &credential, PasswordStore::Entry entry) {
        into = CredentialPassword(credential);
        if (!into.isEmpty())
            return;
        ++*waiting;
        m_passwords.read(name, [this, &into, name, oneKnown](const PasswordResult &result) {
            if (result.status == PasswordResult::Ok && m_profile.Name == name)
                into = result.password;
            oneKnown();
        }, entry);
    };
    if (settings.Mechanism == LoginMechanism::Plain)
        look(m_password, QStringLiteral("password"), PasswordStore::Entry::Account);
    if (settings.UseServerPassword)
        look(m_serverPassword, ServerPasswordCredential, PasswordStore::Entry::Server);
    oneKnown();
}

QByteArray ProfileBot::CredentialPassword(const QString &name)
{
    const QString dir = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (dir.isEmpty())
        return {};
    QFile file(QDir(dir).filePath(name));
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
