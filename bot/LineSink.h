// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The way out to the server, as the parts of a session see it: they hand it
// whole lines and ask whether the connection is up. The session's link
// (IrcLink) is the one in use; tests give a recording one.

#include <QByteArray>

class LineSink
{
public:
    virtual ~LineSink() = default;

    // One or more whole lines, line ends included, in their turn behind what
    // waits; nothing while the connection is not up.
    virtual void send(const QByteArray &lines) = 0;
    // The same ahead of everything that waits (PONG, QUIT).
    virtual void sendAhead(const QByteArray &lines) = 0;
    // Connected, and on TLS past the handshake: what is sent now goes out.
    virtual bool isUp() const = 0;
    // Lines waiting for their turn.
    virtual qsizetype queuedLines() const = 0;
    // The number the paced queue gave the last line it took in (0 before
    // any), and the number up to which every line has left it: a part whose
    // line is still waiting can tell, and not send it twice.
    virtual qint64 lastQueued() const = 0;
    virtual qint64 leftUpTo() const = 0;
};
