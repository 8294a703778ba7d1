// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/LinkWatch.h"

LinkWatch::LinkWatch(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    // Precise: the PING comes after idleMs of silence, never a little before.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, &LinkWatch::fire);
}

void LinkWatch::start()
{
    m_phase = Phase::Registering;
    m_timer.start(m_intervals.registerMs);
}

void LinkWatch::registered()
{
    if (m_phase == Phase::Stopped)
        return;
    armIdle(m_clock.elapsed());
}

void LinkWatch::lineReceived()
{
    // Before registration the deadline stands: a server that talks but never
    // lets the bot in is as useless as a silent one.
    if (m_phase == Phase::AwaitingReply) {
        armIdle(m_clock.elapsed());
    } else if (m_phase == Phase::Idle) {
        m_lastLineMs = m_clock.elapsed();
        if (m_lastLineMs - m_armedFromMs >= m_intervals.idleMs / 30)
            armIdle(m_lastLineMs);
    }
}

void LinkWatch::armIdle(qint64 atMs)
{
    m_phase = Phase::Idle;
    m_lastLineMs = atMs;
    m_armedFromMs = atMs;
    m_timer.start(m_intervals.idleMs);
}

void LinkWatch::stop()
{
    m_phase = Phase::Stopped;
    m_timer.stop();
}

void LinkWatch::fire()
{
    switch (m_phase) {
    case Phase::Stopped:
        return;
    case Phase::Registering:
        m_phase = Phase::Stopped;
        emit lost(QStringLiteral("The server did not complete the registration within %1 s")
                      .arg(m_intervals.registerMs / 1000.0));
        return;
    case Phase::Idle: {
        // Lines came after the one the timer ran from: the silence is shorter.
        const qint64 left = m_lastLineMs + m_intervals.idleMs - m_clock.elapsed();
        if (left > 0) {
            m_armedFromMs = m_lastLineMs;
            m_timer.start(int(left));
            return;
        }
        m_phase = Phase::AwaitingReply;
        m_timer.start(m_intervals.replyMs);
        emit pingDue();
        return;
    }
    case Phase::AwaitingReply:
        m_phase = Phase::Stopped;
        emit lost(QStringLiteral("No answer from the server for %1 s: the connection is lost")
                      .arg((m_intervals.idleMs + m_intervals.replyMs) / 1000.0));
        return;
    }
}
