// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Notices a connection that died without a word (a laptop resumed from sleep,
// a router that forgot the connection): TCP alone can take hours to tell.
// Any line received proves the link alive. After idleMs of silence the watch
// asks for a PING; when nothing at all arrives within replyMs more, the link
// is lost. A connection that has not registered within registerMs is lost too.
//
// The intervals are parameters so tests run them scaled down.
//
// A busy link restarts no timer per read: a line only notes its time, and
// the timer, armed from an earlier line, measures the silence when it fires
// and waits out the rest. It is re-armed from a line only once that line lies
// a thirtieth of idleMs past the one it was armed from, so a healthy link
// whose server talks (or PINGs) more often than idleMs wakes the program for
// nothing but the server's lines.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class LinkWatch : public QObject
{
    Q_OBJECT
public:
    struct Intervals
    {
        int idleMs = 90'000;
        int replyMs = 60'000;
        int registerMs = 60'000;
    };

    explicit LinkWatch(QObject *parent = nullptr);

    void setIntervals(const Intervals &intervals) { m_intervals = intervals; }
    const Intervals &intervals() const { return m_intervals; }

    // The connection is up: registration must follow within registerMs.
    void start();
    // Registration is complete (001): from now on only silence counts.
    void registered();
    // Any line from the server.
    void lineReceived();
    // The connection is gone: nothing more fires.
    void stop();

signals:
    // Silence for idleMs: send a PING to provoke an answer.
    void pingDue();
    // Nothing within the PING's grace, or no registration in time.
    void lost(const QString &why);

private:
    void fire();
    // Idle from the line at atMs: the PING is due idleMs after it.
    void armIdle(qint64 atMs);

    enum class Phase { Stopped, Registering, Idle, AwaitingReply };
    Phase m_phase = Phase::Stopped;
    Intervals m_intervals;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastLineMs = 0; // the last line, on m_clock
    qint64 m_armedFromMs = 0; // the line the idle timer runs from
};
