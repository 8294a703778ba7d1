// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ident service that IRC servers query while the bot registers: one answer
// per connection, given once the request line has arrived, then the connection
// closes. Bounded against abuse: few connections, short requests, short lives.

#include <QHostAddress>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

class IdentResponder : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 16;
    static constexpr qsizetype MaxRequest = 1024;
    static constexpr int TimeoutMs = 10'000;

    explicit IdentResponder(quint16 port, QObject *parent = nullptr);
    ~IdentResponder() override;

    // Starts listening on all local addresses; throws AppError when it cannot.
    // Does nothing while already listening.
    void start();
    // Stops listening and closes every accepted connection.
    void stop();

    bool isListening() const;
    // The port actually listened on (useful when constructed with port 0).
    quint16 serverPort() const;
    int connectionCount() const { return int(m_connections.size()); }
    // How long a connection may take to send its request; later ones get it.
    void setTimeout(int ms) { m_timeoutMs = ms; }

signals:
    void answered(const QByteArray &reply);

private:
    void IdentServerClientConnect();
    void readRequest(QTcpSocket *connection);
    void drop(QTcpSocket *connection);

    quint16 m_port;
    int m_timeoutMs = TimeoutMs;
    QTcpServer *m_server;
    QList<QTcpSocket *> m_connections; // oldest first
};
