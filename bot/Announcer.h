// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Commands the bot says on its own: each plan names a command, one of the
// bot's channels and a number of minutes. When a plan's turn comes, the
// command is said in its channel if anyone has spoken there since the last
// turn; in a silent channel the turn is skipped, so a bot left alone does not
// fill an empty channel with reminders. Turns count from the start of each
// connection (begin), and a plan whose channel the bot is not in waits.
//
// Pure scheduling on an injected clock: what is said, and how, is the
// owner's (say). While a connection has plans, a timer asks every few
// seconds; without any, nothing wakes, and the owner calls check() when the
// plans may have changed. Tests call check() after moving their clock.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

class QTimer;

class Announcer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic
    struct Plan
    {
        QByteArray command;
        QByteArray channel;
        int everyMinutes = 0;
    };
    using Plans = std::function<QList<Plan>()>;
    using Say = std::function<void(const QByteArray &command, const QByteArray &channel)>;
    using Joined = std::function<bool(QByteArrayView channel)>;

    // How often the timer looks at the plans.
    static constexpr int CheckMs = 15'000;

    Announcer(Clock clock, QObject *parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setPlans(Plans plans) { m_plans = std::move(plans); }
    void setSay(Say say) { m_say = std::move(say); }
    // Whether the bot is in the channel now.
    void setJoined(Joined joined) { m_joined = std::move(joined); }

    // A new connection: every turn counts from now.
    void begin();
    // The connection ended: no turn comes until the next begin().
    void end();
    // Someone other than the bot spoke in the channel (a PRIVMSG to it).
    void heard(QByteArrayView channel);
    // Says or skips every turn that is due, and takes the plans as they are
    // now (the timer runs while there are any).
    void check();

private:
    struct Turn
    {
        qint64 due = 0;
        int everyMinutes = 0;
        quint64 heardAtLastTurn = 0;
    };

    Clock m_clock;
    Plans m_plans;
    Say m_say;
    Joined m_joined;
    QTimer *m_timer;
    QHash<QByteArray, Turn> m_turns; // folded command and channel
    QHash<QByteArray, quint64> m_heard; // folded channel -> lines heard there
    bool m_running = false;
};
