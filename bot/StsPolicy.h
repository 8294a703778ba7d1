// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Strict Transport Security (IRCv3 "sts"): a server tells a client on a plain
// connection to come back over TLS on a port ("sts=port=6697"), and on a TLS
// connection for how long to come only over TLS ("sts=duration=300"). The
// bot never asks for the capability (no CAP REQ): its value in CAP LS or
// CAP NEW is all there is.
//
// Read: on a plain connection a port means an upgrade (close, connect
// again over TLS to that port), a duration alone means nothing. On TLS a
// duration keeps the policy (the host, the port of this connection, the
// expiry now + duration), a duration of 0 removes it, and a port means
// nothing. A value that breaks the grammar is ignored whole.
//
// StsKeeper holds a profile's policies (storage/StsPolicyFile): it says
// where a connection goes (TLS to the policy's port while one holds for the
// host) and keeps or removes policies as servers ask, telling each change.
// A policy counts its expiry from the last time the bot saw it, and again
// from the end of each TLS connection to its host: a policy that ran out
// while the bot was still with the server would let the next start go plain.

#include "bot/SessionEvent.h"
#include "storage/StsPolicyFile.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

namespace Sts {

struct Value
{
    std::optional<quint16> port;
    std::optional<qint64> duration; // seconds
};
// "port=6697,duration=300,preload" (keys in any order, unknown ones left
// alone); nothing when a key we read has no number or one out of range, or
// when the value is empty.
std::optional<Value> Parse(QByteArrayView value);

enum class Step { None, Upgrade, Keep, Remove };
struct Decision
{
    Step step = Step::None;
    quint16 port = 0; // Upgrade: where to; Keep: the policy's
    qint64 expiresAt = 0; // Keep
    friend bool operator==(const Decision &, const Decision &) = default;
};
// What a connection (TLS or not, on connectedPort) does with the value the
// server gave sts, at nowSecs (UTC seconds).
Decision Decide(QByteArrayView value, bool tls, quint16 connectedPort, qint64 nowSecs);

// The policy that holds for host at nowSecs; expired ones do not.
std::optional<StsPolicy> Find(const QList<StsPolicy> &policies, QByteArrayView host, qint64 nowSecs);

} // namespace Sts

class StsKeeper : public QObject
{
    Q_OBJECT
public:
    // UTC seconds; tests move it.
    using Clock = std::function<qint64()>;

    explicit StsKeeper(QObject *parent = nullptr);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The profile whose file holds the policies, read anew at each ask.
    void setProfile(const QByteArray &profileName);

    // Where a connection to host goes: TLS to the policy's port when one
    // holds (said once per call), else as given. A damaged file is said as a
    // warning and what it still holds is used.
    struct Target
    {
        bool tls = false;
        quint16 port = 0;
    };
    Target target(const QByteArray &host, bool tls, quint16 port);

    // The server of host offered sts with this value on a connection (TLS
    // or not, on port). Keeps or removes the policy when it should; returns
    // what the connection does.
    Sts::Decision offered(const QByteArray &host, QByteArrayView value, bool tls, quint16 port);

    // A TLS connection to host ended, whoever ended it and however far it
    // got. A policy its server gave on this run is kept from now for the
    // duration the server last gave; one known only from the file, whose
    // duration is not there, stays as it is.
    void closed(const QByteArray &host);

signals:
    void happened(const SessionEvent &event);

private:
    StsPolicies load();
    void save(const QList<StsPolicy> &policies);

    QByteArray m_profile;
    Clock m_clock;
    // What the servers of this profile gave on this run: by host (lower
    // case), the policy's port and its duration in seconds.
    struct Given
    {
        quint16 port = 0;
        qint64 duration = 0;
    };
    QHash<QByteArray, Given> m_given;
};
