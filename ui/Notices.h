// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which events are worth a desktop notification while no one looks at the
// window: the bot ended for good, a login failed, or reconnecting has failed
// five times in a row (told once for the series, not at every further try).

#include "bot/SessionEvent.h"

#include <QString>
#include <optional>

struct Notice
{
    QString title;
    QString text;
    friend bool operator==(const Notice &, const Notice &) = default;
};

class Notices
{
public:
    static constexpr int FailedReconnections = 5;

    // The notice the event calls for, if any.
    std::optional<Notice> take(const SessionEvent &event);

private:
    int m_failedAttempts = 0; // attempts the bot made on its own since it was last registered
    bool m_attemptDue = false; // the next Connecting is one of them
    bool m_seriesTold = false;
    QString m_lastWhy;
};
