// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/StsPolicy.h"

#include "common/AppError.h"

#include <QDateTime>

namespace Sts {

std::optional<Value> Parse(QByteArrayView value)
{
    if (value.isEmpty())
        return std::nullopt;
    Value result;
    // A token without "=" leaves number empty, so a bare "port" fails the digit test below and
    // voids the whole value, while a bare "preload" is passed over.
    for (const QByteArray &token : value.toByteArray().split(',')) {
        const qsizetype equals = token.indexOf('=');
        const QByteArray key = equals < 0 ? token : token.left(equals);
        const QByteArray number = equals < 0 ? QByteArray() : token.mid(equals + 1);
        if (key != "port" && key != "duration")
            continue; // preload and keys of later versions
        bool ok = false;
        const qulonglong parsed = number.toULongLong(&ok);
        // Digits only: no sign, no space, nothing after.
        const bool digits = !number.isEmpty()
                            && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        // ok catches what the digit test lets through: a number too large for 64 bits.
        if (!ok || !digits)
            return std::nullopt;
        if (key == "port") {
            // A second port voids the value instead of replacing the first; a second duration does
            // the same below.
            if (parsed == 0 || parsed > 65535 || result.port)
                return std::nullopt;
            result.port = quint16(parsed);
        } else {
            // Ten years are more than any policy asks for; more is taken as that.
            if (result.duration)
                return std::nullopt;
            // The cap also keeps nowSecs + duration in Decide far from overflowing.
            result.duration = qint64(qMin<qulonglong>(parsed, 10ull * 366 * 24 * 3600));
        }
    }
    return result;
}

Decision Decide(QByteArrayView value, bool tls, quint16 connectedPort, qint64 nowSecs)
{
    const std::optional<Value> parsed = Parse(value);
    if (!parsed)
        return {};
    // "port=6697,duration=300" on a plain connection gives Upgrade to 6697. On TLS at second 1000
    // the same value gives Keep until 1300, with the port of the connection itself.
    if (!tls)
        return parsed->port ? Decision{Step::Upgrade, *parsed->port, 0} : Decision{};
    if (!parsed->duration)
        return {};
    if (*parsed->duration == 0)
        return {Step::Remove, 0, 0};
    return {Step::Keep, connectedPort, nowSecs + *parsed->duration};
}

std::optional<StsPolicy> Find(const QList<StsPolicy> &policies, QByteArrayView host, qint64 nowSecs)
{
    // Only the asked host is lowered here, so policies must be stored in lower case, as offered()
    // and closed() do. A policy whose expiry equals nowSecs no longer holds.
    const QByteArray wanted = host.toByteArray().toLower();
    for (const StsPolicy &policy : policies)
        if (policy.host == wanted && policy.expiresAt > nowSecs)
            return policy;
    return std::nullopt;
}

} // namespace Sts

StsKeeper::StsKeeper(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

// Setting the same profile again keeps m_given, so closed() can still renew what its servers gave.
void StsKeeper::setProfile(const QByteArray &profileName)
{
    // What another profile's servers gave is none of this one's.
    if (profileName != m_profile)
        m_given.clear();
    m_profile = profileName;
}

StsPolicies StsKeeper::load()
{
    // A warning does not stop the caller: the policies that could be read are returned with it.
    StsPolicies result = LoadStsPolicies(m_profile);
    if (!result.warning.isEmpty())
        emit happened(SessionEvent::Now(SessionEvent::Kind::StsWarning, result.warning));
    return result;
}

void StsKeeper::save(const QList<StsPolicy> &policies)
{
    try {
        SaveStsPolicies(m_profile, policies);
    } catch (const AppError &e) {
        // The connection goes on: the policy holds for it, and the next TLS
        // connection tries to keep it again.
        emit happened(SessionEvent::Now(SessionEvent::Kind::StsWarning,
                                        QStringLiteral("The STS policy could not be kept: %1").arg(e.message())));
    }
}

StsKeeper::Target StsKeeper::target(const QByteArray &host, bool tls, quint16 port)
{
    // A connection already on TLS keeps its own port, and without a profile there is no file to
    // ask; neither case reads one.
    if (tls || m_profile.isEmpty())
        return {tls, port};
    const StsPolicies known = load();
    const std::optional<StsPolicy> policy = Sts::Find(known.policies, host, m_clock());
    if (!policy)
        return {tls, port};
    emit happened(SessionEvent::Now(
        SessionEvent::Kind::Sts,
        QStringLiteral("Connecting over TLS on port %1: %2 asked for TLS only until %3 (STS)")
            .arg(policy->port)
            .arg(VisibleText(host, 100))
            .arg(QDateTime::fromSecsSinceEpoch(policy->expiresAt, Qt::UTC).toString(Qt::ISODate))));
    return {true, policy->port};
}

Sts::Decision StsKeeper::offered(const QByteArray &host, QByteArrayView value, bool tls, quint16 port)
{
    // The clock is read once, so expiresAt - now below gives back exactly the duration the server
    // sent.
    const qint64 now = m_clock();
    const Sts::Decision decision = Sts::Decide(value, tls, port, now);
    const QByteArray key = host.toLower();
    // Remembered before the profile and host checks, which closed() makes again for itself. The
    // duration is kept, not the expiry, because closed() counts it from a later moment.
    if (decision.step == Sts::Step::Keep)
        m_given.insert(key, {decision.port, decision.expiresAt - now});
    else if (decision.step == Sts::Step::Remove)
        m_given.remove(key);
    if (decision.step == Sts::Step::Upgrade) {
        emit happened(SessionEvent::Now(SessionEvent::Kind::Sts,
                                        QStringLiteral("The server asks for TLS on port %1 (STS): connecting again over TLS")
                                            .arg(decision.port)));
    } else if ((decision.step == Sts::Step::Keep || decision.step == Sts::Step::Remove) && !m_profile.isEmpty()
               && PlainStsHost(key)) {
        QList<StsPolicy> policies = load().policies;
        // The host's old entry goes in either case. had tells a renewal, which is saved without a
        // message, from a policy that is new.
        const bool had = policies.removeIf([&](const StsPolicy &policy) { return policy.host == key; }) > 0;
        if (decision.step == Sts::Step::Keep) {
            policies.prepend({key, decision.port, decision.expiresAt});
            // New and renewed policies go to the front, so the cut to Max drops those at the end,
            // the longest without renewal.
            policies = policies.mid(0, StsPolicies::Max);
            if (!had)
                emit happened(SessionEvent::Now(
                    SessionEvent::Kind::Sts,
                    QStringLiteral("Kept the server's STS policy: %1 only over TLS, on port %2, until %3")
                        .arg(VisibleText(host, 100))
                        .arg(decision.port)
                        .arg(QDateTime::fromSecsSinceEpoch(decision.expiresAt, Qt::UTC).toString(Qt::ISODate))));
            // Saved on a renewal too, since the expiry has moved.
            save(policies);
        } else if (had) {
            // Reached only when an entry was taken out; a duration of 0 for an unknown host writes
            // and says nothing.
            emit happened(SessionEvent::Now(SessionEvent::Kind::Sts,
                                            QStringLiteral("The server withdrew its STS policy for %1")
                                                .arg(VisibleText(host, 100))));
            save(policies);
        }
    }
    return decision;
}

void StsKeeper::closed(const QByteArray &host)
{
    const QByteArray key = host.toLower();
    const auto given = m_given.constFind(key);
    // A policy withdrawn on this run is no longer in m_given, so closing the connection does not
    // bring it back.
    if (given == m_given.cend() || m_profile.isEmpty() || !PlainStsHost(key))
        return;
    QList<StsPolicy> policies = load().policies;
    policies.removeIf([&](const StsPolicy &policy) { return policy.host == key; });
    // The duration starts again at the close: 300 s given at second 1000 on a connection that ends
    // at 5000 holds until 5300, not 1300.
    policies.prepend({key, given->port, m_clock() + given->duration});
    save(policies.mid(0, StsPolicies::Max));
}
