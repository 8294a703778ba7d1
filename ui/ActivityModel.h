// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The events of this run for the activity window: the newest last, the last
// 1,000 kept, collected from the start of the program whether or not the
// window was ever shown; and the counters the window shows above them.

#include "bot/SessionEvent.h"

#include <QAbstractListModel>
#include <QList>

class ActivityModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int Kept = 1'000;
    // The line as the log file has it (for Copy).
    static constexpr int LogLineRole = Qt::UserRole + 1;

    explicit ActivityModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void add(const SessionEvent &event);
    const SessionEvent &event(int row) const { return m_events.at(row); }

    // Since when the bot is in its channel; 0 while it is not.
    qint64 onlineSince() const { return m_onlineSince; }
    // Commands answered since the program started.
    qint64 answered() const { return m_answered; }
    // Connections the bot started on its own after one ended.
    qint64 reconnections() const { return m_reconnections; }
    qint64 droppedLines() const { return m_dropped; }
    void setDroppedLines(qint64 dropped);

    // What the window shows as one line of counters.
    QString countersText() const;

signals:
    // Once at the end of the event loop's turn in which they changed, so a
    // burst of events redraws the counters once.
    void countersChanged();

private:
    void count(const SessionEvent &event);
    void countersDue();

    QList<SessionEvent> m_events;
    qint64 m_onlineSince = 0;
    qint64 m_answered = 0;
    qint64 m_reconnections = 0;
    qint64 m_dropped = 0;
    bool m_reconnectDue = false; // the next Connecting is the bot's own
    bool m_countersDue = false; // countersChanged is on its way
};
