// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wait before the session connects again on its own: the growing delays
// of a RetrySchedule, at least a minute after a server said it throttles the
// bot, the countdown the window shows, and the fresh start after a connection
// that stayed registered long enough to count as a success. The session
// decides whether another attempt may follow; this says when.
//
// Nothing here wakes the program while it is connected: a stable connection
// is judged by a deadline read when the connection ends.

#include "bot/RetrySchedule.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

class ReconnectWait : public QObject
{
    Q_OBJECT
public:
    struct Policy
    {
        RetrySchedule::Policy delays;
        // Registered this long, the next wait starts from the first delay again.
        int stableMs = 60'000;
        // The least delay after a server said it throttles the bot.
        qint64 throttledMs = 60'000;
        // How often the countdown moves.
        int tickMs = 1'000;
    };

    ReconnectWait(const Policy &policy, RetrySchedule::Clock clock, RetrySchedule::Random random,
                  QObject *parent = nullptr);

    // The delays start afresh; a wait under way keeps its time.
    void setPolicy(const Policy &policy);
    // The user's own Online: a fresh start, whatever came before.
    void restart();
    // An attempt starts now (the user's counts too).
    void attemptStarted() { m_schedule.noteTry(); }
    // The server said the bot came back too fast: the next delay is at least throttledMs.
    void throttled() { m_throttled = true; }
    // 001: from now on the connection may grow stable.
    void registered() { m_stableAt = QDeadlineTimer(m_policy.stableMs); }
    // The connection ended; had it been registered long enough, the delays start afresh.
    void connectionEnded();

    // Starts the wait for the next attempt: its delay, or RetrySchedule::GiveUp
    // when the schedule has run out (nothing then waits).
    qint64 start();
    void cancel();
    bool isWaiting() const { return m_waiting; }
    // Until the next attempt while waiting; -1 otherwise.
    qint64 remainingMs() const { return m_waiting ? m_dueAt.remainingTime() : -1; }

signals:
    // The countdown moved (every tickMs while waiting).
    void tick();
    // Time for the next attempt; the wait is over.
    void due();

private:
    Policy m_policy;
    RetrySchedule::Clock m_clock;
    RetrySchedule::Random m_random;
    RetrySchedule m_schedule;
    QTimer m_dueTimer;
    QTimer m_tickTimer;
    QDeadlineTimer m_dueAt;
    QDeadlineTimer m_stableAt{QDeadlineTimer::Forever};
    bool m_waiting = false;
    bool m_throttled = false;
};
