// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/SendQueue.h"

#include <QDeadlineTimer>

#include <utility>

// Measured on loopback with each server's default settings: a burst of 5 or
// more passes, then 1 line a second (InspIRCd and ircd-hybrid) or more
// (ngircd) whatever the line's length. So: 4 at once, then one a second.
// Solanum and ircu are not here: ircu punishes this pace, and Solanum has
// not been measured.
namespace {
constexpr PaceModel OneASecond{1'000, 120, 0, 3'500};
} // namespace
const QList<FasterServer> FasterServers = {
    {"ngircd-", OneASecond},
    {"InspIRCd-", OneASecond},
    {"ircd-hybrid-", OneASecond},
};

qint64 PaceModel::costOf(qsizetype bytes) const
{
    const qint64 chunks = chunkBytes > 0 ? (qint64(bytes) + chunkBytes - 1) / chunkBytes : 0;
    return baseMs + chunks * perChunkMs;
}

PaceModel PaceModel::ForServer(QByteArrayView version)
{
    for (const FasterServer &server : FasterServers)
        if (version.startsWith(QByteArrayView(server.versionPrefix)))
            return server.model;
    return {};
}

SendQueue::SendQueue(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDeadlineTimer::current().deadline(); }))
{
}

bool SendQueue::push(const QByteArray &line)
{
    if (m_lines.size() >= MaxLines) {
        ++m_dropped;
        return false;
    }
    m_lines.append({line, ++m_numbered});
    return true;
}

void SendQueue::setModel(const PaceModel &model)
{
    m_model = model;
    if (m_burst.isEmpty())
        return;
    qint64 clock = m_burst.first().at;
    for (const Charge &line : std::as_const(m_burst))
        clock = qMax(clock, line.at) + model.costOf(line.bytes);
    m_virtual = clock;
}

void SendQueue::charged(qint64 at, qsizetype bytes)
{
    if (m_virtual <= at)
        m_burst.clear(); // the server's clock has caught up: the burst is over
    m_virtual = qMax(m_virtual, at) + m_model.costOf(bytes);
    // A burst is a few lines; a flood keeps only the latest, enough to count again.
    if (m_burst.size() >= MaxLines)
        m_burst.removeFirst();
    m_burst.append({at, bytes});
}

QByteArray SendQueue::take()
{
    const qint64 at = now();
    QByteArray out;
    while (!m_lines.isEmpty() && qMax(m_virtual, at) - at < m_model.allowanceMs) {
        const QByteArray line = m_lines.takeFirst().line;
        charged(at, line.size());
        out += line;
    }
    m_virtual = qMax(m_virtual, at);
    return out;
}

void SendQueue::charge(qsizetype bytes)
{
    charged(now(), bytes);
}

qint64 SendQueue::nextInMs() const
{
    if (m_lines.isEmpty())
        return -1;
    // The first moment at which the clock is less than the allowance ahead.
    return qMax<qint64>(0, m_virtual - m_model.allowanceMs + 1 - now());
}

void SendQueue::clear()
{
    m_lines.clear();
    m_burst.clear();
    m_virtual = 0;
}

void SendQueue::withdraw(qint64 first, qint64 last)
{
    m_lines.removeIf([first, last](const Queued &queued) { return queued.number >= first && queued.number <= last; });
}
