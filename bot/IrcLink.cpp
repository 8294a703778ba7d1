// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/IrcLink.h"

#include "bot/ClientCertificate.h"
#include "bot/IRC.h"
#include "bot/Utf8Only.h"

#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

IrcLink::IrcLink(LineHandler onLine, QObject *parent)
    : QObject(parent), m_onLine(std::move(onLine)), m_paceTimer(new QTimer(this))
{
    renew(false);
    m_paceTimer->setSingleShot(true);
    connect(m_paceTimer, &QTimer::timeout, this, &IrcLink::drain);
}

IrcLink::~IrcLink()
{
    // Cut loose first: the wait below may see the connection end, and its
    // signals must not reach a session (and the window's slots) being torn down.
    IRCClient->disconnect(this);
    // Let a QUIT still in the buffer reach the server before the socket goes.
    if (IRCClient->state() == QAbstractSocket::ClosingState)
        IRCClient->waitForDisconnected(2000);
}

// A socket per attempt, of the kind it needs: a plain connection never loads
// the TLS library. The old one goes once control is back in the event loop, as
// this may run from one of its own signals' consequences.
void IrcLink::renew(bool tls)
{
    m_utf8 = false;
    m_pin.clear();
    if (IRCClient) {
        IRCClient->disconnect(this);
        IRCClient->abort();
        IRCClient->deleteLater();
    }
    if (tls) {
        auto *client = new QSslSocket(this);
        if (!m_extraCas.isEmpty()) {
            // The system's list is named as well: a configuration given its own
            // list would otherwise stop consulting the system store.
            QSslConfiguration configuration = client->sslConfiguration();
            configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCas);
            client->setSslConfiguration(configuration);
        }
        connect(client, &QSslSocket::encrypted, this, &IrcLink::IRCClientEncrypted);
        connect(client, &QSslSocket::sslErrors, this, &IrcLink::IRCClientSslErrors);
        IRCClient = client;
    } else {
        IRCClient = new QTcpSocket(this);
    }
    // Read at most this much per read event. Unbounded, a busy channel makes
    // each read a fresh block of a hundred kilobytes or more, which the
    // allocator gives back to the system and takes anew every time: page
    // faults and heap trims on every read. Bounded, the blocks are reused;
    // the bytes past the bound wait in the system's buffer for the next event.
    IRCClient->setReadBufferSize(ReadChunk);
    connect(IRCClient, &QTcpSocket::connected, this, &IrcLink::IRCClientConnect);
    connect(IRCClient, &QTcpSocket::readyRead, this, &IrcLink::IRCClientRead);
    connect(IRCClient, &QTcpSocket::disconnected, this, &IrcLink::closed);
    connect(IRCClient, &QTcpSocket::errorOccurred, this, &IrcLink::failed);
}

void IrcLink::useClientCertificate(const ClientCertificate &certificate)
{
    if (auto *client = qobject_cast<QSslSocket *>(IRCClient)) {
        client->setLocalCertificate(certificate.certificate);
        client->setPrivateKey(certificate.key);
    }
}

void IrcLink::pinCertificate(const QByteArray &fingerprint)
{
    m_pin = fingerprint;
    // The pin is the whole check: no authority, name or date is asked. The
    // certificate is still requested, and compared once the handshake is done.
    if (auto *client = qobject_cast<QSslSocket *>(IRCClient))
        client->setPeerVerifyMode(m_pin.isEmpty() ? QSslSocket::AutoVerifyPeer : QSslSocket::QueryPeer);
}

void IrcLink::connectTo(const QString &host, quint16 port, bool paced)
{
    m_cutter.clear();
    m_pinRefusal.clear();
    m_host = host;
    m_port = port;
    m_tls = qobject_cast<QSslSocket *>(IRCClient) != nullptr;
    m_established = false;
    m_sslErrors.clear();
    m_paced = paced;
    m_queue.setModel(PaceModel());
    // On TLS the certificate is checked against the system's store and the host name.
    if (m_tls)
        static_cast<QSslSocket *>(IRCClient)->connectToHostEncrypted(host, port);
    else
        IRCClient->connectToHost(host, port);
}

void IrcLink::setPaceModel(const PaceModel &model)
{
    m_queue.setModel(model);
}

bool IrcLink::isUp() const
{
    if (IRCClient->state() != QAbstractSocket::ConnectedState)
        return false;
    const auto *tls = qobject_cast<const QSslSocket *>(IRCClient);
    return !m_tls || (tls && tls->isEncrypted());
}

qsizetype IrcLink::queuedLines() const
{
    return m_queue.size();
}

void IrcLink::send(const QByteArray &given)
{
    if (!isUp())
        return;
    const QByteArray lines = m_utf8 ? Utf8Only::FromLatin1Lines(given) : given;
    if (!m_paced) {
        IRCClient->write(lines);
        if (!m_reading)
            IRCClient->flush();
        return;
    }
    // A text of several lines (the login) takes one place per line, each
    // with its CR LF.
    qsizetype start = 0;
    while (start < lines.size()) {
        qsizetype end = lines.indexOf('\n', start);
        end = end < 0 ? lines.size() : end + 1;
        if (!m_queue.push(lines.mid(start, end - start))) {
            emit droppedLinesChanged(m_queue.dropped());
            noteDropped();
        }
        start = end;
    }
    if (!m_reading)
        drain();
}

void IrcLink::noteDropped()
{
    if (std::exchange(m_droppedPending, true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        m_droppedPending = false;
        const qint64 dropped = m_queue.dropped();
        if (dropped > m_droppedTold)
            emit linesDropped(dropped - std::exchange(m_droppedTold, dropped));
    }, Qt::QueuedConnection);
}

void IrcLink::sendAhead(const QByteArray &given)
{
    if (!isUp())
        return;
    const QByteArray lines = m_utf8 ? Utf8Only::FromLatin1Lines(given) : given;
    // Written before any queued line is: those go out only in drain().
    IRCClient->write(lines);
    m_queue.charge(lines.size());
    if (!m_reading)
        IRCClient->flush();
}

void IrcLink::sendUnpaced(const QByteArray &lines, bool withNext)
{
    if (!isUp())
        return;
    IRCClient->write(m_utf8 ? Utf8Only::FromLatin1Lines(lines) : lines);
    if (!m_reading && !withNext)
        IRCClient->flush();
}

void IrcLink::ping()
{
    sendAhead(IRC::MakePing("tervalon-" + QByteArray::number(++m_pings)));
}

// The lines whose turn has come, in one write; the timer wakes for the next.
void IrcLink::drain()
{
    if (!isUp())
        return;
    const QByteArray due = m_queue.take();
    if (!due.isEmpty())
        IRCClient->write(due);
    IRCClient->flush();
    emit linesLeft(m_queue.leftUpTo());
    const qint64 next = m_queue.nextInMs();
    if (next < 0)
        m_paceTimer->stop();
    else
        m_paceTimer->start(int(qMin<qint64>(next, 24 * 3600 * 1000)));
}

void IrcLink::discardQueued()
{
    m_queue.clear();
    m_paceTimer->stop();
}

void IrcLink::forget()
{
    m_cutter.clear();
    discardQueued();
}

void IrcLink::close()
{
    IRCClient->disconnectFromHost();
}

void IrcLink::closeQuietly()
{
    m_established = false;
    IRCClient->disconnect(this);
    IRCClient->disconnectFromHost();
}

void IrcLink::drop()
{
    m_established = false;
    IRCClient->disconnect(this);
    IRCClient->abort();
}

QStringList IrcLink::takeCertificateErrors()
{
    return std::exchange(m_sslErrors, {});
}

QString IrcLink::errorString() const
{
    return m_pinRefusal.isEmpty() ? IRCClient->errorString() : m_pinRefusal;
}

void IrcLink::IRCClientConnect()
{
    IRCClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit connected();
    if (!m_tls) { // on TLS the login waits for the handshake: nothing goes out in plain text
        m_established = true;
        emit established();
    }
}

void IrcLink::IRCClientEncrypted()
{
    noteServerCertificate();
    if (!m_pin.isEmpty() && m_seen.fingerprint != m_pin) {
        // Nothing has been sent: the attempt ends as a refused handshake does.
        m_pinRefusal = QStringLiteral("The server's certificate is not the pinned one: the pin is SHA-256 %1, the "
                                      "server showed %2")
                           .arg(QString::fromLatin1(m_pin),
                                m_seen.fingerprint.isEmpty() ? QStringLiteral("no certificate")
                                                              : QString::fromLatin1(m_seen.fingerprint));
        m_sslErrors = {m_pinRefusal};
        IRCClient->disconnect(this);
        IRCClient->abort();
        emit failed(QAbstractSocket::SslHandshakeFailedError);
        return;
    }
    m_established = true;
    emit established();
}

void IrcLink::noteServerCertificate()
{
    const auto *client = qobject_cast<const QSslSocket *>(IRCClient);
    const QSslCertificate certificate = client ? client->peerCertificate() : QSslCertificate();
    m_seen = {m_host, m_port,
              certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256).toHex()};
}

void IrcLink::IRCClientSslErrors(const QList<QSslError> &errors)
{
    // Kept for the handshake error that follows: it names only the first.
    // The certificate's fingerprint is kept too, for the user who would pin it.
    noteServerCertificate();
    m_sslErrors.clear();
    for (const QSslError &error : errors)
        m_sslErrors += error.errorString();
}

void IrcLink::IRCClientRead()
{
    // Into the same block read after read: no allocation per read. The
    // socket holds at most ReadChunk (setReadBufferSize).
    if (m_received.isDetached() || m_received.isNull())
        m_received.resize(qMax<qint64>(IRCClient->bytesAvailable(), 0));
    else
        m_received = QByteArray(qMax<qint64>(IRCClient->bytesAvailable(), 0), Qt::Uninitialized);
    const qint64 got = IRCClient->read(m_received.data(), m_received.size());
    m_received.resize(qMax<qint64>(got, 0));
    const QByteArray &received = m_received;
    // After the bytes are taken: whatever the hook learns then happened
    // before any of these lines was handled.
    if (m_readHook && !received.isEmpty())
        m_readHook();
    m_reading = true;
    bool lines = false;
    m_cutter.feed(received, [this, &lines](const QByteArray &line) {
        if (!m_established)
            return; // the rest of a read after the session closed the connection
        lines = true;
        m_onLine(line);
    });
    m_reading = false;
    if (isUp()) {
        // Once per read: its lines all arrived at the same moment.
        if (lines)
            emit linesRead();
        if (m_paced)
            drain();
        else
            IRCClient->flush();
    }
    if (lines)
        emit readEnded();
}

AccountLogin::Wire IrcLink::loginWire()
{
    return {[this](const QByteArray &lines) {
                const qint64 first = lastQueued() + 1;
                send(lines);
                return AccountLogin::Queued{first, lastQueued()};
            },
            [this](const QByteArray &line) { sendAhead(line); },
            [this](const AccountLogin::Queued &lines) { withdraw(lines.first, lines.last); }};
}
