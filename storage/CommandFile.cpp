// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/CommandFile.h"

#include "storage/AnsiText.h"
#include "storage/CommandOptions.h"
#include "storage/CommandText.h"
#include "storage/FileError.h"
#include "storage/FileReplace.h"
#include "storage/ProfileFolder.h"
#include "storage/ReplyCache.h"

#include <QFile>

#include <algorithm>

#include <optional>

namespace {

// Puts file access around the in-memory functions of CommandText: a listing or an edit reads the
// file, lets those functions work on its bytes, and an edit writes the outcome back. Adding
// appends in place, while replacing and deleting hand the whole new content to ReplaceFile with a
// temporary file. Each edit drops the reply cache around its write, so no lookup answers from an
// index made before it. Adding and deleting then bring the options file into step. Lookups and
// change notices go straight to the cache.
std::optional<QByteArray> readCommandFile(const QString &path)
{
    QFile file(path);
    if (!OpenForReading(file))
        return std::nullopt;
    return ReadToEnd(file);
}

} // namespace

CommandStore::CommandStore(const TProfile &profile) : m_profile(profile), m_cache(std::make_unique<ReplyCache>()) {}

CommandStore::~CommandStore() = default;

QString CommandStore::file() const
{
    return CommandFile(m_profile.Name);
}

QByteArrayList CommandStore::LoadCommandList() const
{
    // Listed even when there is no file. DeleteCommand's listCount includes this entry, which is
    // why one remaining command shows as 2.
    QByteArrayList list{QByteArrayLiteral("!info")};
    if (const std::optional<QByteArray> content = readCommandFile(file()))
        list += CommandNamesIn(*content);
    return list;
}

QByteArrayList CommandStore::ShowCommand(const QByteArray &text) const
{
    const std::optional<QByteArray> content = readCommandFile(file());
    return content ? ShowCommandIn(*content, text) : QByteArrayList();
}

void CommandStore::AddCommand(const QByteArray &text, const QByteArrayList &lines)
{
    const QString path = file();
    // Dropped ahead of the write as well as after it, because a throw in between skips the second
    // drop and the file may already have changed.
    m_cache->drop();
    QFile file(path);
    // ReadWrite creates a missing file, so the first command needs no special case. Unbuffered
    // sends the block to the system at the write call instead of at close.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        ThrowFileError(QStringLiteral("open"), path, file.errorString());

    // A command made from now on takes placeholders; one already stored
    // keeps the options it has.
    bool known = false;
    // The names must be read before the block is appended, or the new command would always count
    // as known.
    if (file.size() > 0)
        for (const QByteArray &name : CommandNamesIn(file.readAll()))
            known = known || AnsiSameText(name, text);
    QByteArray block = CommandBlock(text, lines);
    const qint64 size = file.size();
    if (size > 0) {
        // A last line without its end would swallow the new header.
        char last = 0;
        if (!file.seek(size - 1) || !file.getChar(&last))
            ThrowFileError(QStringLiteral("read"), path, file.errorString());
        if (last != '\n')
            block.prepend("\r\n");
    }
    // One write, so the block arrives whole or not at all.
    if (!file.seek(size) || file.write(block) != block.size())
        ThrowFileError(QStringLiteral("write"), path, file.errorString());
    file.close();
    // Some file systems report a failed write only at close, so the command counts as stored only
    // after this check.
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("close"), path, file.errorString());
    m_cache->drop();
    if (!known) {
        // A block for this command may already be in the options file, for instance written by
        // hand; it wins over the new defaults.
        const CommandOptionsTable options = LoadCommandOptions(m_profile.Name);
        const bool hasOptions = std::any_of(options.entries.cbegin(), options.entries.cend(),
                                            [&](const CommandOptionsEntry &entry) { return AnsiSameText(entry.command, text); });
        if (!hasOptions)
            StoreCommandOptions(m_profile.Name, text, NewCommandOptions());
    }
}

bool CommandStore::ReplaceCommand(const QByteArray &text, const QByteArrayList &lines)
{
    const QString path = file();
    const std::optional<QByteArray> content = readCommandFile(path);
    if (!content)
        return false;
    m_cache->drop();
    // The file is rewritten even when no block matches; the result says only that a command file
    // was there.
    ReplaceFile(path, CommandTempFile(m_profile.Name), ReplaceCommandIn(*content, text, lines));
    m_cache->drop();
    return true;
}

bool CommandStore::DeleteCommand(const QByteArray &text, int listCount)
{
    const QString path = file();
    const std::optional<QByteArray> content = readCommandFile(path);
    if (!content)
        return false;
    // Stays 0 when nothing matched; then neither the file nor the command's options are removed
    // below.
    int removed = 0;
    const QByteArray rest = DeleteCommandIn(*content, text, &removed);
    m_cache->drop();
    ReplaceFile(path, CommandTempFile(m_profile.Name), rest);
    // The list showed "!info" and this command only: the file has no command left.
    // Should the removal fail, the file stays behind holding no command.
    if (removed > 0 && listCount == 2)
        QFile::remove(path);
    m_cache->drop();
    // A command made again later starts afresh.
    if (removed > 0)
        ForgetCommandOptions(m_profile.Name, text);
    return true;
}

QByteArrayList CommandStore::CommandReply(const QByteArray &text)
{
    return m_cache->reply(m_profile.Name, text);
}

void CommandStore::WatchForChanges()
{
    m_cache->watchForChanges();
}

void CommandStore::CheckForChanges()
{
    m_cache->checkForChanges();
}

quint64 CommandStore::OptionsNotices() const
{
    return m_cache->optionsNotices();
}

bool CommandStore::isWatching() const
{
    return m_cache->isWatching();
}

void CommandStore::setWatchAvailable(bool available)
{
    m_cache->setWatchAvailable(available);
}

quint64 CommandStore::fileReads() const
{
    return m_cache->fileReads();
}

quint64 CommandStore::fileSystemCalls() const
{
    return m_cache->fileSystemCalls();
}
