// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// When the bot's pacing lets each of a batch of lines leave, by the same
// SendQueue the session uses on a virtual clock: milliseconds after the batch
// was queued with a full burst at hand. Tests compare arrival times with it:
// no line may arrive earlier (later is fine; the server adds its own delay).

#include "bot/SendQueue.h"

#include <QByteArrayList>
#include <QList>

// wire: whole lines, LF included. One time per line, in order.
QList<qint64> EarliestDepartures(const PaceModel &model, const QByteArrayList &wire);
