// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Announcer.h"

#include <QTimer>

namespace {
// Channel names compare without regard to ASCII case here; the plans name the
// channels as the profile spells them.
QByteArray Folded(QByteArrayView text)
{
    return text.toByteArray().toLower();
}
} // namespace

Announcer::Announcer(Clock clock, QObject *parent) : QObject(parent), m_clock(std::move(clock)), m_timer(new QTimer(this))
{
    m_timer->setInterval(CheckMs);
    connect(m_timer, &QTimer::timeout, this, &Announcer::check);
}

void Announcer::begin()
{
    m_turns.clear();
    m_heard.clear();
    m_running = true;
    check();
}

void Announcer::end()
{
    m_running = false;
    m_timer->stop();
}

void Announcer::heard(QByteArrayView channel)
{
    if (m_running && !m_turns.isEmpty())
        ++m_heard[Folded(channel)];
}

void Announcer::check()
{
    if (!m_running || !m_plans)
        return;
    const qint64 now = m_clock();
    const QList<Plan> plans = m_plans();
    QHash<QByteArray, Turn> kept;
    for (const Plan &plan : plans) {
        if (plan.everyMinutes <= 0 || plan.channel.isEmpty())
            continue;
        const QByteArray channel = Folded(plan.channel);
        const QByteArray key = Folded(plan.command) + ' ' + channel;
        const qint64 every = qint64(plan.everyMinutes) * 60'000;
        Turn turn = m_turns.value(key);
        // A plan new to this connection, or one whose interval changed, starts now.
        if (turn.everyMinutes != plan.everyMinutes)
            turn = Turn{now + every, plan.everyMinutes, m_heard.value(channel)};
        if (now >= turn.due && (!m_joined || m_joined(plan.channel))) {
            const quint64 heard = m_heard.value(channel);
            if (heard != turn.heardAtLastTurn && m_say)
                m_say(plan.command, plan.channel);
            turn.heardAtLastTurn = heard;
            turn.due = now + every;
        }
        kept.insert(key, turn);
    }
    m_turns = std::move(kept);
    // A bot without announcements wakes for nothing of its own.
    if (m_turns.isEmpty())
        m_timer->stop();
    else if (!m_timer->isActive())
        m_timer->start();
}
