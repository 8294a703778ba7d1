// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/CommandFile.h"

#include "storage/CommandText.h"
#include "storage/FileError.h"
#include "storage/FileReplace.h"
#include "storage/ProfileFolder.h"

#include <QFile>

#include <optional>

// File stamps with nanosecond times (st_mtim, st_ctim): Linux and the BSDs.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#define FILE_STAMPS 1
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <time.h>
#endif

// Change notices of a folder: Linux.
#ifdef Q_OS_LINUX
#define FILE_NOTICES 1
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

// Opens the file for reading; false when it does not exist.
bool openForReading(QFile &file)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    if (!file.exists())
        return false;
    ThrowFileError(QStringLiteral("open"), file.fileName(), file.errorString());
}

QByteArray readToEnd(QFile &file)
{
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("read"), file.fileName(), file.errorString());
    file.close();
    return content;
}

std::optional<QByteArray> readCommandFile(const QString &path)
{
    QFile file(path);
    if (!openForReading(file))
        return std::nullopt;
    return readToEnd(file);
}

// The responder's memory of one command file: every command's first reply,
// taken from the file as it was when last read, and the stamp of that file.
//
// Unwatched, the file is stat()ed on every lookup; the index is used only while the
// stamp (device, inode, size, modification and change times in nanoseconds)
// is the one read. The change time cannot be set by another program, and a
// rename gives a new inode, so an outside rewrite shows even when it keeps
// the size and puts the modification time back.
//
// File times come from a clock that ticks in steps (milliseconds on Linux,
// seconds or two on some file systems), so a change made in the same tick as
// the read would keep the stamp. An index is therefore trusted only when the
// file's last change lies clearly before the moment its read began; until
// then every lookup reads the file again. A change time without nanoseconds
// marks a file system that keeps whole seconds. Where no such stamps exist,
// every lookup reads the file.
struct FileStamp
{
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// The watch on the profile folder: a non-blocking inotify descriptor and one
// watch on the folder as it was named when the watch was set. Any notice for
// the command file's name, an overflow of the notice queue, or the folder
// itself going away makes the index unknown, so the next lookup reads the
// file again. An index read while the watch stands is therefore good until a
// notice says otherwise; the kernel queues the notice when the change is
// made, so a change finished before CheckForChanges() is always seen there.
struct FolderWatch
{
    int fd = -1;      // the inotify descriptor, made at the first watch
    int watch = -1;   // the folder's watch; -1 when there is none
    QString folder;   // ProfileDir() when the watch was set
    QByteArray name;  // the command file's name in the folder, as the kernel spells it
    bool allowed = true;   // false: tests have every watch fail
    bool available = true; // false: the fallback, a stat() per lookup

    ~FolderWatch()
    {
#ifdef FILE_NOTICES
        if (fd >= 0)
            ::close(fd);
#endif
    }
};

} // namespace

struct CommandStore::ReplyCache
{
    bool named = false;
    QByteArray profileName; // the profile whose file this is
    QByteArray statPath;    // CommandStatPath(profileName): follows the current directory
    bool trusted = false;
    FileStamp stamp;
    CommandReplyIndex index;
    quint64 reads = 0;
    quint64 calls = 0; // file-system calls of the lookups

    // Watched: what the watch vouches for since the last notice.
    bool watchWanted = false;
    enum class Known { Nothing, Present, Absent } known = Known::Nothing;
    FolderWatch watch;

    void drop()
    {
        trusted = false;
        known = Known::Nothing;
        index = CommandReplyIndex();
    }
};

namespace {
using ReplyCache = CommandStore::ReplyCache;

#ifdef FILE_STAMPS
constexpr qint64 FineTickMarginNs = 50'000'000;      // beyond any kernel tick
constexpr qint64 CoarseTickMarginNs = 3'000'000'000; // file systems that keep whole (or two) seconds

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp stampOf(const struct stat &st)
{
    return {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

qint64 wallClockNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}
#endif

// Reads the file anew into the index; false when it does not exist.
bool loadReplyIndex(ReplyCache &cache, const QString &path)
{
    cache.drop();
    ++cache.calls;
    QFile file(path);
#ifdef FILE_STAMPS
    const qint64 readStartNs = wallClockNs();
    if (!openForReading(file))
        return false;
    struct stat st{};
    ++cache.calls;
    if (::fstat(file.handle(), &st) != 0)
        ThrowFileError(QStringLiteral("read"), file.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray content = readToEnd(file);
    cache.index = CommandReplyIndex(content);
    const qint64 margin = (st.st_ctim.tv_nsec == 0) ? CoarseTickMarginNs : FineTickMarginNs;
    cache.stamp = stampOf(st);
    cache.trusted = cache.stamp.changedNs < readStartNs - margin;
#else
    if (!openForReading(file))
        return false;
    cache.index = CommandReplyIndex(readToEnd(file));
#endif
    ++cache.reads;
    return true;
}

// Brings the index up to the file as it stands now: one stat() when the
// index is still good. False when there is no file.
template<typename Path>
bool refreshReplyIndex(ReplyCache &cache, const Path &path)
{
#ifdef FILE_STAMPS
    struct stat st{};
    ++cache.calls;
    if (::stat(cache.statPath.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            cache.drop();
            return false;
        }
        // Any other failure: the read reports it with the platform's text.
    } else if (cache.trusted && stampOf(st) == cache.stamp) {
        return true;
    }
#endif
    return loadReplyIndex(cache, path());
}

#ifdef FILE_NOTICES
constexpr uint32_t FolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB
                                  | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
#endif

void forgetWatch(ReplyCache &cache)
{
#ifdef FILE_NOTICES
    FolderWatch &watch = cache.watch;
    if (watch.watch >= 0)
        ::inotify_rm_watch(watch.fd, watch.watch); // its last notice is told apart by the number
    watch.watch = -1;
    watch.folder.clear();
#endif
    cache.drop();
}

// Sets the watch on the folder; false when it cannot be set, which leaves
// the stat() of every lookup. A missing folder may yet be made, so that one
// is tried again at the next lookup; other failures (no inotify, no watches
// left) are tried again only at the next profile or folder.
bool setWatch(ReplyCache &cache, const QString &folder)
{
#ifdef FILE_NOTICES
    FolderWatch &watch = cache.watch;
    forgetWatch(cache);
    if (!watch.allowed || !watch.available)
        return false;
    if (watch.fd < 0) {
        watch.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch.fd < 0) {
            watch.available = false;
            return false;
        }
    }
    ++cache.calls;
    const int id = ::inotify_add_watch(watch.fd, QFile::encodeName(folder).constData(), FolderEvents);
    if (id < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            watch.available = false;
        return false;
    }
    watch.watch = id;
    watch.folder = folder;
    return true;
#else
    Q_UNUSED(cache);
    Q_UNUSED(folder);
    return false;
#endif
}

// Takes the pending notices; any that concerns the command file drops the index.
void takeNotices(ReplyCache &cache)
{
#ifdef FILE_NOTICES
    FolderWatch &watch = cache.watch;
    if (watch.fd < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(watch.fd, buffer, sizeof buffer);
        if (got <= 0)
            return; // EAGAIN: nothing more pending
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                cache.drop();
                continue;
            }
            if (watch.watch < 0 || event->wd != watch.watch)
                continue; // a watch given up before
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // The folder went: the next lookup watches what the name holds then.
                forgetWatch(cache);
                continue;
            }
            if (event->len > 0 && watch.name == event->name)
                cache.drop();
        }
    }
#else
    Q_UNUSED(cache);
#endif
}

// The lookup's slow path while watched: sets the watch when there is none or
// the folder is another, then reads the file. False when there is no file,
// and not watched when no watch could be set.
bool loadWatched(ReplyCache &cache, const QString &folder, const QString &path)
{
    if (cache.watch.watch < 0 || cache.watch.folder != folder) {
        // Set before the read, so no change after the read can go unnoticed.
        if (!setWatch(cache, folder))
            return refreshReplyIndex(cache, [&path] { return path; });
    }
#ifdef FILE_STAMPS
    // A link's target may lie in another folder, whose changes the watch does
    // not see: such a file is stat()ed at every lookup, until the next profile.
    struct stat st{};
    ++cache.calls;
    if (::lstat(cache.statPath.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        forgetWatch(cache);
        cache.watch.available = false;
        return refreshReplyIndex(cache, [&path] { return path; });
    }
#endif
    const bool present = loadReplyIndex(cache, path);
    cache.known = present ? ReplyCache::Known::Present : ReplyCache::Known::Absent;
    return present;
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
    m_cache->drop();
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        ThrowFileError(QStringLiteral("open"), path, file.errorString());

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
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("close"), path, file.errorString());
    m_cache->drop();
}

bool CommandStore::ReplaceCommand(const QByteArray &text, const QByteArrayList &lines)
{
    const QString path = file();
    const std::optional<QByteArray> content = readCommandFile(path);
    if (!content)
        return false;
    m_cache->drop();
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
    int removed = 0;
    const QByteArray rest = DeleteCommandIn(*content, text, &removed);
    m_cache->drop();
    ReplaceFile(path, CommandTempFile(m_profile.Name), rest);
    // The list showed "!info" and this command only: the file has no command left.
    // Should the removal fail, the file stays behind holding no command.
    if (removed > 0 && listCount == 2)
        QFile::remove(path);
    m_cache->drop();
    return true;
}

QByteArrayList CommandStore::CommandReply(const QByteArray &text)
{
    ReplyCache &cache = *m_cache;
    if (!cache.named || cache.profileName != m_profile.Name) {
        cache.statPath = CommandStatPath(m_profile.Name); // throws, changing nothing, for an unsafe name
        forgetWatch(cache);
        cache.watch.name = QFile::encodeName(QString::fromLatin1(m_profile.Name) + QLatin1String(".mao"));
        cache.watch.available = true; // another profile: the watch is tried anew
        cache.profileName = m_profile.Name;
        cache.named = true;
    }
    switch (cache.known) {
    case ReplyCache::Known::Present:
        return cache.index.reply(text);
    case ReplyCache::Known::Absent:
        return {};
    case ReplyCache::Known::Nothing:
        break;
    }
    bool present = false;
    if (cache.watchWanted && cache.watch.allowed && cache.watch.available) {
        cache.calls += 2; // each path asks for the current directory
        const QString folder = ProfileDir();
        present = loadWatched(cache, folder, file());
    } else {
        present = refreshReplyIndex(cache, [this, &cache] {
            ++cache.calls;
            return file();
        });
    }
    return present ? cache.index.reply(text) : QByteArrayList();
}

void CommandStore::WatchForChanges()
{
    m_cache->watchWanted = true;
}

void CommandStore::CheckForChanges()
{
    takeNotices(*m_cache);
}

bool CommandStore::isWatching() const
{
    return m_cache->watch.watch >= 0;
}

void CommandStore::setWatchAvailable(bool available)
{
    ReplyCache &cache = *m_cache;
    forgetWatch(cache);
    cache.watch.allowed = available;
    cache.watch.available = true;
}

quint64 CommandStore::fileReads() const
{
    return m_cache->reads;
}

quint64 CommandStore::fileSystemCalls() const
{
    return m_cache->calls;
}
