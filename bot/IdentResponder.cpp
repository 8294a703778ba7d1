// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IdentResponder.h"

#include "common/AppError.h"
#include "bot/IRC.h"
#include "common/Product.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Answers ident queries over TCP, one reply per connection. Each accepted socket joins a list kept
// oldest first, and new data, a disconnect, the timeout or stop() all lead to the same removal, so
// the list decides whether a socket is still served. A failed start records its reason before
// throwing, and the caller can read it afterwards to choose how to go on.
IdentResponder::Failure IdentResponder::FailureOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::SocketAccessError:
        return Failure::NotPermitted;
    case QAbstractSocket::AddressInUseError:
        return Failure::InUse;
    default:
        return Failure::Other;
    }
}

QString IdentResponder::WithoutIdentText(quint16 port, const QString &program)
{
    return QStringLiteral("The ident port %1 may not be opened here: online without ident (the server shows the user "
                          "name with a \"~\"); to answer ident, run: sudo setcap cap_net_bind_service=+ep %2")
        .arg(port)
        .arg(program);
}

QString IdentResponder::withoutIdentText() const
{
    return WithoutIdentText(m_port, QCoreApplication::applicationFilePath());
}

IdentResponder::IdentResponder(quint16 port, QObject *parent)
    : QObject(parent), m_port(port), m_server(new QTcpServer(this))
{
    m_server->setMaxPendingConnections(5);
    connect(m_server, &QTcpServer::newConnection, this, &IdentResponder::IdentServerClientConnect);
}

IdentResponder::~IdentResponder()
{
    stop();
}

void IdentResponder::start()
{
    if (m_server->isListening())
        return;
    m_failure = Failure::None;
    if (!m_server->listen(QHostAddress::Any, m_port)) {
        m_failure = FailureOf(m_server->serverError());
        throw AppError(QStringLiteral("Ident server on port %1: %2").arg(m_port).arg(m_server->errorString()));
    }
}

void IdentResponder::stop()
{
    m_server->close();
    // Ends because each drop() takes the first entry out of the list.
    while (!m_connections.isEmpty())
        drop(m_connections.first());
}

bool IdentResponder::isListening() const
{
    return m_server->isListening();
}

quint16 IdentResponder::serverPort() const
{
    return m_server->serverPort();
}

void IdentResponder::IdentServerClientConnect()
{
    while (QTcpSocket *connection = m_server->nextPendingConnection()) {
        // With 16 held, the seventeenth pushes out the oldest, so newcomers are still served.
        if (m_connections.size() >= MaxConnections)
            drop(m_connections.first());
        m_connections.append(connection);
        connect(connection, &QTcpSocket::readyRead, this, [this, connection] { readRequest(connection); });
        connect(connection, &QTcpSocket::disconnected, this, [this, connection] { drop(connection); });
        // The socket is the timer's context, so the timer cannot fire on a deleted one.
        QTimer::singleShot(m_timeoutMs, connection, [this, connection] { drop(connection); });
        readRequest(connection); // the request may have come with the connection
    }
}

void IdentResponder::readRequest(QTcpSocket *connection)
{
    if (!m_connections.contains(connection))
        return;
    // Peeking leaves the bytes in place, so a request arriving in pieces is seen from its start
    // each time. The extra byte tells a full 1024 from too many: 1025 without an LF ends the
    // connection, 1024 keep waiting.
    const QByteArray seen = connection->peek(MaxRequest + 1);
    const qsizetype lf = seen.indexOf('\n');
    if (lf < 0) {
        if (seen.size() > MaxRequest)
            drop(connection); // no line within the cap: no answer
        return;
    }
    const QByteArray reply = IRC::MakeIdentReply(seen.left(lf), Product::Name, Product::Name);
    connection->write(reply);
    connection->flush();
    emit answered(reply);
    drop(connection);
}

void IdentResponder::drop(QTcpSocket *connection)
{
    // Makes a second call harmless, as when the timeout fires after the answer.
    if (!m_connections.removeOne(connection))
        return;
    connection->disconnect(this);
    connection->disconnectFromHost(); // sends what is still buffered, then closes
    // Deferred, since this can run inside one of the socket's own signals.
    connection->deleteLater();
}
