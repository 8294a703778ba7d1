// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/SessionState.h"

// Picks the status panel's line for a session state. Quitting is tested first and outranks the
// state; Offline and Ended share the final return.
QString StatusText(SessionState state, bool automatic, bool quitting, qint64 reconnectInMs)
{
    const QString offline = QStringLiteral("Status: Offline");
    if (quitting)
        return offline;
    switch (state) {
    case SessionState::Online:
        return QStringLiteral("Status: Online");
    case SessionState::Connecting:
    case SessionState::Registering:
        return automatic ? QStringLiteral("Status: Connecting") : offline;
    case SessionState::Reconnecting:
        // Rounds up: 1 ms reads 1 s, 1001 ms reads 2 s; a negative wait reads 0 s.
        return QStringLiteral("Status: Reconnecting in %1 s").arg((qMax<qint64>(reconnectInMs, 0) + 999) / 1000);
    case SessionState::Offline:
    case SessionState::Ended:
        break;
    }
    return offline;
}
