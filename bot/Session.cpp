#include "bot/Session.h"

#include "common/AppError.h"
#include "bot/IRC.h"
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"

#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <cstring>
#include <utility>

namespace {
const QString StatusOffline = QStringLiteral("Status: Offline");
const QString StatusOnline = QStringLiteral("Status: Online");
} // namespace

Session::Session(const TProfile &profile, quint16 identPort, QObject *parent)
    : QObject(parent),
      m_profile(profile),
      IRCClient(new QSslSocket(this)),
      IdentServer(new IdentResponder(identPort, this)),
      m_status(StatusOffline)
{
    // Read at most this much per read event. Unbounded, a busy channel makes
    // each read a fresh block of a hundred kilobytes or more, which the
    // allocator gives back to the system and takes anew every time: page
    // faults and heap trims on every read. Bounded, the blocks are reused;
    // the bytes past the bound wait in the system's buffer for the next event.
    IRCClient->setReadBufferSize(ReadChunk);
    connect(IRCClient, &QSslSocket::connected, this, &Session::IRCClientConnect);
    connect(IRCClient, &QSslSocket::encrypted, this, &Session::IRCClientEncrypted);
    connect(IRCClient, &QSslSocket::sslErrors, this, &Session::IRCClientSslErrors);
    connect(IRCClient, &QSslSocket::readyRead, this, &Session::IRCClientRead);
    connect(IRCClient, &QSslSocket::disconnected, this, [this] {
        // A TLS connection that ends in its handshake was never made: that is a
        // failed attempt, which leaves the window as Online left it.
        if (m_established)
            IRCClientDisconnect();
    });
    connect(IRCClient, &QSslSocket::errorOccurred, this, &Session::IRCClientError);
}

Session::~Session()
{
    // Let a QUIT still in the buffer reach the server before the socket goes.
    if (IRCClient->state() == QAbstractSocket::ClosingState)
        IRCClient->waitForDisconnected(2000);
    IRCClient->disconnect(this);
}

bool Session::isConnected() const
{
    return IRCClient->state() == QAbstractSocket::ConnectedState && (!m_tls || IRCClient->isEncrypted());
}

void Session::setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    // The system's list is named as well: a configuration given its own list
    // would otherwise stop consulting the system store.
    QSslConfiguration configuration = IRCClient->sslConfiguration();
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + certificates);
    IRCClient->setSslConfiguration(configuration);
}

void Session::setOnlineEnabled(bool enabled)
{
    setButtons(enabled, m_offlineEnabled);
}

void Session::OnlineButtonClick()
{
    const QString server = QString::fromLatin1(m_profile.Server);
    const quint16 port = m_profile.Port;
    if (isConnected() && (server.compare(m_host, Qt::CaseInsensitive) != 0 || port != m_port))
        throw AppError(QStringLiteral("Cannot change the server or port while connected"));
    m_host = server;
    m_port = port;

    IdentServer->start();

    if (!isConnected()) {
        const bool tls = server.startsWith(TlsPrefix, Qt::CaseInsensitive);
        const QString host = tls ? server.mid(TlsPrefix.size()) : server;
        if (host.trimmed().isEmpty()) {
            IRCClientDisconnect();
            throw AppError(QStringLiteral("No server address given"));
        }
        IRCClient->abort();
        m_cutter.clear();
        m_tls = tls;
        m_established = false;
        m_sslErrors.clear();
        // On TLS the certificate is checked against the system's store and the host name.
        if (tls)
            IRCClient->connectToHostEncrypted(host, port);
        else
            IRCClient->connectToHost(host, port);
    }
    setButtons(false, true);
}

void Session::OfflineButtonClick()
{
    send(IRC::MakeQuit(QByteArray("\x02\x03" "8,1 ") + Product::Banner));
    IdentServer->stop();
    if (isConnected())
        IRCClient->disconnectFromHost(); // closes once the QUIT is out
    setStatus(StatusOffline);
}

void Session::IRCClientConnect()
{
    IRCClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!m_tls) // on TLS the login waits for the handshake: nothing goes out in plain text
        login();
}

void Session::IRCClientEncrypted()
{
    login();
}

void Session::IRCClientSslErrors(const QList<QSslError> &errors)
{
    // Kept for the handshake error that follows: it names only the first.
    m_sslErrors.clear();
    for (const QSslError &error : errors)
        m_sslErrors += error.errorString();
}

void Session::login()
{
    m_established = true;
    send(IRC::MakeLogin(m_profile.Nick, Product::Name, Product::Banner));
}

void Session::IRCClientRead()
{
    const QByteArray received = IRCClient->readAll();
    m_reading = true;
    m_cutter.feed(received, [this](const QByteArray &line) {
        try {
            HandleLine(line);
        } catch (const AppError &e) {
            reportLater(e.message());
        }
    });
    m_reading = false;
    if (isConnected())
        IRCClient->flush();
}

void Session::IRCClientDisconnect()
{
    m_cutter.clear();
    setView(StatusOffline, true, false);
}

void Session::IRCClientError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        if (m_established)
            return; // an ordinary end of the connection: the disconnect handler covers it
        break; // closed in the TLS handshake: the attempt failed
    case QAbstractSocket::HostNotFoundError:
        IRCClientDisconnect();
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        if (!m_sslErrors.isEmpty()) {
            reportLater(std::exchange(m_sslErrors, {}).join(u'\n'));
            return;
        }
        break;
    default:
        break;
    }
    reportLater(IRCClient->errorString());
}

void Session::HandleLine(const QByteArray &line)
{
    // Views into the line: most lines are channel talk that needs no copy.
    const QByteArrayView command = IRC::CommandOf(line);

    if (IRC::IsPing(line))
        send(IRC::MakePong(line));

    if (command == "422" || command == "376") {
        IdentServer->stop();
        send(IRC::MakeJoin(m_profile.Channel));
        setStatus(StatusOnline);
    }

    if (command != "PRIVMSG")
        return;

    // The lookup gets an array of its own, as it may keep the text. It is
    // written into the same buffer line after line, which allocates only when
    // the buffer is too small or the lookup kept the last text (shared).
    const QByteArrayView textView = IRC::TextOf(line);
    m_text.resize(textView.size());
    if (!textView.isEmpty())
        std::memcpy(m_text.data(), textView.data(), size_t(textView.size()));
    const QByteArray &text = m_text;
    if (text == "!info") {
        for (const QByteArray &boxLine : InfoBox())
            sendPrivMsg(boxLine);
    }
    SendCommandReply(text);
}

void Session::SendCommandReply(const QByteArray &text)
{
    if (!m_replies)
        return;
    // Held const: a range-for over a non-const temporary list detaches it,
    // which allocates even when the list is empty, as it is for most lines.
    const QByteArrayList replies = m_replies(text);
    for (const QByteArray &reply : replies)
        sendPrivMsg(reply.isEmpty() ? QByteArray(" ") : reply);
}

void Session::sendPrivMsg(const QByteArray &text)
{
    const QByteArray &channel = m_profile.Channel;
    for (const QByteArray &piece : IRC::SplitText(text, IRC::MaxPrivMsgText(channel)))
        send(IRC::MakePrivMsg(channel, piece));
}

void Session::send(const QByteArray &text)
{
    if (!isConnected())
        return;
    IRCClient->write(text);
    if (!m_reading)
        IRCClient->flush();
}

void Session::reportLater(const QString &message)
{
    // Queued, so the window has taken in any disconnect before the error is shown.
    QMetaObject::invokeMethod(this, [this, message] { emit errorOccurred(message); }, Qt::QueuedConnection);
}

void Session::setView(const QString &status, bool online, bool offline)
{
    if (status == m_status && online == m_onlineEnabled && offline == m_offlineEnabled)
        return;
    m_status = status;
    m_onlineEnabled = online;
    m_offlineEnabled = offline;
    emit viewChanged();
}

void Session::setStatus(const QString &status)
{
    setView(status, m_onlineEnabled, m_offlineEnabled);
}

void Session::setButtons(bool online, bool offline)
{
    setView(m_status, online, offline);
}
