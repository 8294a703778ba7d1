// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Debian's ZNC (the bouncer) for end-to-end tests: on 127.0.0.1 with a free
// port and a temporary data folder holding the configuration this fixture
// writes (one user with one network pointing at a server of the test, and
// its channel), started with "znc --datadir DIR --foreground" and stopped by
// its PID. Run by root (as CI does), it runs as "nobody": ZNC stalls half a
// minute before it starts as root.
//
// A client logs in with PASS "user/network:password"; ZNC keeps the network
// connected while no client is attached and plays its buffer back to the
// next one that attaches.

#include "tests/support/ServerProcess.h"

#include <QByteArray>
#include <QString>

class ZncServer
{
public:
    struct Options
    {
        quint16 ircPort = 0; // the network's server on 127.0.0.1, plain TCP
        QByteArray user = "tvbot";
        QByteArray network = "local";
        QByteArray password = "znc-s3cret";
        QByteArray nick = "TvBot";
        QByteArray channel = "#tervalon";
        // PEM files of the listener's certificate and key: with both, the
        // listener speaks TLS only.
        QString tlsCertFile;
        QString tlsKeyFile;
    };

    explicit ZncServer(const Options &options);
    ~ZncServer() { stop(); }
    ZncServer(const ZncServer &) = delete;
    ZncServer &operator=(const ZncServer &) = delete;

    // Writes the configuration, starts ZNC and waits (bounded) until its
    // listener answers CAP LS; false with errorString() set otherwise.
    bool start();
    void stop() { m_process.stop(); }
    // Stops it and starts it again on the same port, so clients that knew it
    // find it there: its clients lose their connections, and it connects to
    // the network anew. Same bounds and errorString() as start().
    bool restart();
    bool isRunning() const { return m_process.isRunning(); }
    quint16 port() const { return m_port; }
    // What a client sends as PASS to reach the network.
    QByteArray clientPassword() const { return m_options.user + '/' + m_options.network + ':' + m_options.password; }
    QString errorString() const { return m_error; }
    QString dataDir() const { return m_process.path(); }

    // ZNC's stored form of a password ("sha256#<hash>#<salt>#", as znc
    // --makepass writes it): SHA-256 of the password followed by the salt.
    static QByteArray PasswordHash(const QByteArray &password, const QByteArray &salt);

private:
    bool startOnce(bool samePort = false);
    bool waitUntilListening();
    QByteArray config() const;

    Options m_options;
    ServerProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
