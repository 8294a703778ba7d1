// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What one attempt tells the user, each thing once: every kind of refusal
// (a server that repeats itself must not stack message boxes), the end of
// the connection, and the first reason it ends for good. Events come out of
// happened(); errors for the window out of errorOccurred(), queued, so the
// window has taken in any disconnect before the error is shown.

#include "bot/SessionEvent.h"

#include <QByteArrayList>
#include <QObject>

class AttemptNotes : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A new attempt: nothing is told yet.
    void begin() { m_state = State{}; }
    void note(SessionEvent::Kind kind, const QString &text);
    // A refusal of this key, once per attempt: an event and an error.
    void refusal(QByteArrayView key, const QString &text);
    // The first reason the series ends for good.
    void endsForGood(const QString &why);
    // The connection's end (or a failed attempt), once; asked: the user's own.
    void closed(const QString &why, bool wasUp, bool asked);
    // Its end needs no event of its own (a lost link told already).
    void closedTold() { m_state.closed = true; }
    // An error for the window, after what is under way now.
    void error(const QString &message);

signals:
    void happened(const SessionEvent &event);
    void errorOccurred(const QString &message);

private:
    struct State
    {
        QByteArrayList reported; // the refusals shown
        bool closed = false;
        bool ended = false;
    };
    State m_state;
};
