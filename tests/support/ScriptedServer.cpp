// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ScriptedServer.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

// Port 0 leaves the choice of a free port to the system. A plain connection is already pending
// when newConnection comes, so accept() can take it straight away.
ScriptedServer::ScriptedServer(QObject *parent) : QObject(parent), m_server(std::make_unique<QTcpServer>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &ScriptedServer::accept);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("ScriptedServer cannot listen: %s", qPrintable(m_server->errorString()));
}

ScriptedServer::ScriptedServer(const QSslConfiguration &tls, QObject *parent) : QObject(parent)
{
    // Kept in a local of its own type until it is configured: setSslConfiguration() belongs to
    // QSslServer, and m_server only knows a QTcpServer.
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    m_server = std::move(server);
    // A TLS connection is pending only once its handshake is done, long after newConnection.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &ScriptedServer::accept);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("ScriptedServer cannot listen: %s", qPrintable(m_server->errorString()));
}

QSslCertificate ScriptedServer::peerCertificate() const
{
    // The cast gives null for a plain socket as well as for no connection, so both end in a null
    // certificate.
    const auto *tls = qobject_cast<const QSslSocket *>(m_peer.data());
    return tls ? tls->peerCertificate() : QSslCertificate();
}

ScriptedServer::~ScriptedServer()
{
    // The connections are the listener's children and go after this object's
    // members: one still open closes in its destructor and would signal into a
    // half-destroyed server, about a half-destroyed socket.
    const QList<QTcpSocket *> connections = m_server->findChildren<QTcpSocket *>();
    for (QTcpSocket *connection : connections)
        connection->disconnect(this);
    const QList<IrcuFloodModel *> models = m_server->findChildren<IrcuFloodModel *>();
    for (IrcuFloodModel *model : models)
        model->disconnect(this);
}

void ScriptedServer::accept()
{
    // One signal may find several connections waiting. Each is counted and the last one stays:
    // with two pending, the first is aborted in the second round and m_accepted grows by 2.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_accepted;
        if (m_peer)
            m_peer->abort();
        // The state is cleared only after the abort above, which emits disconnected while m_peer
        // is still the old socket and so sets m_peerClosed. Cleared earlier, the new connection
        // would start out as closed.
        m_peer = socket;
        m_received.clear();
        m_peerClosed = false;
        m_model = nullptr;
        m_excessFlood = false;
        m_processed.clear();
        if (m_ircuModel) {
            m_model = new IrcuFloodModel(socket, socket);
            connect(m_model, &IrcuFloodModel::lineProcessed, this, [this, socket](const QByteArray &line) {
                // Each handler remembers its own socket, so a late signal from a replaced
                // connection cannot touch the state of the current one.
                if (socket == m_peer) {
                    m_received += line;
                    m_processed = m_model->processedLines();
                }
            });
            connect(m_model, &IrcuFloodModel::excessFlood, this, [this, socket] {
                if (socket == m_peer)
                    m_excessFlood = true;
            });
        } else {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (socket == m_peer)
                    m_received += socket->readAll();
            });
        }
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_peer)
                m_peerClosed = true;
            // Deleted later because the socket is still emitting this signal. Until then m_peer
            // stays set and m_peerClosed tells that it is over; afterwards the QPointer is null,
            // while m_received can still be read.
            socket->deleteLater();
        });
    }
}

bool ScriptedServer::waitForConnection(int timeoutMs)
{
    return QTest::qWaitFor([this] { return isPeerConnected(); }, timeoutMs);
}

void ScriptedServer::write(const QByteArray &bytes)
{
    if (!m_peer)
        return;
    m_peer->write(bytes);
    m_peer->flush();
}

QList<IrcuFloodModel::Line> ScriptedServer::processedLines() const
{
    return m_processed;
}

QByteArray ScriptedServer::takeReceived()
{
    return std::exchange(m_received, QByteArray());
}

bool ScriptedServer::isPeerConnected() const
{
    return m_peer && !m_peerClosed && m_peer->state() == QAbstractSocket::ConnectedState;
}

bool ScriptedServer::waitForBytesNow(int timeoutMs)
{
    // waitForReadyRead emits readyRead, whose handler appends to received().
    return m_peer && (m_peer->bytesAvailable() > 0 || m_peer->waitForReadyRead(timeoutMs));
}

bool ScriptedServer::waitForPeerClosed(int timeoutMs)
{
    // Also true at once when no connection was ever accepted, so wait for one first.
    return QTest::qWaitFor([this] { return !isPeerConnected(); }, timeoutMs);
}

void ScriptedServer::close()
{
    // Bytes still waiting to be written go out before the connection closes, unlike in reset().
    if (m_peer)
        m_peer->disconnectFromHost();
}

void ScriptedServer::reset()
{
    if (!m_peer)
        return;
    // On with zero seconds: closing drops unsent data and sends RST. It must be set before
    // abort(), which gives up the descriptor.
    const linger abortive{1, 0};
    if (::setsockopt(int(m_peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) != 0)
        qFatal("ScriptedServer cannot turn lingering off: %s", strerror(errno));
    m_peer->abort();
}
