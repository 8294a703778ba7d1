// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/TimeText.h"

#include <QDateTime>

namespace {
// "yyyy-MM-ddTHH:mm:ss." is 20 characters; the three digits of the milliseconds follow.
constexpr qsizetype HeadSize = 20;
constexpr qsizetype MsecsSize = 3;
} // namespace

QString TimeText::Uncached(Zone zone, qint64 msecsSinceEpoch)
{
    if (zone == Zone::Utc)
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
    QDateTime local = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
    local = local.toOffsetFromUtc(local.offsetFromUtc()); // so the text carries the offset
    return local.toString(Qt::ISODateWithMs);
}

QString TimeText::text(qint64 msecsSinceEpoch)
{
    // Whole seconds below, also before 1970.
    const qint64 second = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : (msecsSinceEpoch - 999) / 1000;
    const int msecs = int(msecsSinceEpoch - second * 1000);
    if (second != m_second) {
        const QString whole = Uncached(m_zone, msecsSinceEpoch);
        // A year of other than four digits is written as it comes, uncached.
        if (whole.size() < HeadSize + MsecsSize || whole.at(HeadSize - 1) != u'.') {
            m_second = std::numeric_limits<qint64>::min();
            return whole;
        }
        m_second = second;
        m_head = whole.first(HeadSize);
        m_tail = whole.sliced(HeadSize + MsecsSize);
    }
    QString result;
    result.reserve(m_head.size() + MsecsSize + m_tail.size());
    result += m_head;
    result += QLatin1Char(char('0' + msecs / 100));
    result += QLatin1Char(char('0' + msecs / 10 % 10));
    result += QLatin1Char(char('0' + msecs % 10));
    result += m_tail;
    return result;
}
