// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/LinkWatch.h"

// A single one-shot timer serves in turn as registration deadline, idle timer and reply deadline,
// and m_phase says which of them is running. So a phase changes together with a restart or stop of
// the timer, or when the timer has just run out. After a loss the watch stays quiet until start()
// is called again, because registered() and lineReceived() leave Stopped alone.
LinkWatch::LinkWatch(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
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
    m_phase = Phase::Idle;
    m_timer.start(m_intervals.idleMs);
}

void LinkWatch::lineReceived()
{
    // Before registration the deadline stands: a server that talks but never
    // lets the bot in is as useless as a silent one.
    if (m_phase == Phase::Idle || m_phase == Phase::AwaitingReply) {
        m_phase = Phase::Idle;
        m_timer.start(m_intervals.idleMs);
    }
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
    case Phase::Idle:
        m_phase = Phase::AwaitingReply;
        // Phase and timer are set before the signal, so a directly connected slot that calls
        // stop() has the last word.
        m_timer.start(m_intervals.replyMs);
        emit pingDue();
        return;
    case Phase::AwaitingReply:
        m_phase = Phase::Stopped;
        // The text names the whole silence: with the defaults, 90 000 + 60 000 ms reads as 150 s.
        emit lost(QStringLiteral("No answer from the server for %1 s: the connection is lost")
                      .arg((m_intervals.idleMs + m_intervals.replyMs) / 1000.0));
        return;
    }
}
