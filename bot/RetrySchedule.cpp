// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/RetrySchedule.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Combines two limits on the next try: a base delay that grows by a factor, and a sliding window
// of recorded start times. nextDelay() reads both but only advances the base, so the window counts
// a try only if the caller reports it through noteTry().
RetrySchedule::RetrySchedule(const Policy &policy, Clock clock, Random random)
    : m_policy(policy), m_clock(std::move(clock)), m_random(std::move(random)), m_nextBaseMs(policy.firstMs)
{
}

void RetrySchedule::noteTry()
{
    const qint64 now = m_clock();
    m_tries.push_back(now);
    // A try exactly windowMs old is already out, matching the strict comparison in nextDelay().
    while (!m_tries.empty() && m_tries.front() <= now - m_policy.windowMs)
        m_tries.pop_front();
}

qint64 RetrySchedule::nextDelay(qint64 floorMs)
{
    if (m_policy.maxRetries > 0 && m_retries >= m_policy.maxRetries)
        return GiveUp;

    const qint64 now = m_clock();
    qint64 at = now + std::max(jittered(m_nextBaseMs), floorMs);

    // Tries still inside the window that would hold the next one.
    const auto inWindow = [this](qint64 when) {
        return qint64(std::count_if(m_tries.begin(), m_tries.end(),
                                    [&](qint64 t) { return t > when - m_policy.windowMs; }));
    };
    if (m_policy.windowTries > 0 && inWindow(at) >= m_policy.windowTries) {
        if (m_policy.giveUpWhenWindowFull)
            return GiveUp;
        // Wait until the oldest try that keeps the window full has left it.
        const auto oldest = m_tries.end() - m_policy.windowTries;
        // With 3 tries per 60 000 ms, tries at 0, 10 000 and 20 000 and a next one due at 30 000,
        // the third from the end is 0, so the next moves to 60 000.
        at = std::max(at, *oldest + m_policy.windowMs);
    }

    ++m_retries;
    m_nextBaseMs = std::min(m_nextBaseMs * m_policy.factor, m_policy.longestMs);
    return at - now;
}

void RetrySchedule::reset()
{
    // The recorded tries stay, so the window still limits what follows a success.
    m_nextBaseMs = m_policy.firstMs;
    m_retries = 0;
}

qint64 RetrySchedule::jittered(qint64 delayMs) const
{
    // The cap applies before the jitter: a base of 300 000 with jitter 0.2 gives about 240 000 to
    // 360 000.
    const double scale = 1.0 + m_policy.jitter * (2.0 * m_random() - 1.0);
    return std::max<qint64>(0, std::llround(double(delayMs) * scale));
}
