// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The responder's memory of a profile's command file: the first reply of
// every command, taken from the file as it was when last read, answered
// without touching the file while it is unchanged. Unwatched, a stat() per
// lookup shows whether the file changed; watched (Linux inotify on the
// PROFILES folder), a lookup whose file has not changed makes no system call
// at all, and checkForChanges() takes the folder's notices once per read from
// the server. The command store drops it on each write of its own.

#include <QByteArray>
#include <QByteArrayList>

#include <memory>

class ReplyCache
{
public:
    ReplyCache();
    ~ReplyCache();
    ReplyCache(const ReplyCache &) = delete;
    ReplyCache &operator=(const ReplyCache &) = delete;

    // The reply lines of the first block matching text in the command file of
    // the profile; empty when none or when the profile has no command file.
    // Throws AppError for an unsafe profile name or a file that cannot be read.
    QByteArrayList reply(const QByteArray &profileName, const QByteArray &text);
    // The file was written: the next lookup reads it again.
    void drop();

    // See CommandStore::WatchForChanges and CheckForChanges.
    void watchForChanges();
    void checkForChanges();
    bool isWatching() const;
    // Grows with each notice of the watch about the profile's options file
    // (<name>.opt), and whenever the watch lapses.
    quint64 optionsNotices() const;
    void setWatchAvailable(bool available);

    // How often the lookups read the file, and asked the file system anything.
    quint64 fileReads() const;
    quint64 fileSystemCalls() const;

    struct State;

private:
    std::unique_ptr<State> m;
};
