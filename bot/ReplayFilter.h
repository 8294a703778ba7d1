// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tells replayed history from live talk, so the bot never answers a command
// said before it was there. A line is replayed when it belongs (through its
// "batch" tag, nested batches included) to a batch of type "chathistory" or
// "znc.in/playback", or when its "time" tag lies more than SkewMs before the
// bot's own JOIN of the channel it was said in. The JOIN's time is the
// server's (its "time" tag) where it has one, so the clocks of the two hosts
// do not matter, and the bot's clock otherwise.
//
// The responder asks only about commands and CTCP queries (chatter costs
// nothing here); what was replayed is counted per channel and said once per
// join, settleMs after the last replayed command of that join, or sooner when
// a live command comes, the bot leaves or the connection ends.

#include "bot/SessionEvent.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>

struct IrcMessage;

class ReplayFilter : public QObject
{
    Q_OBJECT
public:
    // Milliseconds since the epoch, UTC.
    using Clock = std::function<qint64()>;
    // The clocks of the server and the bot may differ this much.
    static constexpr qint64 SkewMs = 2'000;
    // Open batches kept at most; a server that never closes them cannot make memory grow.
    static constexpr qsizetype MaxBatches = 64;

    explicit ReplayFilter(Clock clock = {}, QObject *parent = nullptr);

    void setSettleMs(int ms) { m_settle.setInterval(ms); }

    // A new connection: no batch is open and no channel joined.
    void begin();
    // BATCH +ref type ... or BATCH -ref.
    void batch(const IrcMessage &message);
    // The bot's own JOIN of a channel (the message, for its time tag).
    void joined(const IrcMessage &join, QByteArrayView channel);
    // The bot left the channel (PART, KICK): what was replayed there is said.
    void left(QByteArrayView channel);
    // The connection ended: everything counted is said.
    void stop();

    // A command or CTCP query of this PRIVMSG is replayed history: counted,
    // and not to be answered.
    bool isReplayed(const IrcMessage &message);
    // A live command came in this channel: its replays are over.
    void live(QByteArrayView channel);

    // The server time of a "time" tag ("2024-05-01T12:00:00.000Z") in ms
    // since the epoch; -1 when it is not one.
    static qint64 ParseTime(QByteArrayView text);

signals:
    void happened(const SessionEvent &event);

private:
    bool inReplayBatch(const IrcMessage &message) const;
    void count(const QByteArray &channel);
    void tell(const QByteArray &channel);
    void tellAll();
    static QByteArray Key(QByteArrayView channel);

    Clock m_clock;
    QTimer m_settle;
    QHash<QByteArray, bool> m_batches; // open batch reference -> of replayed history
    QHash<QByteArray, qint64> m_joinedAt; // channel (lower case) -> the JOIN's time
    QHash<QByteArray, int> m_counted; // channel as said -> replayed commands not yet told
};
