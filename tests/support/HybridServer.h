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

#include "tests/support/ProcessIrcd.h"

#include <QByteArray>
#include <QString>

class HybridServer : public ProcessIrcd
{
public:
    // ident off is hybrid's disable_auth.
    struct Options : ProcessIrcd::Options
    {
        // A kill { } block (K-line) on this user@host mask; empty for none.
        QByteArray bannedMask;
        QByteArray banReason = "Banned by the Tervalon tests";
    };

    HybridServer() : HybridServer(Options()) {}
    explicit HybridServer(const Options &options);

    // Where scripts/fetch-ircd-hybrid unpacked the package (set by CMake).
    static QString root();

private:
    bool prepare() override;
    bool startOnce() override;
    void writeConfig();

    Options m_options;
};
