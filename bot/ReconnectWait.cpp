// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ReconnectWait.h"

#include <utility>

// Times the pause before the next connection attempt with two timers: one fires once when the
// attempt is due, the other ticks for the countdown. The schedule supplies each delay and keeps
// growing it until a restart, a new policy or a long enough registered connection resets it.
ReconnectWait::ReconnectWait(const Policy &policy, RetrySchedule::Clock clock, RetrySchedule::Random random,
                             QObject *parent)
    : QObject(parent),
      m_policy(policy),
      m_clock(std::move(clock)),
      m_random(std::move(random)),
      m_schedule(policy.delays, m_clock, m_random)
{
    m_dueTimer.setSingleShot(true);
    m_tickTimer.setInterval(policy.tickMs);
    connect(&m_dueTimer, &QTimer::timeout, this, [this] {
        // Before the signal, so that a slot sees no wait under way and may call start() again.
        cancel();
        emit due();
    });
    connect(&m_tickTimer, &QTimer::timeout, this, &ReconnectWait::tick);
}

void ReconnectWait::setPolicy(const Policy &policy)
{
    m_policy = policy;
    m_schedule = RetrySchedule(policy.delays, m_clock, m_random);
    m_tickTimer.setInterval(policy.tickMs);
}

void ReconnectWait::restart()
{
    cancel();
    m_throttled = false;
    m_schedule.reset();
}

void ReconnectWait::connectionEnded()
{
    // Without a registration since the last end the deadline is still Forever, and the delays go
    // on growing.
    if (!m_stableAt.isForever() && m_stableAt.hasExpired())
        m_schedule.reset();
    m_stableAt = QDeadlineTimer(QDeadlineTimer::Forever);
}

qint64 ReconnectWait::start()
{
    // The exchange spends the throttle mark: it raises this one delay and not the next.
    const qint64 delay = m_schedule.nextDelay(std::exchange(m_throttled, false) ? m_policy.throttledMs : 0);
    if (delay == RetrySchedule::GiveUp)
        return delay;
    m_waiting = true;
    m_dueAt = QDeadlineTimer(delay);
    // A QTimer holds an int of milliseconds.
    m_dueTimer.start(int(qMin<qint64>(delay, 24 * 3600 * 1000)));
    m_tickTimer.start();
    return delay;
}

void ReconnectWait::cancel()
{
    m_waiting = false;
    m_dueTimer.stop();
    m_tickTimer.stop();
}
