// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A way out to the server that only records: the parts of a session (the nick,
// the channel) are tested against it without a socket. Like the real link it
// sends nothing while it is down; a test sets how many lines seem to wait.

#include "bot/LineSink.h"

#include <QByteArray>

#include <utility>

class RecordingLink : public LineSink
{
public:
    void send(const QByteArray &lines) override
    {
        if (!up)
            return;
        sent += lines;
        numbered += lines.count('\n');
    }
    void sendAhead(const QByteArray &lines) override
    {
        if (up)
            ahead += lines;
    }
    bool isUp() const override { return up; }
    qsizetype queuedLines() const override { return queued; }
    // As if the last `queued` lines sent still waited.
    qint64 lastQueued() const override { return numbered; }
    qint64 leftUpTo() const override { return qMax<qint64>(0, numbered - queued); }

    // What was sent in turn since the last take.
    QByteArray take() { return std::exchange(sent, QByteArray()); }

    bool up = true;
    qsizetype queued = 0;
    qint64 numbered = 0; // lines sent in turn
    QByteArray sent; // in turn, in order
    QByteArray ahead; // ahead of the queue, in order
};
