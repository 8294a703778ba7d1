#pragma once

// The bot session: connects with the current profile, registers, answers pings
// and ident queries, joins the channel when the greeting ends, and answers
// "!info" and the user's commands in that channel. A server text that begins
// with "ircs://" connects with TLS; the login then waits for the handshake.
//
// The window is a thin face on it: it shows status() and enables its two
// buttons from onlineEnabled() / offlineEnabled() whenever viewChanged() fires.
// The button handlers throw AppError; failures raised by socket events come out
// of errorOccurred(), after the window has been updated for them.

#include "bot/LineCutter.h"
#include "storage/Profile.h"

#include <QAbstractSocket>
#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <functional>

class QSslError;
class QSslSocket;
class IdentResponder;

class Session : public QObject
{
    Q_OBJECT
public:
    // Gives the reply lines stored for a PRIVMSG text (empty when there are none).
    using ReplyLookup = std::function<QByteArrayList(const QByteArray &text)>;

    static constexpr quint16 DefaultIdentPort = 113;
    // A server text that begins with this (in any case) asks for TLS to the host after it.
    static constexpr QLatin1StringView TlsPrefix{"ircs://"};
    // The most the session takes from the server in one read event.
    static constexpr qint64 ReadChunk = 32 * 1024;

    explicit Session(const TProfile &profile, quint16 identPort = DefaultIdentPort, QObject *parent = nullptr);
    ~Session() override;

    void setReplyLookup(ReplyLookup lookup) { m_replies = std::move(lookup); }
    // Trusts these certificate authorities as well as the system's on the TLS
    // connections that follow. For tests with a server of their own: the program
    // never calls it, so it trusts the system's store alone.
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates);

    // What the window shows.
    QString status() const { return m_status; }
    bool onlineEnabled() const { return m_onlineEnabled; }
    bool offlineEnabled() const { return m_offlineEnabled; }
    // The window's own enabling rule (a profile became current) sets Online too.
    void setOnlineEnabled(bool enabled);

    // Go online / go offline. Throw AppError on failure.
    void OnlineButtonClick();
    void OfflineButtonClick();

    // One received line, without its line end.
    void HandleLine(const QByteArray &line);
    // Sends the stored reply of the command text, if any, to the channel.
    void SendCommandReply(const QByteArray &text);

    QSslSocket *ircClient() const { return IRCClient; }
    IdentResponder *identServer() const { return IdentServer; }
    // Connected to the server (the connection is up and, on TLS, its handshake done).
    bool isConnected() const;
    // The current attempt or connection uses TLS.
    bool isTls() const { return m_tls; }

signals:
    void viewChanged();
    void errorOccurred(const QString &message);

private:
    void IRCClientConnect();
    void IRCClientEncrypted();
    void IRCClientSslErrors(const QList<QSslError> &errors);
    void IRCClientRead();
    void IRCClientDisconnect();
    void IRCClientError(QAbstractSocket::SocketError error);

    void login();
    void send(const QByteArray &text);
    void sendPrivMsg(const QByteArray &text);
    void reportLater(const QString &message);
    void setView(const QString &status, bool online, bool offline);
    void setStatus(const QString &status);
    void setButtons(bool online, bool offline);

    const TProfile &m_profile;
    QSslSocket *IRCClient;
    IdentResponder *IdentServer;
    ReplyLookup m_replies;
    LineCutter m_cutter;
    QByteArray m_text; // the text of the PRIVMSG being handled
    QString m_host; // the server text of the current connection, prefix included
    quint16 m_port = 0;
    bool m_tls = false; // the current attempt or connection uses TLS
    bool m_established = false; // the current connection was made (on TLS: its handshake succeeded)
    QStringList m_sslErrors; // why the current handshake refused the server's certificate
    bool m_reading = false; // inside a read: sends leave together at its end

    QString m_status;
    bool m_onlineEnabled = false;
    bool m_offlineEnabled = false;
};
