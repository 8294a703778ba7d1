// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A hand-driven IRC server on 127.0.0.1 (port 0) for exact bytes and timing:
// the test writes exactly what the bot gets (split reads, bare LF, huge lines),
// reads exactly what the bot sent, and closes or resets the connection.
// It serves the latest connection it accepted. Given a TLS configuration (a
// certificate and key) it speaks TLS, and a connection counts once its
// handshake is done.
//
// With the ircu model on (setIrcuFloodModel), what the bot sends is taken as
// ircu 2.10.12 would take it (IrcuFloodModel): received() grows only by the
// lines the model has handled, processedLines() tells when, and a bot that
// sends too much is closed with ircu's Excess Flood line.

#include "tests/support/IrcuFloodModel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class QSslConfiguration;
class QSslCertificate;

class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 5'000;

    explicit ScriptedServer(QObject *parent = nullptr);
    explicit ScriptedServer(const QSslConfiguration &tls, QObject *parent = nullptr);
    ~ScriptedServer() override;

    quint16 port() const { return m_server->serverPort(); }
    // Connections accepted so far.
    int connectionCount() const { return m_accepted; }
    // Waits until a connection is open.
    bool waitForConnection(int timeoutMs = TimeoutMs);

    // Writes the bytes as one write, handed to the system at once.
    void write(const QByteArray &bytes);
    // Everything the bot sent on the current connection, and the same emptied.
    QByteArray received() const { return m_received; }
    QByteArray takeReceived();

    // Waits (bounded) for bytes on the current connection without running the
    // event loop, so a test inside one of the bot's handlers can tell whether
    // the bot has already handed them to the system; they join received().
    bool waitForBytesNow(int timeoutMs);

    // The current connection is open from this side and the bot has not closed it.
    bool isPeerConnected() const;
    bool waitForPeerClosed(int timeoutMs = TimeoutMs);

    // Off by default; applies to connections accepted from then on.
    void setIrcuFloodModel(bool on) { m_ircuModel = on; }
    // The lines the ircu model has handled on the current connection, with times.
    QList<IrcuFloodModel::Line> processedLines() const;
    // The ircu model closed the current connection for Excess Flood.
    bool excessFlood() const { return m_excessFlood; }

    // On TLS, the certificate the client showed on the current connection (null for none).
    QSslCertificate peerCertificate() const;

    // An orderly close (FIN).
    void close();
    // A reset (RST): lingering off, so closing the socket aborts the connection.
    void reset();

private:
    void accept();

    std::unique_ptr<QTcpServer> m_server;
    QPointer<QTcpSocket> m_peer;
    QPointer<IrcuFloodModel> m_model;
    bool m_ircuModel = false;
    bool m_excessFlood = false;
    QList<IrcuFloodModel::Line> m_processed; // kept past the model, which goes with its socket
    QByteArray m_received;
    int m_accepted = 0;
    bool m_peerClosed = false;
};
