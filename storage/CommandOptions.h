// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What each command of a profile may do beyond its reply lines: who may ask,
// where the answer goes, its cool-down, whether its lines take placeholders,
// and whether the bot says it on its own now and then. Kept beside the
// command file in CommandOptionsFile() (<name>.opt), so the command file's
// format stays as it is. Plain text, a block per command:
//
//   # comments and empty lines are skipped
//   command=!rules
//   who=voiced
//   answer=private
//   cooldown=30
//   placeholders=on
//   every=60
//   channel=#tervalon
//
// "command=" starts a block; the command text is the rest of the line, bytes
// as they are, matched without regard to case as the command file matches.
// A key left out keeps its default; a command without a block has the
// defaults, placeholders off, so every command file written before options
// existed answers byte for byte as it did.

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

struct CommandOptions
{
    // everyone | voiced (voice or operator in the channel asked in) |
    // operators | owners (an owner account's sender, as the server tells it).
    enum class Who { Everyone, Voiced, Operators, Owners };
    // here (where asked) | private (by NOTICE to the asker).
    enum class Answer { Here, Private };

    static constexpr int CooldownMax = 86'400;
    static constexpr int EveryMin = 10; // minutes: fewer would flood a channel
    static constexpr int EveryMax = 10'080; // a week

    Who who = Who::Everyone;
    Answer answer = Answer::Here;
    // Seconds before the same command is answered again in the same place;
    // -1: the guard's repeat rule.
    int cooldownSeconds = -1;
    bool placeholders = false;
    // Said by the bot on its own every so many minutes in announceChannel; 0: never.
    int everyMinutes = 0;
    QByteArray announceChannel;

    friend bool operator==(const CommandOptions &, const CommandOptions &) = default;
};

// The options of a command made from now on: placeholders on, the rest as
// the defaults.
CommandOptions NewCommandOptions();

struct CommandOptionsEntry
{
    QByteArray command;
    CommandOptions options;

    friend bool operator==(const CommandOptionsEntry &, const CommandOptionsEntry &) = default;
};

// The file's content, read. What could not be read is left at its default
// and said in problems (one text per line, with its line number); nothing
// else of the file is lost.
struct CommandOptionsTable
{
    QList<CommandOptionsEntry> entries;
    QStringList problems;

    // The options of the command (any case); the defaults when it has no block.
    CommandOptions of(const QByteArray &command) const;
    // Sets or replaces the block of the command (first matching block wins).
    void set(const QByteArray &command, const CommandOptions &options);
    // Drops the command's blocks.
    void remove(const QByteArray &command);
};

// Pure: the table of a file's content, and the content of a table.
CommandOptionsTable ParseCommandOptions(const QByteArray &content);
QByteArray FormatCommandOptions(const QList<CommandOptionsEntry> &entries);

// Why these options cannot be kept; empty when they can. channels: the bot's
// channels (an announcement goes to one of them).
QString CommandOptionsProblem(const CommandOptions &options, const QByteArrayList &channels);

// The stored table of a profile; empty for a missing file. Throws AppError
// for an unsafe profile name or a file that cannot be read.
CommandOptionsTable LoadCommandOptions(const QByteArray &profileName);
// Replaces the file in one step; an empty table removes it. Throws AppError.
void SaveCommandOptions(const QByteArray &profileName, const QList<CommandOptionsEntry> &entries);
// Sets one command's options in the stored file (read, changed, replaced).
void StoreCommandOptions(const QByteArray &profileName, const QByteArray &command, const CommandOptions &options);
// Drops one command's options from the stored file, when it has any.
void ForgetCommandOptions(const QByteArray &profileName, const QByteArray &command);

// The stored table of the current profile, read again only when the file
// changed (a stat() per call): for the bot, which asks at each answered
// command and at each announcement check.
class CommandOptionsCache
{
public:
    // A missing file, or one that cannot be read, gives an empty table whose
    // problems say why: the bot goes on with the defaults.
    const CommandOptionsTable &table(const QByteArray &profileName);
    // Grows at each read of the file, so a caller tells its problems once.
    quint64 generation() const { return m_generation; }
    // The table as last read, without asking the file system: for a caller
    // that knows by other means that the file is unchanged.
    const CommandOptionsTable &last() const { return m_table; }
    bool has(const QByteArray &profileName) const { return m_valid && m_profile == profileName; }
    // The file was written by the program: the next call reads it again.
    void drop() { m_valid = false; }

private:
    CommandOptionsTable m_table;
    QByteArray m_profile;
    qint64 m_size = -1;
    qint64 m_modified = -1;
    quint64 m_inode = 0;
    quint64 m_generation = 0;
    bool m_valid = false;
};
