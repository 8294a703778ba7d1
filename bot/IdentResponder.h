// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ident service that IRC servers query while the bot registers: one answer
// per connection, given once the request line has arrived, then the connection
// closes. Bounded against abuse: few connections, short requests, short lives.

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class IdentResponder : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 16;
    static constexpr qsizetype MaxRequest = 1024;
    static constexpr int TimeoutMs = 10'000;

    // Why the last start() could not listen: the port is held by another
    // program (another bot registering, which frees it soon), or this program
    // may not open it at all (a port below 1024 without root or the capability).
    enum class Failure : quint8 { None, InUse, NotPermitted, Other };
    static Failure FailureOf(QAbstractSocket::SocketError error);
    // The one line said when the port is not permitted and the bot goes on
    // without ident, naming the setcap that lets program open it.
    static QString WithoutIdentText(quint16 port, const QString &program);

    explicit IdentResponder(quint16 port, QObject *parent = nullptr);
    ~IdentResponder() override;

    // Starts listening on all local addresses; throws AppError when it cannot.
    // Does nothing while already listening.
    void start();
    // Stops listening and closes every accepted connection.
    void stop();

    Failure failure() const { return m_failure; }
    // WithoutIdentText for this port and the running program.
    QString withoutIdentText() const;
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
    Failure m_failure = Failure::None;
    QTcpServer *m_server;
    QList<QTcpSocket *> m_connections; // oldest first
};
