// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/EventLines.h"

#include <QDateTime>

#include <cerrno>
#include <unistd.h>

EventLines::EventLines(int fd, Stamp stamp) : m_fd(fd), m_stamp(stamp) {}

EventLines::Stamp EventLines::StampForEnvironment()
{
    return qEnvironmentVariableIsEmpty("JOURNAL_STREAM") ? Stamp::Time : Stamp::Priority;
}

void EventLines::write(const SessionEvent &event) const
{
    put(event.msecsSinceEpoch, event.severity(), event.text);
}

void EventLines::write(SessionEvent::Severity severity, const QString &text) const
{
    put(QDateTime::currentMSecsSinceEpoch(), severity, text);
}

void EventLines::put(qint64 msecsSinceEpoch, SessionEvent::Severity severity, const QString &text) const
{
    const QString time = m_stamp == Stamp::Time ? m_time.text(msecsSinceEpoch) : QString();
    const QByteArray line = (Line(time, m_stamp, severity, text) + u'\n').toUtf8();
    // One write a line, so lines of several writers never mix.
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // standard error is gone: nothing left to tell
        done += n;
    }
}

QString EventLines::Line(Stamp stamp, qint64 msecsSinceEpoch, SessionEvent::Severity severity, const QString &text)
{
    return Line(stamp == Stamp::Time ? TimeText::Uncached(TimeText::Zone::Utc, msecsSinceEpoch) : QString(), stamp,
                severity, text);
}

QString EventLines::Line(const QString &time, Stamp stamp, SessionEvent::Severity severity, const QString &text)
{
    if (stamp == Stamp::Priority) {
        const char *priority = severity == SessionEvent::Severity::Error     ? "<3>"
                               : severity == SessionEvent::Severity::Warning ? "<4>"
                                                                             : "<6>";
        return QLatin1String(priority) + text;
    }
    return time + u' ' + text;
}
