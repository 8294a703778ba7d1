// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The time of a log line, ISO 8601 with milliseconds: local time with its
// offset ("2027-01-02T09:30:00.123+01:00", the log file) or UTC
// ("2027-01-02T08:30:00.123Z", standard error). Local time asks the C
// library's time zone rules on every conversion, which costs more than the
// rest of a line; an offset changes only on a whole second, so the text of
// the last second is kept and only its milliseconds are written anew.

#include <QString>
#include <QtGlobal>

#include <limits>

class TimeText
{
public:
    enum class Zone { Local, Utc };

    explicit TimeText(Zone zone) : m_zone(zone) {}

    QString text(qint64 msecsSinceEpoch);
    // The same without the kept second: what text() must give.
    static QString Uncached(Zone zone, qint64 msecsSinceEpoch);

private:
    Zone m_zone;
    qint64 m_second = std::numeric_limits<qint64>::min();
    QString m_head; // up to the dot before the milliseconds
    QString m_tail; // the offset after them
};
