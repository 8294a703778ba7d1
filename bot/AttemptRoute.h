// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the attempts of one series go, and over what: as the profile's
// server text says, or over TLS where the server's STS policy says so. A
// plain connection told to upgrade sends the rest of its series over TLS
// to the port it was given, as does a kept policy once it has been used,
// so a reconnection that waits longer than a short policy lasts does not go
// plain again. The end of each TLS connection counts the host's policy from
// then (StsKeeper::closed). A pinned certificate is checked here too: it
// must be a fingerprint, and on a plain connection it waits for TLS.
//
// No socket: the session asks before each attempt and tells what happened.

#include "bot/ServerText.h"
#include "bot/StsPolicy.h"
#include "storage/ConnectionSettings.h"

#include <QByteArray>
#include <QObject>

#include <optional>

class AttemptRoute : public QObject
{
    Q_OBJECT
public:
    explicit AttemptRoute(QObject *parent = nullptr);

    StsKeeper &sts() { return *m_sts; }

    // The user's own Online: the series starts afresh.
    void newSeries() { m_upgradePort.reset(); }
    // Where the next attempt of the profile goes, for its server text and port.
    ServerText next(const QByteArray &profileName, ServerText target, quint16 port);
    // The port of the current attempt.
    quint16 port() const { return m_port; }

    // The server offered sts on the current connection to host: true when the
    // bot is to leave and come back over TLS (upgraded() says where).
    bool offered(const QByteArray &profileName, const QString &host, QByteArrayView value, bool tls);
    bool upgrading() const { return m_upgradePort.has_value(); }
    // The server over TLS to the port of the upgrade.
    ServerText upgraded(const QString &host);

    // An attempt begins on server; the last one ended.
    void started(const ServerText &server);
    void ended();

    // The pin of the settings for a connection: throws AppError for one that
    // is no fingerprint; true when it waits for TLS (a plain connection).
    static bool PinWaits(const ConnectionSettings &settings, bool tls);

signals:
    void happened(const SessionEvent &event);

private:
    StsKeeper *m_sts;
    quint16 m_port = 0; // of the current attempt: the profile's, or the policy's
    std::optional<quint16> m_upgradePort;
    QByteArray m_tlsHost; // the host of the TLS attempt under way
};
