// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PaceSchedule.h"

// Replays the batch through a SendQueue whose clock is a local variable, moving that clock by the
// wait the queue itself asks for, so no real time passes.
QList<qint64> EarliestDepartures(const PaceModel &model, const QByteArrayList &wire)
{
    qint64 now = 0;
    SendQueue queue([&now] { return now; });
    queue.setModel(model);
    for (const QByteArray &line : wire)
        queue.push(line);
    QList<qint64> earliest;
    // Bounded: every step lets at least one line go.
    for (qsizetype step = 0; step <= wire.size() && earliest.size() < wire.size(); ++step) {
        // One take() may let several lines go; they share the same time.
        for (qsizetype n = queue.take().count('\n'); n > 0; --n)
            earliest += now;
        // A negative answer must not turn the clock back.
        now += qMax<qint64>(queue.nextInMs(), 0);
    }
    return earliest;
}
