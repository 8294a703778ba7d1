// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The face of TestIrcd for the servers that run as programs (ngircd,
// InspIRCd, ircd-hybrid): a start that tries again on other free ports when
// one is taken meanwhile, and stop, state, PID, port, name and error in one
// place. Each server's fixture writes its configuration and launches it.

#include "tests/support/ServerProcess.h"
#include "tests/support/TestIrcd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class ProcessIrcd : public TestIrcd
{
public:
    // What each of these servers can be asked for; each fixture's own Options
    // adds the rest.
    struct Options
    {
        // With a MOTD the greeting ends with 376; without one the server sends 422.
        bool motd = true;
        // Ask port 113 about every client. Off, user names get a "~".
        bool ident = true;
        // Also listen on ::1 (the caller checks ServerProcess::HasIpv6Loopback()).
        bool ipv6 = false;
    };

    ~ProcessIrcd() override = default;
    ProcessIrcd(const ProcessIrcd &) = delete;
    ProcessIrcd &operator=(const ProcessIrcd &) = delete;

    // Starts the server and waits (bounded) until it answers on its port.
    // Returns false with errorString() set when it does not come up.
    bool start() override;
    // SIGTERM, then SIGKILL when it has not ended within a few seconds.
    void stop() override { m_process.stop(); }
    bool isRunning() const override { return m_process.isRunning(); }
    quint16 port() const override { return m_port; }
    // The server's name, the prefix of its own lines (unique per instance).
    QByteArray name() const override { return m_name; }
    qint64 pid() const override { return m_process.pid(); }
    QString errorString() const override { return m_error; }
    // The numeric that ends the greeting: "376" with a MOTD, "422" without.
    QByteArray greetingEnd() const { return m_motd ? "376" : "422"; }

protected:
    // log: see ServerProcess.
    ProcessIrcd(const QString &program, const QString &log, const Options &options);

    // Checked once before the attempts (the program is there, the rights it
    // needs); false with m_error set refuses the start.
    virtual bool prepare() { return true; }
    // One attempt: free ports, a name, the configuration, launch(). False
    // with m_error set; the process is then stopped for the next attempt.
    virtual bool startOnce() = 0;
    // Starts the program and waits until it answers as m_name on m_port (its
    // answer's command word being reply when one is given). On failure
    // m_error ends with the tail of the log.
    bool launch(const QStringList &arguments, const QByteArray &reply = {});
    // The MOTD file as the configuration names it: written in the folder when
    // the options ask for a MOTD, otherwise one that does not exist (the
    // servers then answer 422).
    QByteArray motdFile(const QString &name);

    ServerProcess m_process;
    quint16 m_port = 0;
    QByteArray m_name;
    QString m_error;

private:
    bool m_motd;
};
