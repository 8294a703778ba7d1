// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/EventLog.h"

#include "common/AppError.h"
#include "storage/FileError.h"
#include "storage/ProfileFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
} // namespace

EventLog::EventLog(QObject *parent) : QObject(parent) {}

EventLog::~EventLog()
{
    close();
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
    append(LineOf(event));
    // The connection's last line: nothing held open while offline.
    if (event.kind == SessionEvent::Kind::Closed || event.kind == SessionEvent::Kind::EndedForGood)
        close();
}

void EventLog::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_statPath.clear();
}

void EventLog::writeLine(qint64 msecsSinceEpoch, const QString &severity, const QString &text)
{
    append(LineOf(msecsSinceEpoch, severity, text));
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
    QDateTime local = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
    local = local.toOffsetFromUtc(local.offsetFromUtc()); // so the text carries the offset
    QString line = local.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + severity + QLatin1Char(' ');
    // Event texts come escaped already; this keeps any other caller from
    // starting a line of its own.
    static const char Hex[] = "0123456789ABCDEF";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F) {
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
    if (!m_enabled || m_profile.isEmpty())
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    try {
        ready(bytes.size());
        // One write a line: O_APPEND puts it whole at the end, beside any
        // other writer of the same file, and nothing waits in a buffer.
        qsizetype done = 0;
        while (done < bytes.size()) {
            ++m_calls.writes;
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : ENOSPC;
                const QString path = m_path;
                close(); // the next line tries a fresh open
                throwWriteError(path, error);
            }
            done += n;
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
    struct stat there {};
    ++m_calls.stats;
    const bool exists = ::stat(m_statPath.constData(), &there) == 0;
    if (m_fd >= 0 && !(exists && quint64(there.st_dev) == m_device && quint64(there.st_ino) == m_inode)) {
        // Moved or deleted under us: what is at the path now gets the line.
        ::close(m_fd);
        m_fd = -1;
    }
    if (exists && S_ISREG(there.st_mode) && there.st_size > 0 && there.st_size + lineBytes > RotateBytes) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        turnOver(m_profile);
    }
    if (m_fd < 0)
        open();
}

void EventLog::open()
{
    ++m_calls.opens;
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
