// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real IRC server for end-to-end tests: Debian's ircd-hybrid 8, unpacked into
// the build tree by scripts/fetch-ircd-hybrid (its package conflicts with
// ngircd's), on 127.0.0.1 (and ::1 on request) with a temporary configuration
// and a free port, stopped by its PID when the fixture goes.
//
// Its class keeps hybrid's own flood defaults (no sendq, recvq or max_targets
// given): what a bot meets on a server whose operator changed nothing. Only
// the per-IP clone limits are raised and connect throttling is off, since
// every test client comes from 127.0.0.1 within a second.
//
// Hybrid refuses to run as root and loads its core modules from its
// compiled-in /usr/lib/ircd-hybrid. So, started as root (as CI runs), it gets a
// private mount namespace in which the unpacked tree is laid over /usr/lib,
// and runs as "nobody". Anyone else cannot give it that: start() says so.

#include "tests/support/TestIrcd.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class HybridServer : public TestIrcd
{
public:
    struct Options
    {
        // With a MOTD the greeting ends with 376; without one hybrid sends 422.
        bool motd = true;
        // Ask port 113 about every client. Off (disable_auth), user names get a "~".
        bool ident = true;
        // Also listen on ::1 (the caller checks ServerProcess::HasIpv6Loopback()).
        bool ipv6 = false;
        // A kill { } block (K-line) on this user@host mask; empty for none.
        QByteArray bannedMask;
        QByteArray banReason = "Banned by the Tervalon tests";
    };

    HybridServer() : HybridServer(Options()) {}
    explicit HybridServer(const Options &options);
    ~HybridServer() override;
    HybridServer(const HybridServer &) = delete;
    HybridServer &operator=(const HybridServer &) = delete;

    bool start() override;
    void stop() override;
    bool isRunning() const override;
    quint16 port() const override { return m_port; }
    QByteArray name() const override { return m_name; }
    qint64 pid() const override;
    QString errorString() const override { return m_error; }
    QByteArray greetingEnd() const { return m_options.motd ? "376" : "422"; }

    // Where scripts/fetch-ircd-hybrid unpacked the package (set by CMake).
    static QString root();

private:
    bool startOnce();
    void writeConfig();

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_name;
    QString m_error;
};
