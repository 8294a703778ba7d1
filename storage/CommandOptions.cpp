// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/CommandOptions.h"

#include "storage/AnsiText.h"
#include "storage/CommandText.h"
#include "storage/ConnectionSettings.h"
#include "storage/FileError.h"
#include "storage/FileReplace.h"
#include "storage/ProfileFolder.h"

#include <QFile>

#include <algorithm>
#include <array>
#ifdef Q_OS_WIN
#include <QDateTime>
#include <QFileInfo>
#else
#include <sys/stat.h>
#endif

namespace {
// Keeps the options of each command in a readable text file and hands them out as a table. Parsing
// turns lines into entries and collects what it could not use as problems; formatting works from
// the entries alone, so comments and refused lines do not survive a save. Storing or forgetting
// one command loads the table, changes it and saves the whole again. The cache compares a few file
// attributes at each call and loads the table anew only when one of them differs.
constexpr std::array<const char *, 4> WhoNames{"everyone", "voiced", "operators", "owners"};
// Both name arrays follow the order of their enums, Who and Answer: Take casts the index found to
// the enum, and FormatCommandOptions indexes the array with it. A new enum value needs its word at
// the same position.
constexpr std::array<const char *, 2> AnswerNames{"here", "private"};

template <size_t N>
int NameIndex(const std::array<const char *, N> &names, const QByteArray &value)
{
    // The comparison is exact, so "Voiced" is not taken for "voiced".
    for (size_t i = 0; i < N; ++i)
        if (value == names[i])
            return int(i);
    return -1;
}

// A whole number from 0 to most; -1 for anything else.
int Number(const QByteArray &value, int most)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // toInt accepts a leading plus sign, so "+5" is turned away here. A number too large for an
    // int clears ok and gives -1 too.
    return ok && number >= 0 && number <= most && !value.startsWith('+') ? number : -1;
}

// One key of a block; false when the value is not of its kind.
bool Take(CommandOptions &options, const QByteArray &key, const QByteArray &value)
{
    if (key == "who") {
        const int who = NameIndex(WhoNames, value);
        // An unknown word keeps the value set so far, which may come from an earlier line of the
        // same block.
        options.who = who < 0 ? options.who : CommandOptions::Who(who);
        return who >= 0;
    }
    if (key == "answer") {
        const int answer = NameIndex(AnswerNames, value);
        options.answer = answer < 0 ? options.answer : CommandOptions::Answer(answer);
        return answer >= 0;
    }
    if (key == "cooldown") {
        // -1 stands both for "guard" and for a failed Number, so the text is looked at again
        // below: "guard" is stored as -1, while a written "-1" is refused.
        const int seconds = value == "guard" ? -1 : Number(value, CommandOptions::CooldownMax);
        if (seconds < 0 && value != "guard")
            return false;
        options.cooldownSeconds = seconds;
        return true;
    }
    if (key == "placeholders") {
        if (value != "on" && value != "off")
            return false;
        options.placeholders = value == "on";
        return true;
    }
    if (key == "every") {
        const int minutes = Number(value, CommandOptions::EveryMax);
        // 0 turns the announcement off and passes; 1 to 9 are refused, 10 to 10080 are taken.
        if (minutes < 0 || (minutes > 0 && minutes < CommandOptions::EveryMin))
            return false;
        options.everyMinutes = minutes;
        return true;
    }
    if (key == "channel") {
        // An empty value is allowed and clears a channel set by an earlier line.
        if (!value.isEmpty() && !PlainChannelName(value))
            return false;
        options.announceChannel = value;
        return true;
    }
    // An unknown key is reported like a bad value, so a misspelt key shows up among the problems.
    return false;
}
} // namespace

CommandOptions NewCommandOptions()
{
    CommandOptions options;
    options.placeholders = true;
    return options;
}

CommandOptions CommandOptionsTable::of(const QByteArray &command) const
{
    for (const CommandOptionsEntry &entry : entries)
        if (AnsiSameText(entry.command, command))
            return entry.options;
    return {};
}

void CommandOptionsTable::set(const QByteArray &command, const CommandOptions &options)
{
    for (CommandOptionsEntry &entry : entries)
        if (AnsiSameText(entry.command, command)) {
            // The options are replaced as a whole, but the entry keeps its place and the spelling
            // the command was first stored with.
            entry.options = options;
            return;
        }
    entries += CommandOptionsEntry{command, options};
}

void CommandOptionsTable::remove(const QByteArray &command)
{
    entries.removeIf([&](const CommandOptionsEntry &entry) { return AnsiSameText(entry.command, command); });
}

CommandOptionsTable ParseCommandOptions(const QByteArray &content)
{
    CommandOptionsTable table;
    CommandLineReader reader(content);
    QByteArray line;
    int number = 0;
    // Points into table.entries, and appending can move the entries. It is therefore set again
    // right after each append and must not be kept across one.
    CommandOptionsEntry *block = nullptr;
    while (reader.next(line)) {
        ++number;
        // Only a "#" in the first column makes a comment; with a space before it the line is read
        // as a key and ends up in problems.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith("command=")) {
            // 8 is the length of "command=". The rest is not trimmed, so "command= !a" names a
            // command that begins with a space.
            const QByteArray command = line.sliced(8);
            if (command.isEmpty()) {
                table.problems += QStringLiteral("line %1: a command with no text").arg(number);
                // The keys that follow must not fall to the block before; without a block each of
                // them is reported.
                block = nullptr;
                continue;
            }
            // A second block for the same command adds to the first.
            block = nullptr;
            for (CommandOptionsEntry &entry : table.entries)
                if (AnsiSameText(entry.command, command))
                    block = &entry;
            if (!block) {
                table.entries += CommandOptionsEntry{command, {}};
                block = &table.entries.last();
            }
            continue;
        }
        // The first "=" divides the line, so a value may hold further ones.
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.first(equals < 0 ? 0 : equals).trimmed();
        const QByteArray value = equals < 0 ? QByteArray() : line.sliced(equals + 1).trimmed();
        if (!block)
            table.problems += QStringLiteral("line %1: not in a command's block").arg(number);
        else if (equals < 0 || !Take(block->options, key, value))
            table.problems += QStringLiteral("line %1: \"%2\" is not an option of its kind, left at its default")
                                  .arg(number)
                                  .arg(QString::fromLatin1(line.left(60)));
    }
    return table;
}

QByteArray FormatCommandOptions(const QList<CommandOptionsEntry> &entries)
{
    QByteArray out = "# Tervalon: what each command may do (see the README)\r\n";
    for (const CommandOptionsEntry &entry : entries) {
        const CommandOptions &o = entry.options;
        QByteArray command = entry.command;
        // A line end inside the text would start a line of its own: "!a", a line feed and
        // "who=owners" would be read back as an option.
        command.replace('\r', "").replace('\n', "");
        out += "command=" + command + "\r\n";
        // These keys are written even at their defaults; only an empty channel is left out, which
        // reads back as empty.
        out += QByteArray("who=") + WhoNames[size_t(o.who)] + "\r\n";
        out += QByteArray("answer=") + AnswerNames[size_t(o.answer)] + "\r\n";
        out += "cooldown=" + (o.cooldownSeconds < 0 ? QByteArray("guard") : QByteArray::number(o.cooldownSeconds)) + "\r\n";
        out += QByteArray("placeholders=") + (o.placeholders ? "on" : "off") + "\r\n";
        out += "every=" + QByteArray::number(o.everyMinutes) + "\r\n";
        if (!o.announceChannel.isEmpty())
            out += "channel=" + o.announceChannel + "\r\n";
    }
    return out;
}

QString CommandOptionsProblem(const CommandOptions &options, const QByteArrayList &channels)
{
    // -1 is the lowest value allowed because it selects the guard's rule.
    if (options.cooldownSeconds < -1 || options.cooldownSeconds > CommandOptions::CooldownMax)
        return QStringLiteral("The cool-down goes from 0 to %1 seconds").arg(CommandOptions::CooldownMax);
    if (options.everyMinutes != 0
        && (options.everyMinutes < CommandOptions::EveryMin || options.everyMinutes > CommandOptions::EveryMax))
        return QStringLiteral("An announcement comes every %1 to %2 minutes")
            .arg(CommandOptions::EveryMin)
            .arg(CommandOptions::EveryMax);
    // The channel has to be one of the bot's only while announcements are on. With 0 minutes a
    // channel may stay stored, and just its form is checked below.
    if (options.everyMinutes != 0) {
        const bool ours = std::any_of(channels.begin(), channels.end(), [&](const QByteArray &channel) {
            return AnsiSameText(channel, options.announceChannel);
        });
        if (!ours)
            return QStringLiteral("An announcement goes to one of the bot's channels");
    }
    if (!options.announceChannel.isEmpty() && !PlainChannelName(options.announceChannel))
        return QStringLiteral("\"%1\" is no channel name").arg(QString::fromLatin1(options.announceChannel));
    return {};
}

CommandOptionsTable LoadCommandOptions(const QByteArray &profileName)
{
    QFile file(CommandOptionsFile(profileName));
    if (!OpenForReading(file))
        return {};
    return ParseCommandOptions(ReadToEnd(file));
}

void SaveCommandOptions(const QByteArray &profileName, const QList<CommandOptionsEntry> &entries)
{
    const QString path = CommandOptionsFile(profileName);
    if (entries.isEmpty()) {
        // A file that stays would go on giving its old options, so a failed removal is an error
        // and not passed over.
        if (QFile::exists(path) && !QFile::remove(path))
            ThrowFileError(QStringLiteral("remove"), path, QStringLiteral("the file stays"));
        return;
    }
    ReplaceFile(path, CommandOptionsTempFile(profileName), FormatCommandOptions(entries));
}

void StoreCommandOptions(const QByteArray &profileName, const QByteArray &command, const CommandOptions &options)
{
    CommandOptionsTable table = LoadCommandOptions(profileName);
    table.set(command, options);
    SaveCommandOptions(profileName, table.entries);
}

void ForgetCommandOptions(const QByteArray &profileName, const QByteArray &command)
{
    CommandOptionsTable table = LoadCommandOptions(profileName);
    const qsizetype before = table.entries.size();
    table.remove(command);
    // With nothing removed the file is left alone, which also keeps its comments.
    if (table.entries.size() != before)
        SaveCommandOptions(profileName, table.entries);
}

// The returned reference is to the member itself, so a later call can change what the caller sees
// through it.
const CommandOptionsTable &CommandOptionsCache::table(const QByteArray &profileName)
{
    QString path;
    try {
        path = CommandOptionsFile(profileName);
    } catch (const AppError &e) {
        // A name that cannot be a file name: no options, and why.
        if (!m_valid || profileName != m_profile) {
            m_table = CommandOptionsTable{{}, {e.message()}};
            m_profile = profileName;
            m_size = m_modified = -1;
            m_inode = 0;
            m_valid = true;
            ++m_generation;
        }
        return m_table;
    }
#ifdef Q_OS_WIN
    // No inode here, and the times Qt reads are to the millisecond.
    const QFileInfo info(path);
    const bool present = info.exists();
    const qint64 size = present ? info.size() : -1;
    // Milliseconds are brought to nanoseconds, the unit of the other branch.
    const qint64 modified = present ? info.lastModified().toMSecsSinceEpoch() * 1'000'000 : -1;
    const quint64 inode = 0;
#else
    struct stat info = {};
    const bool present = ::stat(QFile::encodeName(path).constData(), &info) == 0;
    // A missing file is given -1, -1 and 0, which lets its absence be cached like any other state;
    // once the file appears, the size differs and it is read.
    const qint64 size = present ? qint64(info.st_size) : -1;
    const qint64 modified = present ? qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec : -1;
    const quint64 inode = present ? quint64(info.st_ino) : 0;
#endif
    // The inode shows a file replaced by another of equal size and time.
    if (m_valid && profileName == m_profile && size == m_size && modified == m_modified && inode == m_inode)
        return m_table;
    try {
        // The attributes were taken before this read. If the file changes in between, the older
        // ones are kept with the newer content, and the next call reads once more instead of
        // missing a change.
        m_table = LoadCommandOptions(profileName);
    } catch (const AppError &e) {
        // A failed read is cached too: it is tried again once the attributes change, the profile
        // changes or drop() is called.
        m_table = CommandOptionsTable{{}, {e.message()}};
    }
    m_profile = profileName;
    m_size = size;
    m_modified = modified;
    m_inode = inode;
    m_valid = true;
    ++m_generation;
    return m_table;
}
