// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AnswersAfterReplies.h"

#include <QScopeGuard>

void AnswersAfterReplies::event(const SessionEvent &event, bool reading)
{
    // While the answers go out, what a consumer makes happen comes behind them.
    if (m_releasing || (reading && event.kind == SessionEvent::Kind::Answered)) {
        m_waiting.append(event);
        return;
    }
    release();
    m_tell(event);
}

void AnswersAfterReplies::release()
{
    if (m_releasing || m_waiting.isEmpty())
        return;
    m_releasing = true;
    // Emptied, not freed: the next read's answers take the same room.
    const auto done = qScopeGuard([this] {
        m_waiting.clear();
        m_releasing = false;
    });
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        const SessionEvent event = m_waiting.at(i); // a copy: telling may append
        m_tell(event);
    }
}
