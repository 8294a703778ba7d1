// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command file of a profile, CommandFile() (storage/ProfileFolder.h): text
// lines "C<command>" followed by "M<reply line>" lines. Lines are written with
// CR LF; reading takes LF or CR LF and drops a lone CR. Command texts match
// without regard to case (one-byte lower-casing). Failures throw AppError.

#include "storage/Profile.h"
#include "storage/ProfileFolder.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <memory>

class ReplyCache;

// The commands of the current profile, which the owner keeps: every
// operation works on the command file of the profile as it is at the call.
class CommandStore
{
public:
    explicit CommandStore(const TProfile &profile);
    ~CommandStore();
    CommandStore(const CommandStore &) = delete;
    CommandStore &operator=(const CommandStore &) = delete;

    // "!info" first, then every stored command text in file order.
    QByteArrayList LoadCommandList() const;
    // The reply lines stored for the command (every matching block, in file order).
    QByteArrayList ShowCommand(const QByteArray &text) const;
    // Appends a block.
    void AddCommand(const QByteArray &text, const QByteArrayList &lines);
    // Replaces the reply lines of matching blocks; false when there is no command file.
    bool ReplaceCommand(const QByteArray &text, const QByteArrayList &lines);
    // Removes matching blocks; listCount is the number of entries the command list
    // showed (2 = "!info" and this one: the emptied file goes). False when there is no command file.
    bool DeleteCommand(const QByteArray &text, int listCount);

    // The reply lines of the first block matching a PRIVMSG text; empty when none
    // or when there is no command file. Answers from the file as it stands: the
    // file is parsed once and its index kept while it is unchanged; the store's
    // own writes drop the index at once. Unwatched, a stat() per call shows
    // whether the file changed; watched (WatchForChanges), a call whose file has
    // not changed makes no system call at all.
    QByteArrayList CommandReply(const QByteArray &text);

    // Has the store watch the profile folder for changes of the command file
    // (Linux inotify), instead of a stat() per CommandReply. The owner must then
    // call CheckForChanges() at the start of each batch of lookups: once per
    // read from the server, after the read and before its lines are answered,
    // so an edit finished before a command arrived answers that command. Where
    // no watch can be set, CommandReply goes on with its stat(). The folder
    // watched is PROFILES under the current directory as it was when the file
    // was last read: the program keeps its directory, so a change of directory
    // counts from the next read of the file (after a notice, another profile,
    // or a write of the store's own).
    void WatchForChanges();
    // Takes the pending change notices of the watch (one non-blocking read);
    // nothing when the store is not watching.
    void CheckForChanges();
    // Whether the index rests on the watch now (false before the first lookup,
    // and in the stat() fallback).
    bool isWatching() const;
    // While watching: a number that grows whenever the profile's options file
    // (CommandOptionsFile) may have changed, so a reader that keeps the
    // options compares it instead of asking the file system.
    quint64 OptionsNotices() const;
    // Tests: false makes every watch fail to be set, as on a file system that
    // gives no notices or when the watches have run out.
    void setWatchAvailable(bool available);

    // How often CommandReply has read the command file (tests, benchmark).
    quint64 fileReads() const;
    // How often CommandReply has asked the file system anything: a path worked
    // out (which asks for the current directory), a stat(), an open, a watch
    // set (tests).
    quint64 fileSystemCalls() const;

private:
    QString file() const;

    const TProfile &m_profile;
    std::unique_ptr<ReplyCache> m_cache;
};
