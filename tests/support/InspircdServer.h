// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real IRC server for end-to-end tests: Debian's InspIRCd 3 on 127.0.0.1
// (and ::1 on request) with a temporary configuration and a free port, started
// in the foreground and stopped by its PID when the fixture goes.
//
// Its connect class keeps InspIRCd's own flood defaults (no recvq, sendq,
// threshold or commandrate given): what a bot meets on a server whose operator
// changed nothing. Only the clone limits are raised, since every test client
// comes from 127.0.0.1, and host name lookups are off (no resolver here).

#include "tests/support/ProcessIrcd.h"

#include <QByteArray>
#include <QString>

class InspircdServer : public ProcessIrcd
{
public:
    // ident is the ident module.
    struct Options : ProcessIrcd::Options
    {
        // The botmode module: 005 BOT=B and user mode +B.
        bool botMode = true;
        // A <badhost> (K-line) on this user@host mask; empty for none.
        QByteArray bannedMask;
        // The reason given with the ban.
        QByteArray banReason = "Banned by the Tervalon tests";
        // With both, a TLS client port as well (tlsPort()) with this server
        // certificate and key (PEM files). Client certificates are asked for and
        // their fingerprints are SHA-256 in lowercase hex without colons.
        QString tlsCertFile;
        QString tlsKeyFile;
        // When set, services of this server name may link on linkPort() with
        // linkPassword, and are the target of SASL (CAP, AUTHENTICATE) and the
        // source of accounts (numerics 900 and 330). Services Anope requires
        // the hidechans module, so it is loaded too.
        QByteArray servicesName;
        QByteArray linkPassword;
        // Nicknames may also hold the bytes 128 to 255 after their first (the
        // codepage module; case still maps as rfc1459, so services link as
        // before): a UTF-8 nick such as "Tervé" registers, and services can
        // keep an account of that name.
        bool eightBitNicks = false;
        // A modern server: the IRCv3 capabilities (cap-notify, server-time,
        // batch, account-tag, message-tags), channel history (mode +H,
        // replayed to bots too), NAMESX (multi-prefix) and MONITOR.
        bool modern = false;
        // With TLS: the ircv3_sts module, its policy naming the TLS port, this
        // duration ("300", "5m"; "0" withdraws it) and this host, which the
        // secure policy goes to (the name a client asks for in its TLS
        // handshake). Empty: no STS.
        QByteArray stsDuration;
        QByteArray stsHost = "localhost";
    };

    InspircdServer() : InspircdServer(Options()) {}
    explicit InspircdServer(const Options &options);

    // 0 without the options for them.
    quint16 tlsPort() const { return m_tlsPort; }
    quint16 linkPort() const { return m_linkPort; }

private:
    bool prepare() override;
    bool startOnce() override;
    bool usesTls() const { return !m_options.tlsCertFile.isEmpty() && !m_options.tlsKeyFile.isEmpty(); }
    bool linksServices() const { return !m_options.servicesName.isEmpty(); }
    void writeConfig();

    Options m_options;
    quint16 m_tlsPort = 0;
    quint16 m_linkPort = 0;
};
