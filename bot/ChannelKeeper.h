// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot in the profile's channel: the JOIN when the server's greeting ends,
// and, when the connection's settings ask to stay connected, a later JOIN
// after a kick or a refused JOIN (471, 473, 474, 475, 477), each on a
// schedule of its own. When a schedule runs out the keeper says so once with
// gaveUp(); a refused JOIN that is not tried again comes out of refused().
//
// The rejoins after kicks are counted across connections, so a bot kicked
// again and again cannot come back faster by reconnecting; the retries of a
// refused JOIN belong to their connection. The channel is read live from the
// profile, which the window may change while online.

#include "bot/LineSink.h"
#include "bot/RetrySchedule.h"
#include "storage/Profile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class ChannelKeeper : public QObject
{
    Q_OBJECT
public:
    struct Policies
    {
        RetrySchedule::Policy rejoin; // after a kick
        RetrySchedule::Policy joinRetry; // after a refused JOIN
    };

    ChannelKeeper(const TProfile &profile, LineSink &link, const Policies &policies, RetrySchedule::Clock clock,
                  RetrySchedule::Random random, QObject *parent = nullptr);

    // Both schedules start afresh on these.
    void setPolicies(const Policies &policies);

    // A new connection; keepTrying: kicks and refused JOINs are followed by later JOINs.
    void begin(bool keepTrying) { m_keepTrying = keepTrying; }
    // The greeting ended: into the channel.
    void join();
    // KICK with these parameters (channel, nick, reason), by kicker; it
    // concerns the bot when the nick kicked is ownNick.
    void kicked(const QList<QByteArrayView> &params, QByteArrayView kicker, QByteArrayView ownNick);
    // The server confirms the bot's own JOIN: a series of retries has succeeded.
    void joined();
    // A numeric that refused the JOIN (471, 473, 474, 475, 477).
    void joinRefused(const QByteArray &line);
    // No JOIN is due any more (the user leaves); what the schedules counted stays.
    void hold() { m_timer.stop(); }
    // The connection ended: the retries of a refused JOIN end with it.
    void stop();

    // A later JOIN is scheduled.
    bool joinDue() const { return m_timer.isActive(); }

signals:
    // A refused JOIN that no retry follows: the line, for the user to read.
    void refused(const QByteArray &line);
    // A schedule ran out; the text says why the bot stays out.
    void gaveUp(const QString &message);

private:
    void joinAgain();

    const TProfile &m_profile;
    LineSink &m_link;
    Policies m_policies;
    RetrySchedule::Clock m_clock;
    RetrySchedule::Random m_random;
    RetrySchedule m_rejoin;
    RetrySchedule m_joinRetry;
    QTimer m_timer; // the next JOIN after a kick or a refusal
    bool m_keepTrying = false;
    bool m_failing = false; // a refused JOIN is being retried
};
