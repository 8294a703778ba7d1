// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// ircu 2.10.12's flood accounting (Undernet's server, the strictest we know),
// run in real time on one accepted connection, since ircu itself does not run
// here. What the client sends is queued; a line is handled only while the
// client's clock ("since") is less than 10 s ahead of now, and each handled
// line moves the clock 2 s plus 1 s per 120 bytes of its parameters. Input is
// looked at again on every read and every 2 s while lines wait (a retry counts
// as happening on time, however late the timer fires, so the model is never
// kinder than ircu and a burst always meets the same schedule). When more than
// 1,024 bytes wait unhandled, the client gets
// "ERROR :Closing Link: <nick>[<address>] (Excess Flood)" and is closed.
//
// The constants are ircu's own and the clock runs in real time, on purpose:
// what is tested against the model is the bot's own pacing.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

class IrcuFloodModel : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 LineCostMs = 2'000;
    static constexpr qint64 BytesPerExtraSecond = 120;
    static constexpr qint64 AllowanceMs = 10'000;
    static constexpr qsizetype MaxUnprocessed = 1'024;
    static constexpr int RetryMs = 2'000;

    struct Line
    {
        QByteArray bytes;    // as received, with its line end
        qint64 receivedMs;   // when its last byte was read, on clock()
        qint64 processedMs;  // when the model handed it on, on clock()
    };

    // Takes over reading from socket (a connection accepted by the caller).
    explicit IrcuFloodModel(QTcpSocket *socket, QObject *parent = nullptr);

    // The cost ircu charges for one line, in milliseconds of the client's clock.
    static qint64 cost(const QByteArray &line);

    QList<Line> processedLines() const { return m_processed; }
    // Milliseconds since the model began; the times of processedLines() are on it.
    qint64 now() const { return m_clock.elapsed(); }
    bool flooded() const { return m_flooded; }
    // The nick shown in the Excess Flood line; the last NICK handled, or "*".
    QByteArray nick() const { return m_nick; }

signals:
    // One line handed on, as received (with its line end).
    void lineProcessed(const QByteArray &line);
    // The client was sent the Excess Flood line and is being closed.
    void excessFlood();

private:
    void read();
    // One pass over the queue at one instant, as ircu takes its clock once per
    // turn of its event loop.
    void process(qint64 now);

    QPointer<QTcpSocket> m_socket;
    QElapsedTimer m_clock;
    QTimer m_retry;
    qint64 m_retryDue = 0;
    QByteArray m_queue;
    QList<qint64> m_arrivals; // read time of each complete line in m_queue
    QList<Line> m_processed;
    QByteArray m_nick = "*";
    qint64 m_since = 0;
    bool m_flooded = false;
};
