// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bot's outgoing lines, paced so that a server's flood limit never
// punishes it. The model is the one of the strictest common server, ircu: every
// line adds its cost to a virtual clock, and lines leave only while that clock
// is less than an allowance ahead of now. A burst of a few short lines goes at
// once, the rest follow one by one as the clock allows; long lines cost more.
// The queue is bounded: a line past the bound is dropped and counted, so a
// flood of commands cannot make memory grow or the bot answer minutes late.
//
// Time comes from an injectable clock (milliseconds), so the schedule is
// tested exactly without waiting; the caller runs a timer on nextInMs().
//
// Lines are numbered as they are queued, over the queue's life, so that a
// caller can tell when a line of its own has left (the account login's
// deadline runs from then) and take back the ones that still wait.

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <functional>

struct PaceModel
{
    // What every line costs, plus perChunkMs for each started chunkBytes of it
    // (line end included): rounded up, so never less than ircu charges.
    qint64 baseMs = 2'000;
    qint64 chunkBytes = 120;
    qint64 perChunkMs = 1'000;
    // Lines leave while the virtual clock is less than this ahead of now.
    qint64 allowanceMs = 10'000;

    qint64 costOf(qsizetype bytes) const;

    // The model for a server, by the version text of its 004 line: the default
    // (ircu's) unless the server is known to allow more.
    static PaceModel ForServer(QByteArrayView version);

    friend bool operator==(const PaceModel &, const PaceModel &) = default;
};

// A server measured to allow a faster pace than the default model: its 004
// version text starts with versionPrefix.
struct FasterServer
{
    const char *versionPrefix;
    PaceModel model;
};
// Empty until a server's limit has been measured to allow more than the default.
extern const QList<FasterServer> FasterServers;

class SendQueue
{
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back
    static constexpr qsizetype MaxLines = 64;

    // The clock defaults to the system's monotonic one.
    explicit SendQueue(Clock clock = {});

    // The server's own model, once its 004 names it. What the burst so far
    // cost is counted again under it: NICK and USER, charged at the strict
    // default before the server was known, must not hold back the JOIN that
    // the server's own pace lets go at once.
    void setModel(const PaceModel &model);
    PaceModel model() const { return m_model; }

    // Queues a whole line (its CR LF included) under the next number. False
    // when the queue is full: the line is dropped, counted and not numbered.
    bool push(const QByteArray &line);
    // The lines that may leave now, in order, as one text (empty when none may).
    QByteArray take();
    // A line sent around the queue (PONG, QUIT): the server charges it all the same.
    void charge(qsizetype bytes);
    // Milliseconds until take() gives the next line; -1 when nothing waits.
    qint64 nextInMs() const;

    // Forgets the queued lines and the clock (the connection ended).
    void clear();

    // The number of the last line queued; 0 before the first.
    qint64 lastNumber() const { return m_numbered; }
    // Every line numbered up to this has left the queue: taken, taken back or
    // cleared. The lines after it still wait.
    qint64 leftUpTo() const { return m_lines.isEmpty() ? m_numbered : m_lines.first().number - 1; }
    // Takes back the lines numbered first to last that still wait; the others
    // keep their turn and their numbers.
    void withdraw(qint64 first, qint64 last);

    qsizetype size() const { return m_lines.size(); }
    // Lines refused because the queue was full, over the queue's life.
    qint64 dropped() const { return m_dropped; }

private:
    qint64 now() const { return m_clock(); }

    struct Queued
    {
        QByteArray line;
        qint64 number;
    };
    // A line the server counts, and when it went.
    struct Charge
    {
        qint64 at;
        qsizetype bytes;
    };
    void charged(qint64 at, qsizetype bytes);

    Clock m_clock;
    PaceModel m_model;
    QList<Queued> m_lines; // oldest first
    qint64 m_numbered = 0; // the number of the last line queued
    qint64 m_virtual = 0; // the server's idea of this client's clock, as far as we can tell
    QList<Charge> m_burst; // the lines charged since that clock last caught up with now
    qint64 m_dropped = 0;
};
