// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/AttemptRoute.h"

#include "common/AppError.h"
#include "storage/CertificatePin.h"

#include <utility>

AttemptRoute::AttemptRoute(QObject *parent) : QObject(parent), m_sts(new StsKeeper(this))
{
    connect(m_sts, &StsKeeper::happened, this, &AttemptRoute::happened);
}

ServerText AttemptRoute::next(const QByteArray &profileName, ServerText target, quint16 port)
{
    // Stored before any return, so a server text that asks for TLS itself keeps the port passed
    // in.
    m_port = port;
    if (target.tls)
        return target;
    // An upgrade found earlier in the series goes first: the keeper is not asked again until
    // newSeries() clears the port.
    if (m_upgradePort) {
        target.tls = true;
        m_port = *m_upgradePort;
        return target;
    }
    m_sts->setProfile(profileName);
    const StsKeeper::Target secured = m_sts->target(target.host.trimmed().toLatin1(), target.tls, port);
    target.tls = secured.tls;
    m_port = secured.port;
    // From here on the branch above answers for the rest of the series, even once the policy has
    // run out.
    if (secured.tls)
        m_upgradePort = secured.port;
    return target;
}

bool AttemptRoute::offered(const QByteArray &profileName, const QString &host, QByteArrayView value, bool tls)
{
    m_sts->setProfile(profileName);
    const Sts::Decision decision = m_sts->offered(ParseServerText(host).host.trimmed().toLatin1(), value, tls, m_port);
    if (decision.step != Sts::Step::Upgrade)
        return false;
    m_upgradePort = decision.port;
    return true;
}

ServerText AttemptRoute::upgraded(const QString &host)
{
    ServerText target = ParseServerText(host);
    target.tls = true;
    if (m_upgradePort)
        m_port = *m_upgradePort;
    return target;
}

void AttemptRoute::started(const ServerText &server)
{
    // A plain attempt leaves the host empty, and ended() then reports nothing to the keeper.
    m_tlsHost = server.tls ? server.host.trimmed().toLatin1() : QByteArray();
}

void AttemptRoute::ended()
{
    // Taking the host out while passing it on means a second ended() for the same attempt does not
    // count the policy again.
    if (!m_tlsHost.isEmpty())
        m_sts->closed(std::exchange(m_tlsHost, QByteArray()));
}

bool AttemptRoute::PinWaits(const ConnectionSettings &settings, bool tls)
{
    if (settings.CertificatePin.isEmpty())
        return false;
    // Checked before tls is looked at, so a malformed pin throws on a plain connection too instead
    // of being left to wait.
    if (!ParseCertificatePin(settings.CertificatePin))
        throw AppError(QStringLiteral("The pinned server certificate in the connection settings: %1")
                           .arg(BadCertificatePinText(settings.CertificatePin)));
    return !tls;
}
