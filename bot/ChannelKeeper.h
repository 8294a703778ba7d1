// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot in its channels: the profile's channel first, then the further
// channels of the connection's settings, each with its key. All are joined
// in as few JOIN lines as the server takes when the greeting ends and, when
// the connection's settings ask to stay connected, each channel gets a later
// JOIN of its own after a kick or a refused JOIN (471, 473, 474, 475, 477),
// on schedules of its own. When a schedule runs out the keeper says so once
// with gaveUp(); a refused JOIN that is not tried again comes out of refused().
//
// The rejoins after kicks are counted across connections, so a bot kicked
// again and again cannot come back faster by reconnecting; the retries of a
// refused JOIN belong to their connection. The profile's channel is read live
// from the profile, which the window may change while online.
//
// It also knows which of its channels the bot is in (the server confirmed
// the JOIN, no kick or PART since), for the window to show.

#include "bot/LineSink.h"
#include "bot/RetrySchedule.h"
#include "bot/SessionEvent.h"
#include "storage/ConnectionSettings.h"
#include "storage/Profile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

struct IrcMessage;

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
    ~ChannelKeeper() override;

    // The schedules of every channel start afresh on these.
    void setPolicies(const Policies &policies);

    // A new connection; keepTrying: kicks and refused JOINs are followed by
    // later JOINs. more: the channels after the profile's own.
    void begin(bool keepTrying, const QList<ChannelEntry> &more = {});
    // The greeting ended: into all the channels.
    void join();
    // A further channel from now on, joined at once when the link is up; a
    // channel the keeper has already changes nothing. False then.
    bool add(const ChannelEntry &channel);
    // One of the further channels no more: left at once when the bot is in
    // it, and no rejoin or retry follows. False when it was none of them.
    bool remove(QByteArrayView name);
    // KICK (channel, nick, reason); it concerns the bot when the nick kicked
    // is ownNick, and is then told as an event, from any channel.
    void kicked(const IrcMessage &kick, QByteArrayView ownNick);
    // The server confirms the bot's own JOIN of channel: a series of retries
    // has succeeded. Told as an event, a rejoin when the bot was kicked from it.
    void joined(QByteArrayView channel);
    // The bot left channel (its own PART).
    void parted(QByteArrayView channel);
    // A numeric that refused the JOIN (471, 473, 474, 475, 477).
    void joinRefused(const IrcMessage &refusal);
    // No JOIN is due any more (the user leaves); what the schedules counted stays.
    void hold();
    // The connection ended: the retries of a refused JOIN end with it.
    void stop();

    // A later JOIN is scheduled for some channel.
    bool joinDue() const;
    // The profile's channel and the further ones, as joined.
    QByteArrayList channels() const;
    // Whether name is one of them (ASCII case ignored, as kicks are read).
    bool isOwn(QByteArrayView name) const;
    // The channels the server confirmed the bot in, in the order joined.
    QByteArrayList inChannels() const { return m_in; }

signals:
    // A refused JOIN that no retry follows: the line, for the user to read.
    void refused(const QByteArray &line);
    // A schedule ran out; the text says why the bot stays out.
    void gaveUp(const QString &message);
    // inChannels() changed.
    void presenceChanged();
    // Joined, rejoined, kicked.
    void happened(const SessionEvent &event);

private:
    struct Channel;

    // The state of the channel of this name among the current ones; nullptr
    // for any other name.
    Channel *find(QByteArrayView name);
    const QByteArray &keyOf(QByteArrayView name) const;
    void joinAgain(Channel &channel, RetrySchedule &schedule);
    void leave(QByteArrayView name);

    const TProfile &m_profile;
    LineSink &m_link;
    Policies m_policies;
    RetrySchedule::Clock m_clock;
    RetrySchedule::Random m_random;
    QList<ChannelEntry> m_more;
    // Every channel met, kept for its count of rejoins; found by name.
    std::vector<std::unique_ptr<Channel>> m_states;
    QByteArrayList m_in;
    QByteArrayList m_kickedFrom; // channels the bot was kicked from and has not rejoined, lower case
    QByteArrayList m_toldRefused; // channels whose refused JOIN was told on this connection
    bool m_keepTrying = false;
};
