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
// The file is stat()ed on every lookup; the index is used only while the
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

    void drop()
    {
        trusted = false;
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
    QFile file(path);
#ifdef FILE_STAMPS
    const qint64 readStartNs = wallClockNs();
    if (!openForReading(file))
        return false;
    struct stat st{};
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
bool refreshReplyIndex(ReplyCache &cache, const QString &path)
{
#ifdef FILE_STAMPS
    struct stat st{};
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
    return loadReplyIndex(cache, path);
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
        cache.drop();
        cache.profileName = m_profile.Name;
        cache.named = true;
    }
    return refreshReplyIndex(cache, file()) ? cache.index.reply(text) : QByteArrayList();
}

quint64 CommandStore::fileReads() const
{
    return m_cache->reads;
}
