// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Answered events of one read from the server wait until the link has
// written that read's replies, then are told in their order: what the
// programs do with an event (the log file, standard error, the activity
// window) comes after the reply has left instead of before it, and a burst
// of commands gets all its replies before the first of its lines is logged.
// Only the answers wait, and only during a read: any other event, and any
// other signal of the session, lets them go first, so every consumer still
// gets everything in the order it happened; an event keeps the time it was
// made at.

#include "bot/SessionEvent.h"

#include <QList>

#include <functional>

class AnswersAfterReplies
{
public:
    using Tell = std::function<void(const SessionEvent &event)>;

    explicit AnswersAfterReplies(Tell tell) : m_tell(std::move(tell)) {}

    // An event of the session: an answer during a read waits; anything else
    // is told at once, after the answers that wait (while they are being
    // told, behind them).
    void event(const SessionEvent &event, bool reading);
    // Tells the answers that wait: once the read's replies are written, and
    // before the session says anything else.
    void release();

    qsizetype waiting() const { return m_waiting.size(); }

private:
    Tell m_tell;
    QList<SessionEvent> m_waiting;
    bool m_releasing = false;
};
