// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/EventLog.h"

#include "common/AppError.h"
#include "storage/FileError.h"
#include "storage/ProfileFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {
// A plain rename that replaces its target in one step (QFile::rename refuses an existing one).
void renameOver(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    if (error)
        ThrowFileError(QStringLiteral("rename"), from, QString::fromLocal8Bit(error.message()));
}
} // namespace

EventLog::EventLog(QObject *parent) : QObject(parent) {}

void EventLog::setProfile(const QByteArray &profileName)
{
    if (profileName != m_profile)
        m_failureTold = false;
    m_profile = profileName;
}

void EventLog::write(const SessionEvent &event)
{
    append(LineOf(event));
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
        const QString path = EventLogFile(m_profile);
        const QFileInfo info(path);
        if (info.exists() && info.size() > 0 && info.size() + bytes.size() > RotateBytes)
            turnOver(m_profile);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            ThrowFileError(QStringLiteral("write the log file"), path, file.errorString());
        if (file.write(bytes) != bytes.size() || !file.flush())
            ThrowFileError(QStringLiteral("write the log file"), path, file.errorString());
        file.close();
    } catch (const AppError &error) {
        if (m_failureTold)
            return;
        m_failureTold = true;
        emit failed(error.message());
    }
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
