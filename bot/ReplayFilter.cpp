// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/ReplayFilter.h"

#include "bot/IrcMessage.h"
#include "bot/MessageTags.h"

#include <QDateTime>

namespace {
// Decides whether a command is replayed history, by its batch or by its server time against the
// bot's JOIN, and reports how many were left alone. Open batches and join times are recorded as
// those lines arrive; isReplayed() reads both and counts each hit under its channel. The counts
// wait in one map until the settle timer, a closed batch, a live command, a join, a departure or
// the connection's end has them told and removed.
bool IsHistoryType(QByteArrayView type)
{
    return type == "chathistory" || type == "znc.in/playback" || type == "draft/chathistory";
}

bool IsChannel(QByteArrayView target)
{
    return !target.isEmpty() && (target[0] == '#' || target[0] == '&' || target[0] == '+' || target[0] == '!');
}
} // namespace

ReplayFilter::ReplayFilter(Clock clock, QObject *parent)
    : QObject(parent),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(2'000);
    connect(&m_settle, &QTimer::timeout, this, &ReplayFilter::tellAll);
}

void ReplayFilter::begin()
{
    // Tells the old connection's counts first; this also empties the count map, which is not
    // cleared below.
    tellAll();
    m_batches.clear();
    m_joinedAt.clear();
}

void ReplayFilter::stop()
{
    begin();
}

void ReplayFilter::batch(const IrcMessage &message)
{
    const QByteArrayView ref = message.param(0);
    if (ref.size() < 2)
        return;
    const QByteArray name = ref.sliced(1).toByteArray();
    if (ref[0] == '+') {
        if (m_batches.size() >= MaxBatches)
            return;
        // A batch inside a replayed one is replayed too.
        m_batches.insert(name, IsHistoryType(message.param(1)) || inReplayBatch(message));
    } else if (ref[0] == '-') {
        // An unknown reference yields false, so a stray close reports nothing.
        const bool replayed = m_batches.take(name);
        if (replayed)
            QMetaObject::invokeMethod(this, &ReplayFilter::tellAll, Qt::QueuedConnection); // over: say it now
    }
}

void ReplayFilter::joined(const IrcMessage &join, QByteArrayView channel)
{
    const QByteArray key = Key(channel);
    // Counts left from an earlier stay are told before the new join time replaces the old one.
    tell(channel.toByteArray());
    QByteArray time;
    qint64 at = -1;
    if (join.tagged && MessageTags::Find(join.tags, "time", &time))
        at = ParseTime(time);
    m_joinedAt.insert(key, at >= 0 ? at : m_clock());
}

void ReplayFilter::left(QByteArrayView channel)
{
    tell(channel.toByteArray());
    m_joinedAt.remove(Key(channel));
}

bool ReplayFilter::isReplayed(const IrcMessage &message)
{
    if (!message.tagged)
        return false;
    const QByteArrayView target = message.param(0);
    // Private messages share the empty name as their key in the counts.
    const QByteArray where = IsChannel(target) ? target.toByteArray() : QByteArray();
    if (inReplayBatch(message)) {
        count(where);
        return true;
    }
    QByteArray time;
    // A private message has no JOIN to compare with, so only a batch can mark it as replayed.
    if (where.isEmpty() || !MessageTags::Find(message.tags, "time", &time))
        return false;
    const auto joined = m_joinedAt.constFind(Key(where));
    const qint64 at = ParseTime(time);
    // With the JOIN at 10000 and a skew of 2000, a line stamped 7999 is replayed and one stamped
    // 8000 is live. A missing join time or an unreadable stamp counts as live.
    if (joined == m_joinedAt.cend() || at < 0 || at >= *joined - SkewMs)
        return false;
    count(where);
    return true;
}

void ReplayFilter::live(QByteArrayView channel)
{
    if (!m_counted.isEmpty())
        tell(channel.toByteArray());
}

qint64 ReplayFilter::ParseTime(QByteArrayView text)
{
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

bool ReplayFilter::inReplayBatch(const IrcMessage &message) const
{
    QByteArray ref;
    if (!message.tagged || m_batches.isEmpty() || !MessageTags::Find(message.tags, "batch", &ref))
        return false;
    return m_batches.value(ref, false);
}

void ReplayFilter::count(const QByteArray &channel)
{
    ++m_counted[channel];
    // Starting a running timer restarts it, so a burst of replayed commands ends in one report.
    m_settle.start();
}

void ReplayFilter::tell(const QByteArray &channel)
{
    // The count is kept under the channel's name as it was said; find it in any case.
    for (auto it = m_counted.begin(); it != m_counted.end(); ++it) {
        if (Key(it.key()) != Key(channel))
            continue;
        const int counted = it.value();
        // Copied because the erase below invalidates the iterator, and erased before the signal so
        // that a slot finds the count already gone.
        const QByteArray where = it.key();
        m_counted.erase(it);
        emit happened(SessionEvent::Now(
            SessionEvent::Kind::Ignored,
            QStringLiteral("Left alone %1 replayed command%2 %3")
                .arg(counted)
                .arg(counted == 1 ? QString() : QStringLiteral("s"))
                .arg(where.isEmpty() ? QStringLiteral("said privately") : QStringLiteral("in ") + VisibleText(where, 60))));
        return;
    }
}

void ReplayFilter::tellAll()
{
    m_settle.stop();
    // A copy of the keys, as tell() removes entries from the map while this loop runs.
    const QByteArrayList channels = m_counted.keys();
    for (const QByteArray &channel : channels)
        tell(channel);
}

QByteArray ReplayFilter::Key(QByteArrayView channel)
{
    return channel.toByteArray().toLower();
}
