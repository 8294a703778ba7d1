// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// When to try something again after it failed: a server connection, a JOIN,
// a rejoin after a kick. Delays grow from the first to the longest, each with
// random jitter so that many bots dropped together do not return together,
// and no more than a given number of tries fall in any window of time, so a
// server that fails at once is not hammered (servers throttle or ban clients
// that reconnect too fast).
//
// Pure arithmetic on an injected clock and random source: tests give both.

#include <QtGlobal>

#include <deque>
#include <functional>

class RetrySchedule
{
public:
    struct Policy
    {
        qint64 firstMs = 10'000;
        qint64 longestMs = 300'000;
        int factor = 2;          // growth from one delay to the next (1: always the first)
        double jitter = 0.2;     // each delay is scaled by a random factor in [1 - jitter, 1 + jitter]
        int windowTries = 3;     // at most this many tries ...
        qint64 windowMs = 60'000; // ... in any window this long
        bool giveUpWhenWindowFull = false; // a full window ends the retries instead of waiting for it
        int maxRetries = 0;      // retries before giving up; 0: never give up
    };
    using Clock = std::function<qint64()>; // milliseconds, monotonic
    using Random = std::function<double()>; // uniform in [0, 1)

    static constexpr qint64 GiveUp = -1;

    RetrySchedule(const Policy &policy, Clock clock, Random random);

    // Records a try starting now (the first, made by the user, counts too).
    void noteTry();
    // The delay from now until the next try, at least floorMs (a server that
    // said it throttles us); GiveUp when the policy has run out. The try
    // itself is recorded by noteTry() when it starts.
    qint64 nextDelay(qint64 floorMs = 0);
    // After a success that lasted: the next failure starts from the first delay again.
    void reset();

    // Retries handed out since the last reset.
    int retries() const { return m_retries; }

private:
    qint64 jittered(qint64 delayMs) const;

    Policy m_policy;
    Clock m_clock;
    Random m_random;
    std::deque<qint64> m_tries; // start times within the window, oldest first
    qint64 m_nextBaseMs;
    int m_retries = 0;
};
