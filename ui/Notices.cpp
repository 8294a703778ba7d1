// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Notices.h"

using Kind = SessionEvent::Kind;

std::optional<Notice> Notices::take(const SessionEvent &event)
{
    switch (event.kind) {
    case Kind::EndedForGood:
        m_attemptDue = false;
        return Notice{QStringLiteral("Tervalon has stopped"), event.text};
    case Kind::LoginFailed:
        return Notice{QStringLiteral("Tervalon: login failed"), event.text};
    case Kind::Registered:
    case Kind::Offline:
        m_failedAttempts = 0;
        m_attemptDue = false;
        m_seriesTold = false;
        return std::nullopt;
    case Kind::Connecting:
        if (std::exchange(m_attemptDue, false))
            ++m_failedAttempts; // until Registered says otherwise
        return std::nullopt;
    case Kind::Closed:
    case Kind::LinkLost:
        m_lastWhy = event.text;
        return std::nullopt;
    case Kind::Reconnecting:
        m_attemptDue = true;
        if (m_failedAttempts < FailedReconnections || std::exchange(m_seriesTold, true))
            return std::nullopt;
        return Notice{QStringLiteral("Tervalon cannot reconnect"),
                      QStringLiteral("Reconnecting has failed %1 times in a row. %2. %3")
                          .arg(m_failedAttempts)
                          .arg(m_lastWhy, event.text)};
    default:
        return std::nullopt;
    }
}
