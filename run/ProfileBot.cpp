// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/ProfileBot.h"

#include "common/AppError.h"
#include "storage/AnsiText.h"
#include "storage/ConnectionSettings.h"
#include "storage/ProfileFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>
#include <utility>

// The owners' changes go through the stores the dialogs use, so the command
// file and the settings file stay as the window writes them, and a change
// that cannot be written changes nothing, here or in the session.
class ProfileBot::OwnerChanges : public OwnerActions
{
public:
    explicit OwnerChanges(ProfileBot &bot) : m_bot(bot) {}

    int addLine(const QByteArray &command, const QByteArray &line) override
    {
        CommandStore &commands = m_bot.m_commands;
        if (!known(command)) {
            commands.AddCommand(command, {line});
            return 1;
        }
        // Added to the block that answers, not as a second block behind it.
        QByteArrayList lines = commands.ShowCommand(command);
        lines += line;
        commands.ReplaceCommand(command, lines);
        return int(lines.size());
    }
    bool deleteCommand(const QByteArray &command) override
    {
        const QByteArrayList list = m_bot.m_commands.LoadCommandList();
        return contains(list, command) && m_bot.m_commands.DeleteCommand(command, int(list.size()));
    }
    std::optional<QByteArrayList> showCommand(const QByteArray &command) override
    {
        if (!known(command))
            return std::nullopt;
        return m_bot.m_commands.ShowCommand(command);
    }
    void join(const ChannelEntry &channel) override
    {
        ConnectionSettings settings = load();
        const bool mine = AnsiSameText(channel.Name, m_bot.m_profile.Channel)
            || std::any_of(settings.Channels.cbegin(), settings.Channels.cend(),
                           [&](const ChannelEntry &entry) { return same(entry.Name, channel.Name); });
        if (mine)
            throw AppError(QStringLiteral("%1 is one of the bot's channels already").arg(QString::fromLatin1(channel.Name)));
        settings.Channels += channel;
        save(settings);
        m_bot.m_session.joinChannel(channel);
    }
    bool part(const QByteArray &channel) override
    {
        ConnectionSettings settings = load();
        const qsizetype before = settings.Channels.size();
        settings.Channels.removeIf([&](const ChannelEntry &entry) { return same(entry.Name, channel); });
        if (settings.Channels.size() == before)
            return false;
        save(settings);
        m_bot.m_session.partChannel(channel);
        return true;
    }
    bool ignore(const QByteArray &mask) override
    {
        ConnectionSettings settings = load();
        if (contains(settings.Guard.masks, mask, false))
            return false;
        settings.Guard.masks += mask;
        save(settings);
        return true;
    }
    bool unignore(const QByteArray &mask) override
    {
        ConnectionSettings settings = load();
        const qsizetype before = settings.Guard.masks.size();
        settings.Guard.masks.removeIf([&](const QByteArray &listed) { return same(listed, mask); });
        if (settings.Guard.masks.size() == before)
            return false;
        save(settings);
        return true;
    }
    OwnerStatus status() const override
    {
        const Session &session = m_bot.m_session;
        return {session.onlineMs(), session.channelsIn(), session.answered(), session.repeatsHeld(),
                session.ignoredHeld()};
    }

private:
    static bool same(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
    // Command texts compare as the command file matches them; the rest in ASCII case.
    static bool contains(const QByteArrayList &list, const QByteArray &text, bool command = true)
    {
        return std::any_of(list.cbegin(), list.cend(), [&](const QByteArray &item) {
            return command ? AnsiSameText(item, text) : same(item, text);
        });
    }
    bool known(const QByteArray &command) const
    {
        const QByteArrayList list = m_bot.m_commands.LoadCommandList();
        return contains(list.sliced(1), command); // past "!info"
    }
    ConnectionSettings load() const { return LoadConnectionSettings(m_bot.m_profile.Name); }
    // Written first: a refusal or a write error leaves the session as it was.
    void save(const ConnectionSettings &settings)
    {
        SaveConnectionSettings(m_bot.m_profile.Name, settings);
        m_bot.m_session.setConnectionSettings(settings);
    }

    ProfileBot &m_bot;
};

ProfileBot::ProfileBot(quint16 identPort)
    : m_profiles(m_profile), m_commands(m_profile), m_session(m_profile, identPort),
      m_ownerChanges(std::make_unique<OwnerChanges>(*this))
{
    m_session.setOwnerActions(m_ownerChanges.get());
    m_session.setReplyLookup([this](const QByteArray &text) { return m_commands.CommandReply(text); });
    Responder &responder = m_session.responder();
    responder.setOptionsLookup([this](const QByteArray &command) { return options().of(command); });
    responder.setCommandListing([this] { return m_commands.LoadCommandList(); });
    responder.setAnnouncements([this] {
        QList<Announcer::Plan> plans;
        for (const CommandOptionsEntry &entry : options().entries)
            if (entry.options.everyMinutes > 0)
                plans += Announcer::Plan{entry.command, entry.options.announceChannel, entry.options.everyMinutes};
        return plans;
    });
    // News of the command file once per read from the server, not a stat() per line.
    m_commands.WatchForChanges();
    m_session.setReadHook([this] {
        m_commands.CheckForChanges();
        // Announcements set while online start at once: the plans are looked
        // at again when the options file may have changed (without a watch,
        // at every read).
        const quint64 notices = m_commands.OptionsNotices();
        if (!m_commands.isWatching() || std::exchange(m_plansNotices, notices) != notices)
            m_session.responder().announcer().check();
    });
    QObject::connect(&m_session, &Session::happened, &m_log, &EventLog::write);
}

ProfileBot::~ProfileBot()
{
    m_session.setOwnerActions(nullptr);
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
    if (NeedsPassword(settings.Mechanism))
        look(m_password, QStringLiteral("password"), PasswordStore::Entry::Account);
    if (settings.UseServerPassword)
        look(m_serverPassword, ServerPasswordCredential, PasswordStore::Entry::Server);
    oneKnown();
}

const CommandOptionsTable &ProfileBot::options()
{
    // The command file's watch tells of the options file too: while it
    // watches and has told nothing, the table stands without a stat().
    const bool watching = m_commands.isWatching();
    const quint64 notices = m_commands.OptionsNotices();
    if (watching && m_optionsWatched && notices == m_optionsNotices && m_options.has(m_profile.Name))
        return m_options.last();
    m_optionsWatched = watching;
    m_optionsNotices = notices;
    const CommandOptionsTable &table = m_options.table(m_profile.Name);
    if (std::exchange(m_optionsTold, m_options.generation()) != m_options.generation() && !table.problems.isEmpty())
        m_session.responder().optionsDamaged(QStringLiteral("%1.opt").arg(PrintableProfileName(m_profile.Name)),
                                             table.problems);
    return table;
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
