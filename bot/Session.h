#pragma once

// The bot session: connects with the current profile, registers, answers pings
// and ident queries, joins the channel when the greeting ends, and answers
// "!info" and the user's commands in that channel.
//
// The window is a thin face on it: it shows status() and enables its two
// buttons from onlineEnabled() / offlineEnabled() whenever viewChanged() fires.
// The button handlers throw AppError; failures raised by socket events come out
// of errorOccurred(), after the window has been updated for them.

#include "bot/LineCutter.h"
#include "storage/Profile.h"

#include <QAbstractSocket>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <functional>

class QSslSocket;
class IdentResponder;

class Session : public QObject
{
    Q_OBJECT
public:
    // Gives the reply lines stored for a PRIVMSG text (empty when there are none).
    using ReplyLookup = std::function<QByteArrayList(const QByteArray &text)>;

    static constexpr quint16 DefaultIdentPort = 113;
    // The most the session takes from the server in one read event.
    static constexpr qint64 ReadChunk = 32 * 1024;

    explicit Session(const TProfile &profile, quint16 identPort = DefaultIdentPort, QObject *parent = nullptr);
    ~Session() override;

    void setReplyLookup(ReplyLookup lookup) { m_replies = std::move(lookup); }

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
    // Connected to the server (the connection is up).
    bool isConnected() const;

signals:
    void viewChanged();
    void errorOccurred(const QString &message);

private:
    void IRCClientConnect();
    void IRCClientRead();
    void IRCClientDisconnect();
    void IRCClientError(QAbstractSocket::SocketError error);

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
    QString m_host; // where the next connection goes
    quint16 m_port = 0;
    bool m_reading = false; // inside a read: sends leave together at its end

    QString m_status;
    bool m_onlineEnabled = false;
    bool m_offlineEnabled = false;
};
