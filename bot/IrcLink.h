// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The connection of one attempt to the IRC server, made anew for each attempt
// on the same link object: the client socket IRCClient (a plain QTcpSocket, or
// a QSslSocket for TLS with the system's authorities, extra ones for tests and
// a client certificate for an EXTERNAL login), the received bytes cut into
// lines, and the way out: the paced SendQueue, or straight to the socket when
// pacing is off.
//
// The lines of one read are handed to the session one by one, and what the
// session sends meanwhile leaves together at the end of the read, in one write.
// The link decides nothing about the session: it says when the connection is
// up, when it is ready for the login, when it closed or failed, and the
// session chooses what follows.

#include "bot/AccountLogin.h"
#include "bot/LineCutter.h"
#include "bot/LineSink.h"
#include "bot/SendQueue.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <functional>

class QSslError;
class QTcpSocket;
class QTimer;
struct ClientCertificate;

class IrcLink : public QObject, public LineSink
{
    Q_OBJECT
public:
    // One received line without its line end; it refers to the read's bytes,
    // so it is valid only during the call.
    using LineHandler = std::function<void(const QByteArray &line)>;
    // Runs once per read from the server, after the bytes are taken and
    // before their lines are handled.
    using ReadHook = std::function<void()>;

    // The most the link takes from the server in one read event.
    static constexpr qint64 ReadChunk = 64 * 1024;

    explicit IrcLink(LineHandler onLine, QObject *parent = nullptr);
    // Lets a QUIT still in the socket's buffer reach the server (2 s at most).
    ~IrcLink() override;

    // Trusted besides the system's on the TLS attempts that follow.
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates) { m_extraCas = certificates; }
    void setReadHook(ReadHook hook) { m_readHook = std::move(hook); }

    // A socket of its own for the next attempt, with TLS or without. The last
    // one is closed at once, without its events, and deleted later.
    void renew(bool tls);
    // Offered in the TLS handshake of this attempt (an EXTERNAL login).
    void useClientCertificate(const ClientCertificate &certificate);
    // The one server certificate this attempt accepts, by its SHA-256
    // fingerprint (64 lower-case hex digits): whoever issued it and whatever
    // name and dates it holds. Any other certificate fails the attempt as a
    // refused handshake, naming both fingerprints, before a line is sent.
    // Empty: the certificate is verified as usual.
    void pinCertificate(const QByteArray &fingerprint);
    // Starts the attempt on the socket of renew(). Paced, the lines wait in
    // the queue, at the strictest pace until setPaceModel() names the server's.
    void connectTo(const QString &host, quint16 port, bool paced);
    void setPaceModel(const PaceModel &model);
    // At once, ahead of what waits, and not charged to the pace: the CAP
    // negotiation's own lines (see CapNegotiator). withNext: left for the
    // next send to write with it, in one write.
    void sendUnpaced(const QByteArray &lines, bool withNext = false);
    // 005 UTF8ONLY: from now on every line is converted from Latin-1 to UTF-8
    // on its way out, each cut to 512 bytes between characters (Utf8Only).
    // A new connection sends its bytes as they are again.
    void setUtf8Only(bool on) { m_utf8 = on; }

    void send(const QByteArray &lines) override;
    // Written before any queued line; the queue counts it all the same.
    void sendAhead(const QByteArray &lines) override;
    bool isUp() const override;
    qsizetype queuedLines() const override;
    // Lines dropped because the queue was full, over the link's life.
    qint64 droppedLines() const { return m_queue.dropped(); }
    // "PING :tervalon-N", ahead of the queue: asks the server for a sign of life.
    void ping();

    // The number the queue gave the last line it took in (see SendQueue).
    qint64 lastQueued() const override { return m_queue.lastNumber(); }
    qint64 leftUpTo() const override { return m_queue.leftUpTo(); }
    // Takes back the lines of these numbers that still wait.
    void withdraw(qint64 first, qint64 last) { m_queue.withdraw(first, last); }
    // The account login's way out: its lines wait in the queue like the
    // others and it learns their numbers there, so its wait for the server
    // runs from when they were written (linesLeft). Only its abort goes ahead.
    AccountLogin::Wire loginWire();
    // The queued lines go unsent.
    void discardQueued();
    // Nothing of the connection that ended reaches the next one: neither its
    // queued lines nor a line it left unfinished.
    void forget();

    // Closes once what is written is out; the end comes as closed().
    void close();
    // The same, but the link says nothing more of this connection.
    void closeQuietly();
    // Closes at once, saying nothing more of this connection.
    void drop();

    QTcpSocket *socket() const { return IRCClient; }
    // Handing the lines of a read to the session: what it sends waits for the read's end.
    bool isReading() const { return m_reading; }
    bool isTls() const { return m_tls; }
    // The connection was made, on TLS with its handshake; until close or drop.
    bool isEstablished() const { return m_established; }
    // Why the last handshake refused the server's certificate; empty once taken.
    QStringList takeCertificateErrors();
    const QStringList &certificateErrors() const { return m_sslErrors; }
    // The certificate a server showed in the last TLS handshake, accepted or
    // refused: its SHA-256 fingerprint (64 lower-case hex digits) and where.
    // Empty before the first one.
    struct SeenCertificate
    {
        QString host;
        quint16 port = 0;
        QByteArray fingerprint;
    };
    SeenCertificate lastCertificate() const { return m_seen; }
    QString errorString() const;

signals:
    // The TCP connection is up.
    void connected();
    // Ready for the login: right after connected(), on TLS once the handshake is done.
    void established();
    // A read brought at least one whole line.
    void linesRead();
    // The end of a read that brought lines: what the session sent meanwhile
    // has been written (or queued, when paced), or the connection ended in it.
    void readEnded();
    // The socket closed, by either side.
    void closed();
    void failed(QAbstractSocket::SocketError error);
    void droppedLinesChanged(qint64 dropped);
    // Lines dropped since the last time this was said: once per turn of the
    // event loop, however many a flood dropped one by one.
    void linesDropped(qint64 count);
    // Every queued line up to this number has been written to the socket (or
    // taken back): a caller whose lines are among them knows they are out.
    void linesLeft(qint64 upTo);

private:
    void IRCClientConnect();
    void IRCClientEncrypted();
    void IRCClientSslErrors(const QList<QSslError> &errors);
    void noteServerCertificate();
    void IRCClientRead();
    void drain();
    void noteDropped();

    LineHandler m_onLine;
    ReadHook m_readHook;
    QTcpSocket *IRCClient = nullptr;
    QList<QSslCertificate> m_extraCas;
    LineCutter m_cutter;
    bool m_utf8 = false; // the server announced UTF8ONLY
    SendQueue m_queue;
    QTimer *m_paceTimer;
    qint64 m_pings = 0;
    qint64 m_droppedTold = 0; // dropped lines already said by linesDropped()
    bool m_droppedPending = false;
    bool m_paced = false;
    bool m_tls = false; // the current attempt or connection uses TLS
    bool m_established = false;
    bool m_reading = false; // inside a read: sends leave together at its end
    QStringList m_sslErrors;
    QByteArray m_pin; // of this attempt; empty: verified as usual
    SeenCertificate m_seen;
    QString m_host; // of the current attempt
    quint16 m_port = 0;
    QString m_pinRefusal; // why the pinned attempt refused the server's certificate
    QByteArray m_received; // the bytes of the current read
};
