// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ActivityModel.h"

#include "bot/EventLog.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

#include <utility>

using Kind = SessionEvent::Kind;

// Holds the events as list rows and derives from them the counters shown above the list. add
// appends an event, drops the oldest one past the limit and hands the event to count, which
// updates the counters by its kind. Changed counters are announced through countersDue, which
// queues one countersChanged for a whole burst.
ActivityModel::ActivityModel(QObject *parent) : QAbstractListModel(parent) {}

int ActivityModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

QVariant ActivityModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_events.size())
        return {};
    const SessionEvent &event = m_events.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QDateTime::fromMSecsSinceEpoch(event.msecsSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
               + QStringLiteral("  ") + event.text;
    case Qt::ToolTipRole:
        return SessionEvent::KindName(event.kind);
    case Qt::ForegroundRole:
        switch (event.severity()) {
        case SessionEvent::Severity::Error: return QBrush(QColor(0xB0, 0x00, 0x00));
        case SessionEvent::Severity::Warning: return QBrush(QColor(0x80, 0x50, 0x00));
        case SessionEvent::Severity::Info: return {};
        }
        // Reached only by a value outside the enumeration; without a default above, a compiler can
        // warn of a severity that has no case.
        return {};
    case LogLineRole:
        return EventLog::LineOf(event);
    default:
        return {};
    }
}

void ActivityModel::add(const SessionEvent &event)
{
    const int row = int(m_events.size());
    beginInsertRows({}, row, row);
    m_events.append(event);
    endInsertRows();
    // One row in, at most one out: the list reaches 1,001 for a moment and is back at 1,000 when
    // add returns.
    if (m_events.size() > Kept) {
        beginRemoveRows({}, 0, 0);
        m_events.removeFirst();
        endRemoveRows();
    }
    count(event);
}

void ActivityModel::count(const SessionEvent &event)
{
    switch (event.kind) {
    case Kind::Joined:
    case Kind::Rejoined:
        // A further join while online keeps the first time; after a kick the value is 0, so a
        // rejoin starts it anew.
        if (m_onlineSince == 0)
            m_onlineSince = event.msecsSinceEpoch;
        break;
    case Kind::Kicked:
    case Kind::LinkLost:
    case Kind::Closed:
    case Kind::Offline:
    case Kind::EndedForGood:
        m_onlineSince = 0;
        // An end also cancels an announced reconnection: after Reconnecting, Offline, Connecting
        // the count is unchanged.
        m_reconnectDue = false;
        break;
    case Kind::Answered:
        ++m_answered;
        break;
    case Kind::Reconnecting:
        m_reconnectDue = true;
        break;
    case Kind::Connecting:
        // Counted when the attempt starts, not when it is announced: Reconnecting then Connecting
        // adds 1, Connecting alone adds nothing.
        if (m_reconnectDue)
            ++m_reconnections;
        m_reconnectDue = false;
        break;
    default:
        // Other kinds touch no counter, so they skip the signal below.
        return;
    }
    countersDue();
}

void ActivityModel::countersDue()
{
    if (std::exchange(m_countersDue, true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the signal, so that a change made by a receiver queues a new one.
        m_countersDue = false;
        emit countersChanged();
    }, Qt::QueuedConnection);
}

void ActivityModel::setDroppedLines(qint64 dropped)
{
    if (dropped == m_dropped)
        return;
    m_dropped = dropped;
    countersDue();
}

QString ActivityModel::countersText() const
{
    const QString since = m_onlineSince == 0
                              ? QStringLiteral("not online")
                              : QDateTime::fromMSecsSinceEpoch(m_onlineSince).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("Online since: %1    Commands answered: %2    Reconnections: %3    Lines dropped: %4")
        .arg(since)
        .arg(m_answered)
        .arg(m_reconnections)
        .arg(m_dropped);
}
