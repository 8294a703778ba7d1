// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/ReplyCache.h"

#include "storage/CommandText.h"
#include "storage/FileError.h"
#include "storage/ProfileFolder.h"

#include <QFile>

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
    QByteArray optionsName; // the name of the options file beside it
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

struct ReplyCache::State
{
    bool named = false;
    QByteArray profileName; // the profile whose file this is
    QByteArray statPath;    // CommandStatPath(profileName): follows the current directory
    bool trusted = false;
    FileStamp stamp;
    CommandReplyIndex index;
    quint64 reads = 0;
    quint64 calls = 0; // file-system calls of the lookups
    quint64 optionsNotices = 0; // news of the options file, or of the watch lapsing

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
using State = ReplyCache::State;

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
bool loadReplyIndex(State &cache, const QString &path)
{
    cache.drop();
    ++cache.calls;
    QFile file(path);
#ifdef FILE_STAMPS
    const qint64 readStartNs = wallClockNs();
    if (!OpenForReading(file))
        return false;
    struct stat st{};
    ++cache.calls;
    if (::fstat(file.handle(), &st) != 0)
        ThrowFileError(QStringLiteral("read"), file.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray content = ReadToEnd(file);
    cache.index = CommandReplyIndex(content);
    const qint64 margin = (st.st_ctim.tv_nsec == 0) ? CoarseTickMarginNs : FineTickMarginNs;
    cache.stamp = stampOf(st);
    cache.trusted = cache.stamp.changedNs < readStartNs - margin;
#else
    if (!OpenForReading(file))
        return false;
    cache.index = CommandReplyIndex(ReadToEnd(file));
#endif
    ++cache.reads;
    return true;
}

// Brings the index up to the file as it stands now: one stat() when the
// index is still good. False when there is no file.
template<typename Path>
bool refreshReplyIndex(State &cache, const Path &path)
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
// An edit counts once its writer closes the file (IN_CLOSE_WRITE), as an
// editor does when it saves: not every write. The profile's log lives in the
// same folder and stays open, and a notice per line it writes would cost
// each answer a kernel event and a read here.
constexpr uint32_t FolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB
                                  | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
#endif

void forgetWatch(State &cache)
{
#ifdef FILE_NOTICES
    FolderWatch &watch = cache.watch;
    if (watch.watch >= 0)
        ::inotify_rm_watch(watch.fd, watch.watch); // its last notice is told apart by the number
    watch.watch = -1;
    watch.folder.clear();
#endif
    ++cache.optionsNotices;
    cache.drop();
}

// Sets the watch on the folder; false when it cannot be set, which leaves
// the stat() of every lookup. A missing folder may yet be made, so that one
// is tried again at the next lookup; other failures (no inotify, no watches
// left) are tried again only at the next profile or folder.
bool setWatch(State &cache, const QString &folder)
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
void takeNotices(State &cache)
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
                ++cache.optionsNotices;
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
            else if (event->len > 0 && watch.optionsName == event->name)
                ++cache.optionsNotices;
        }
    }
#else
    Q_UNUSED(cache);
#endif
}

// The lookup's slow path while watched: sets the watch when there is none or
// the folder is another, then reads the file. False when there is no file,
// and not watched when no watch could be set.
bool loadWatched(State &cache, const QString &folder, const QString &path)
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
    cache.known = present ? State::Known::Present : State::Known::Absent;
    return present;
}

} // namespace

ReplyCache::ReplyCache() : m(std::make_unique<State>()) {}

ReplyCache::~ReplyCache() = default;

void ReplyCache::drop()
{
    m->drop();
}

QByteArrayList ReplyCache::reply(const QByteArray &profileName, const QByteArray &text)
{
    State &cache = *m;
    // The same name as last time, most often the very same bytes.
    if (!cache.named
        || (cache.profileName.constData() != profileName.constData() && cache.profileName != profileName)) {
        cache.statPath = CommandStatPath(profileName); // throws, changing nothing, for an unsafe name
        forgetWatch(cache);
        cache.watch.name = QFile::encodeName(QString::fromLatin1(profileName) + QLatin1String(".mao"));
        cache.watch.optionsName = QFile::encodeName(QString::fromLatin1(profileName) + QLatin1String(".opt"));
        cache.watch.available = true; // another profile: the watch is tried anew
        cache.profileName = profileName;
        cache.named = true;
    }
    switch (cache.known) {
    case State::Known::Present:
        return cache.index.reply(text);
    case State::Known::Absent:
        return {};
    case State::Known::Nothing:
        break;
    }
    bool present = false;
    if (cache.watchWanted && cache.watch.allowed && cache.watch.available) {
        cache.calls += 2; // each path asks for the current directory
        const QString folder = ProfileDir();
        present = loadWatched(cache, folder, CommandFile(profileName));
    } else {
        present = refreshReplyIndex(cache, [&cache, &profileName] {
            ++cache.calls;
            return CommandFile(profileName);
        });
    }
    return present ? cache.index.reply(text) : QByteArrayList();
}

void ReplyCache::watchForChanges()
{
    m->watchWanted = true;
}

void ReplyCache::checkForChanges()
{
    takeNotices(*m);
}

quint64 ReplyCache::optionsNotices() const
{
    return m->optionsNotices;
}

bool ReplyCache::isWatching() const
{
    return m->watch.watch >= 0;
}

void ReplyCache::setWatchAvailable(bool available)
{
    State &cache = *m;
    forgetWatch(cache);
    cache.watch.allowed = available;
    cache.watch.available = true;
}

quint64 ReplyCache::fileReads() const
{
    return m->reads;
}

quint64 ReplyCache::fileSystemCalls() const
{
    return m->calls;
}
