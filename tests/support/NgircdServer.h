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

#include "tests/support/ProcessIrcd.h"

#include <QByteArray>
#include <QString>

class NgircdServer : public ProcessIrcd
{
public:
    struct Options : ProcessIrcd::Options
    {
        // Seconds of silence before the server pings a client, and seconds it
        // waits for the PONG. ngircd raises both to at least 5.
        int pingTimeout = 120;
        int pongTimeout = 20;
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
    };

    static constexpr int MinPingTimeout = 5;

    NgircdServer() : NgircdServer(Options()) {}
    explicit NgircdServer(const Options &options);

    // SIGKILL: gone without a word to its clients, as in a crash.
    void kill() { m_process.kill(); }
    // Starts it again after stop() or kill(), on the same port, so clients
    // that knew it find it there. Same bounds and errorString() as start().
    bool restart();
    // SIGSTOP / SIGCONT: the process stays, its connections stay open, and
    // nothing is answered until it is continued: a link gone silent.
    bool pause() { return m_process.pause(); }
    bool resume() { return m_process.resume(); }

    // The TLS port; 0 without a certificate.
    quint16 tlsPort() const { return m_tlsPort; }

private:
    bool startOnce() override;
    bool launchNgircd();
    bool tlsAnswers();
    bool usesTls() const { return !m_options.tlsCertFile.isEmpty() && !m_options.tlsKeyFile.isEmpty(); }
    void writeConfig();

    Options m_options;
    quint16 m_tlsPort = 0;
};
