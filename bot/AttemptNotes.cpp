// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AttemptNotes.h"

#include <utility>

void AttemptNotes::note(SessionEvent::Kind kind, const QString &text)
{
    emit happened(SessionEvent::Now(kind, text));
}

void AttemptNotes::refusal(QByteArrayView key, const QString &text)
{
    const QByteArray kind = key.toByteArray();
    // The list of keys is emptied only by begin(), so a refusal dropped here is told again on the
    // next attempt.
    if (m_state.reported.contains(kind))
        return;
    m_state.reported += kind;
    note(SessionEvent::Kind::Refused, VisibleText(text.toLatin1(), 400));
    error(text);
}

void AttemptNotes::endsForGood(const QString &why)
{
    // The exchange marks the end as told and hands back the old mark, so a second reason is
    // dropped.
    if (!std::exchange(m_state.ended, true))
        note(SessionEvent::Kind::EndedForGood, QStringLiteral("Not reconnecting: %1").arg(why));
}

void AttemptNotes::closed(const QString &why, bool wasUp, bool asked)
{
    // closedTold() sets this same flag, which is how it silences a later call.
    if (std::exchange(m_state.closed, true))
        return;
    const QString text = (wasUp ? QStringLiteral("Connection closed: %1") : QStringLiteral("Could not connect: %1")).arg(why);
    emit happened(SessionEvent::Now(SessionEvent::Kind::Closed, text, asked));
}

void AttemptNotes::error(const QString &message)
{
    // The message is captured by copy, since the call runs later from the event loop; Qt drops it
    // if this object is destroyed first.
    QMetaObject::invokeMethod(this, [this, message] { emit errorOccurred(message); }, Qt::QueuedConnection);
}
