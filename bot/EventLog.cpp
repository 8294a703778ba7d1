// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/EventLog.h"

#include "common/AppError.h"
#include "storage/FileError.h"
#include "storage/ProfileFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {
// A plain rename that replaces its target in one step (QFile::rename refuses an existing one).
void renameOver(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    if (error)
        ThrowFileError(QStringLiteral("rename"), from, QString::fromLocal8Bit(error.message()));
}

[[noreturn]] void throwWriteError(const QString &path, int error)
{
    ThrowFileError(QStringLiteral("write the log file"), path, QString::fromLocal8Bit(std::strerror(error)));
}

#ifdef Q_OS_WIN
// Windows keeps a file that is open here from being moved or deleted, so the
// open one is always the one at the path, and there is nothing to watch.
int closeFd(int fd)
{
    return ::_close(fd);
}

long long writeFd(int fd, const char *bytes, size_t size)
{
    return ::_write(fd, bytes, unsigned(std::min<size_t>(size, 1 << 30)));
}
#else
int closeFd(int fd)
{
    return ::close(fd);
}

long long writeFd(int fd, const char *bytes, size_t size)
{
    return ::write(fd, bytes, size);
}
#endif
} // namespace

EventLog::EventLog(QObject *parent) : QObject(parent) {}

EventLog::~EventLog()
{
    close();
    if (m_watch >= 0)
        closeFd(m_watch);
}

void EventLog::setProfile(const QByteArray &profileName)
{
    if (profileName != m_profile) {
        m_failureTold = false;
        close();
    }
    m_profile = profileName;
}

void EventLog::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        close();
}

void EventLog::write(const SessionEvent &event)
{
    if (!m_enabled || m_profile.isEmpty())
        return;
    append(LineOf(m_time.text(event.msecsSinceEpoch), SeverityName(event.severity()),
                  SessionEvent::KindName(event.kind) + QStringLiteral(": ") + event.text));
    // The connection's last line: nothing held open while offline.
    if (event.kind == SessionEvent::Kind::Closed || event.kind == SessionEvent::Kind::EndedForGood)
        close();
}

void EventLog::close()
{
    closeFile();
    m_path.clear();
    m_statPath.clear();
}

void EventLog::closeFile()
{
#ifndef Q_OS_WIN
    if (m_watched >= 0)
        ::inotify_rm_watch(m_watch, m_watched);
#endif
    m_watched = -1;
    if (m_fd >= 0)
        closeFd(m_fd);
    m_fd = -1;
}

void EventLog::writeLine(qint64 msecsSinceEpoch, const QString &severity, const QString &text)
{
    if (!m_enabled || m_profile.isEmpty())
        return;
    append(LineOf(m_time.text(msecsSinceEpoch), severity, text));
}

QString EventLog::SeverityName(SessionEvent::Severity severity)
{
    switch (severity) {
    case SessionEvent::Severity::Info: return QStringLiteral("info");
    case SessionEvent::Severity::Warning: return QStringLiteral("warning");
    case SessionEvent::Severity::Error: return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

QString EventLog::LineOf(const SessionEvent &event)
{
    return LineOf(event.msecsSinceEpoch, SeverityName(event.severity()),
                  SessionEvent::KindName(event.kind) + QStringLiteral(": ") + event.text);
}

QString EventLog::LineOf(qint64 msecsSinceEpoch, const QString &severity, const QString &text)
{
    return LineOf(TimeText::Uncached(TimeText::Zone::Local, msecsSinceEpoch), severity, text);
}

QString EventLog::LineOf(const QString &time, const QString &severity, const QString &text)
{
    QString line;
    line.reserve(time.size() + severity.size() + text.size() + 8);
    line += time;
    line += QLatin1Char(' ');
    line += severity;
    line += QLatin1Char(' ');
    // Event texts come escaped already; this keeps any other caller from
    // starting a line of its own. Most texts hold no control character and go whole.
    static const char Hex[] = "0123456789ABCDEF";
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
    if (std::none_of(text.cbegin(), text.cend(), control)) {
        line += text;
        return line;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (control(c)) {
            line += QLatin1String("\\x");
            line += QLatin1Char(Hex[u >> 4]);
            line += QLatin1Char(Hex[u & 0xF]);
        } else {
            line += c;
        }
    }
    return line;
}

void EventLog::append(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    try {
        ready(bytes.size());
        // One write a line: O_APPEND puts it whole at the end, beside any
        // other writer of the same file, and nothing waits in a buffer.
        qsizetype done = 0;
        while (done < bytes.size()) {
            ++m_calls.writes;
            const long long n = writeFd(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : ENOSPC;
                const QString path = m_path;
                close(); // the next line tries a fresh open
                throwWriteError(path, error);
            }
            done += n;
            m_size += n;
        }
    } catch (const AppError &error) {
        if (m_failureTold)
            return;
        m_failureTold = true;
        emit failed(error.message());
    }
}

void EventLog::ready(qint64 lineBytes)
{
    if (m_statPath.isEmpty()) {
        m_path = EventLogFile(m_profile);
        m_statPath = QFile::encodeName(m_path);
    }
    if (m_fd >= 0 && !stillThere())
        closeFile(); // what is at the path now gets the line
    if (m_fd < 0)
        open();
    if (m_size > 0 && m_size + lineBytes > RotateBytes) {
        closeFile();
        turnOver(m_profile);
        open();
    }
}

bool EventLog::stillThere()
{
    ++m_calls.checks;
#ifdef Q_OS_WIN
    return true;
#else
    if (m_watched >= 0) {
        // Any news of the open file (moved, deleted, its attributes changed)
        // means a look at the path anew; the end of an earlier file's watch does not.
        alignas(inotify_event) char news[4096];
        const ssize_t n = ::read(m_watch, news, sizeof news);
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(news + at);
            if (event->wd == m_watched && !(event->mask & IN_IGNORED))
                return false;
            at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
        }
        return true;
    }
    struct stat there {};
    return ::stat(m_statPath.constData(), &there) == 0 && quint64(there.st_dev) == m_device
           && quint64(there.st_ino) == m_inode;
#endif
}

void EventLog::open()
{
    ++m_calls.opens;
#ifdef Q_OS_WIN
    const int fd = ::_wopen(reinterpret_cast<const wchar_t *>(m_path.utf16()),
                            _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        throwWriteError(m_path, errno);
    struct _stat64 opened {};
    if (::_fstat64(fd, &opened) != 0) {
        const int error = errno;
        closeFd(fd);
        throwWriteError(m_path, error);
    }
    m_fd = fd;
    m_size = qint64(opened.st_size);
#else
    const int fd = ::open(m_statPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throwWriteError(m_path, errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        throwWriteError(m_path, error);
    }
    // A log of an older version was readable by all; it holds other people's addresses.
    if (S_ISREG(opened.st_mode) && (opened.st_mode & 077))
        ::fchmod(fd, opened.st_mode & 0700);
    m_fd = fd;
    m_device = quint64(opened.st_dev);
    m_inode = quint64(opened.st_ino);
    m_size = S_ISREG(opened.st_mode) ? qint64(opened.st_size) : 0;
    if (m_watch == -2)
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0) {
        m_watched = ::inotify_add_watch(m_watch, m_statPath.constData(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB);
        // Replaced between the open and the watch: the next line's look finds it.
        struct stat watched {};
        if (m_watched >= 0 && (::stat(m_statPath.constData(), &watched) != 0 || watched.st_ino != opened.st_ino
                               || watched.st_dev != opened.st_dev)) {
            ::inotify_rm_watch(m_watch, m_watched);
            m_watched = -1;
        }
    }
#endif
}

// .log.2 over .log.3, .log.1 over .log.2, .log over .log.1: the oldest goes.
void EventLog::turnOver(const QByteArray &profileName)
{
    for (int generation = OldFiles - 1; generation >= 0; --generation) {
        const QString from = EventLogFile(profileName, generation);
        if (QFileInfo::exists(from))
            renameOver(from, EventLogFile(profileName, generation + 1));
    }
}
