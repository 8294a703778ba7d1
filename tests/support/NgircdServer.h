// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real IRC server for end-to-end tests: Debian's ngircd on 127.0.0.1 with a
// temporary configuration and a free port, stopped by its PID when the fixture
// goes. Several can run at once (own port, own folder).
//
// Ident lookups are on: ngircd asks port 113 of 127.0.0.1 about every client,
// so a test that compares user names ("~Tervalon" against "Tervalon") depends
// on who listens there and should hold the port113 lock, unless it turns the
// lookups off (Options::ident).
//
// With a certificate and key it also takes TLS connections on tlsPort().
//
// It keeps ngircd's own flood penalty (a client that sends faster than the
// server likes is slowed down, as on a real network); a test that needs lines
// to pass at once turns it off (Options::penalty).

#include "tests/support/TestIrcd.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class NgircdServer : public TestIrcd
{
public:
    struct Options
    {
        // With a MOTD the greeting ends with 376; without one ngircd sends 422.
        bool motd = true;
        // Seconds of silence before the server pings a client, and seconds it
        // waits for the PONG. ngircd raises both to at least 5.
        int pingTimeout = 120;
        int pongTimeout = 20;
        // Ask port 113 about every client. Off, every user name gets a "~".
        bool ident = true;
        // The longest nick it takes (ngircd's MaxNickLength); longer ones get 432.
        int nickLength = 30;
        // PEM files: the server's certificate (chain) and its private key. With
        // both set the server also listens for TLS, on tlsPort(). They are read
        // at start, before ngircd leaves root, so they may be private files.
        QString tlsCertFile;
        QString tlsKeyFile;
        // ngircd's flood penalty as it comes. Off (MaxPenaltyTime = 0), every
        // line is handled at once, however fast the client sends.
        bool penalty = true;
        // Also listen on ::1 (the caller checks ServerProcess::HasIpv6Loopback()).
        bool ipv6 = false;
    };

    static constexpr int MinPingTimeout = 5;

    NgircdServer() : NgircdServer(Options()) {}
    explicit NgircdServer(const Options &options);
    ~NgircdServer() override;
    NgircdServer(const NgircdServer &) = delete;
    NgircdServer &operator=(const NgircdServer &) = delete;

    // Starts the server and waits (bounded) until it answers on its port.
    // Returns false with errorString() set when it does not come up.
    bool start() override;
    // SIGTERM, then SIGKILL when it has not ended within a few seconds.
    void stop() override;
    // SIGKILL: gone without a word to its clients, as in a crash.
    void kill();
    // Starts it again after stop() or kill(), on the same port, so clients
    // that knew it find it there. Same bounds and errorString() as start().
    bool restart();
    // SIGSTOP / SIGCONT: the process stays, its connections stay open, and
    // nothing is answered until it is continued: a link gone silent.
    bool pause();
    bool resume();

    bool isRunning() const override;
    quint16 port() const override { return m_port; }
    // The TLS port; 0 without a certificate.
    quint16 tlsPort() const { return m_tlsPort; }
    // The server's name, the prefix of its own lines (unique per instance).
    QByteArray name() const override { return m_name; }
    // The numeric that ends the greeting: "376" or "422".
    QByteArray greetingEnd() const { return m_options.motd ? "376" : "422"; }
    qint64 pid() const override;
    QString errorString() const override { return m_error; }

private:
    bool startOnce();
    bool launch();
    bool waitUntilAnswering();
    bool tlsAnswers();
    bool usesTls() const { return !m_options.tlsCertFile.isEmpty() && !m_options.tlsKeyFile.isEmpty(); }
    void writeConfig();

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QByteArray m_name;
    QString m_error;
};
