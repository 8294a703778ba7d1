// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ChannelKeeper.h"

#include "bot/IRC.h"
#include "bot/ServerLine.h"

#include <utility>

namespace {
QString Seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0);
}

// A QTimer holds an int of milliseconds.
int TimerMs(qint64 ms)
{
    // Caps the delay at 24 hours, 86,400,000 ms, which fits an int; a longer delay would fire
    // after one day.
    return int(qMin<qint64>(ms, 24 * 3600 * 1000));
}
} // namespace

// The schedules are built from m_clock and m_random, as the parameters have already been moved
// from; this relies on those members being declared ahead of the schedules. The profile and the
// link are held by reference and must outlive the keeper.
ChannelKeeper::ChannelKeeper(const TProfile &profile, LineSink &link, const Policies &policies,
                             RetrySchedule::Clock clock, RetrySchedule::Random random, QObject *parent)
    : QObject(parent),
      m_profile(profile),
      m_link(link),
      m_policies(policies),
      m_clock(std::move(clock)),
      m_random(std::move(random)),
      m_rejoin(policies.rejoin, m_clock, m_random),
      m_joinRetry(policies.joinRetry, m_clock, m_random)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ChannelKeeper::joinAgain);
}

void ChannelKeeper::setPolicies(const Policies &policies)
{
    // m_timer is left alone, so a JOIN already due still goes out at its old time.
    m_policies = policies;
    m_rejoin = RetrySchedule(policies.rejoin, m_clock, m_random);
    m_joinRetry = RetrySchedule(policies.joinRetry, m_clock, m_random);
}

void ChannelKeeper::join()
{
    m_link.send(IRC::MakeJoin(m_profile.Channel));
}

void ChannelKeeper::kicked(const QList<QByteArrayView> &params, QByteArrayView kicker, QByteArrayView ownNick)
{
    // The size check comes first because params[0] and params[1] are read after it.
    if (params.size() < 2 || !ServerLine::SameNick(params[1], ownNick)
        || params[0].compare(m_profile.Channel, Qt::CaseInsensitive) != 0 || !m_keepTrying)
        return;
    const qint64 delay = m_rejoin.nextDelay();
    if (delay == RetrySchedule::GiveUp) {
        const RetrySchedule::Policy &policy = m_policies.rejoin;
        emit gaveUp(QStringLiteral("Kicked from %1 by %2 (%3); not rejoining after %4 rejoins within %5 s")
                        .arg(QString::fromLatin1(params[0].toByteArray()), QString::fromLatin1(kicker.toByteArray()),
                             QString::fromLatin1(params.size() > 2 ? params[2].toByteArray() : QByteArray()))
                        .arg(policy.windowTries)
                        .arg(Seconds(policy.windowMs)));
        return;
    }
    m_timer.start(int(delay));
}

void ChannelKeeper::joined()
{
    // m_rejoin is not reset here: getting back in does not wipe out the count of rejoins after
    // kicks.
    m_failing = false;
    m_joinRetry.reset();
}

// A refused JOIN is tried again later; only when the retries run out is the
// refusal shown, once for the whole series.
void ChannelKeeper::joinRefused(const QByteArray &line)
{
    if (!m_keepTrying) {
        emit refused(line);
        return;
    }
    // Tells joinAgain() to note the coming try on m_joinRetry instead of m_rejoin.
    m_failing = true;
    const qint64 delay = m_joinRetry.nextDelay();
    if (delay == RetrySchedule::GiveUp) {
        m_failing = false;
        m_joinRetry.reset();
        // The first JOIN counts as a try too: with maxRetries 3 the text says 4.
        emit gaveUp(ServerLine::RefusalText(line)
                    + QStringLiteral(" (gave up after %1 tries to join)").arg(m_policies.joinRetry.maxRetries + 1));
        return;
    }
    m_timer.start(TimerMs(delay));
}

void ChannelKeeper::stop()
{
    m_timer.stop();
    m_joinRetry.reset();
    m_failing = false;
}

void ChannelKeeper::joinAgain()
{
    // With the link down the try is neither sent nor noted, and the timer is not started again.
    if (!m_link.isUp())
        return;
    if (m_failing)
        m_joinRetry.noteTry();
    else
        m_rejoin.noteTry();
    m_link.send(IRC::MakeJoin(m_profile.Channel));
}
