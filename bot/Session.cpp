// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Session.h"

#include "common/AppError.h"
#include "bot/IRC.h"
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"

#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace {
const QString StatusOffline = QStringLiteral("Status: Offline");
const QString StatusOnline = QStringLiteral("Status: Online");

bool SameNick(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The server's words for a refusal: the trailing text, behind what the line
// is about (a channel, a nick) when it names one; never the bot's own nick.
QString RefusalText(const QByteArray &line)
{
    QList<QByteArrayView> params = IRC::ParamsOf(line);
    if (!IRC::CommandOf(line).isEmpty() && !params.isEmpty() && params.size() > 1)
        params.removeFirst(); // the target: the bot itself, or "*"
    QByteArray text;
    for (qsizetype i = 0; i + 1 < params.size(); ++i)
        text += params[i].toByteArray() + (i + 2 < params.size() ? " " : ": ");
    if (!params.isEmpty())
        text += params.last().toByteArray();
    return QString::fromLatin1(text);
}
} // namespace

Session::Session(const TProfile &profile, quint16 identPort, QObject *parent)
    : QObject(parent),
      m_profile(profile),
      IRCClient(nullptr),
      IdentServer(new IdentResponder(identPort, this)),
      m_paceTimer(new QTimer(this)),
      m_nickTimer(new QTimer(this)),
      m_status(StatusOffline)
{
    newClient(false);
    m_paceTimer->setSingleShot(true);
    connect(m_paceTimer, &QTimer::timeout, this, &Session::drain);
    m_nickTimer->setInterval(DefaultNickRetryMs);
    connect(m_nickTimer, &QTimer::timeout, this, &Session::regainNick);
}

Session::~Session()
{
    // Let a QUIT still in the buffer reach the server before the socket goes.
    if (IRCClient->state() == QAbstractSocket::ClosingState)
        IRCClient->waitForDisconnected(2000);
    IRCClient->disconnect(this);
}

// A socket per attempt, of the kind it needs: a plain connection never loads
// the TLS library. The old one goes once control is back in the event loop, as
// this may run from one of its own signals' consequences.
void Session::newClient(bool tls)
{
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
        connect(client, &QSslSocket::encrypted, this, &Session::IRCClientEncrypted);
        connect(client, &QSslSocket::sslErrors, this, &Session::IRCClientSslErrors);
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
    connect(IRCClient, &QTcpSocket::connected, this, &Session::IRCClientConnect);
    connect(IRCClient, &QTcpSocket::readyRead, this, &Session::IRCClientRead);
    connect(IRCClient, &QTcpSocket::disconnected, this, [this] {
        // A TLS connection that ends in its handshake was never made: that is a
        // failed attempt, which leaves the window as Online left it.
        if (m_established)
            IRCClientDisconnect();
        else
            endConnection();
    });
    connect(IRCClient, &QTcpSocket::errorOccurred, this, &Session::IRCClientError);
}

bool Session::isConnected() const
{
    if (IRCClient->state() != QAbstractSocket::ConnectedState)
        return false;
    const auto *tls = qobject_cast<const QSslSocket *>(IRCClient);
    return !m_tls || (tls && tls->isEncrypted());
}

void Session::setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCas = certificates;
}

void Session::setNickRetryInterval(int ms)
{
    m_nickTimer->setInterval(ms);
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
        newClient(tls);
        endConnection();
        m_cutter.clear();
        m_tls = tls;
        m_established = false;
        m_sslErrors.clear();
        m_settings = m_nextSettings;
        m_queue.setModel(PaceModel());
        m_nick = m_profile.Nick;
        m_triedNicks = {m_nick};
        m_nickCandidate = 0;
        m_refusals = 0;
        m_nickLen = DefaultNickLen;
        m_cutTried = false;
        m_registered = false;
        m_botModeSent = false;
        m_quitting = false;
        m_reported.clear();
        // On TLS the certificate is checked against the system's store and the host name.
        if (tls)
            static_cast<QSslSocket *>(IRCClient)->connectToHostEncrypted(host, port);
        else
            IRCClient->connectToHost(host, port);
    }
    setButtons(false, true);
}

void Session::OfflineButtonClick()
{
    // What still waits is dropped: the user asked to leave now.
    m_queue.clear();
    m_paceTimer->stop();
    m_nickTimer->stop();
    if (isConnected())
        m_quitting = true;
    sendAhead(IRC::MakeQuit(QByteArray("\x02\x03" "8,1 ") + Product::Banner));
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
    send(IRC::MakeLogin(m_nick, Product::Name, Product::Banner));
}

void Session::IRCClientRead()
{
    const QByteArray received = IRCClient->readAll();
    m_reading = true;
    m_cutter.feed(received, [this](const QByteArray &line) {
        if (!m_established)
            return; // the rest of a read after registration failed
        try {
            HandleLine(line);
        } catch (const AppError &e) {
            reportLater(e.message());
        }
    });
    m_reading = false;
    if (!isConnected())
        return;
    if (m_settings.PaceOutput)
        drain();
    else
        IRCClient->flush();
}

void Session::IRCClientDisconnect()
{
    endConnection();
    setView(StatusOffline, true, false);
}

// Nothing of a connection outlives it: queued lines would reach the next
// server out of their context.
void Session::endConnection()
{
    m_cutter.clear();
    m_queue.clear();
    m_paceTimer->stop();
    m_nickTimer->stop();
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
        sendAhead(IRC::MakePong(line));

    if (command == "422" || command == "376") {
        IdentServer->stop();
        send(IRC::MakeJoin(m_profile.Channel));
        setStatus(StatusOnline);
    }

    if (line.startsWith("ERROR ") || command == "ERROR") {
        if (!m_quitting)
            reportRefusal("ERROR", line);
        return;
    }

    // Numerics are three digits; the channel's talk never is.
    if (command.size() == 3 && std::isdigit(uchar(command[0])) && std::isdigit(uchar(command[1]))
        && std::isdigit(uchar(command[2]))) {
        handleNumeric(command, line);
        return;
    }

    if (command == "NICK") {
        if (SameNick(IRC::NickOf(line), m_nick)) {
            m_nick = IRC::TextOf(line).toByteArray();
            if (hasOwnNick())
                m_nickTimer->stop();
        }
        return;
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
    if (!m_settings.PaceOutput) {
        IRCClient->write(text);
        if (!m_reading)
            IRCClient->flush();
        return;
    }
    // A text of several lines (the login) takes one place per line.
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        if (!m_queue.push(text.mid(start, end - start)))
            emit droppedLinesChanged(m_queue.dropped());
        start = end;
    }
    if (!m_reading)
        drain();
}

void Session::sendAhead(const QByteArray &text)
{
    if (!isConnected())
        return;
    // Written before any queued line is: those go out only in drain().
    IRCClient->write(text);
    m_queue.charge(text.size());
    if (!m_reading)
        IRCClient->flush();
}

// The lines whose turn has come, in one write; the timer wakes for the next.
void Session::drain()
{
    if (!isConnected())
        return;
    const QByteArray due = m_queue.take();
    if (!due.isEmpty())
        IRCClient->write(due);
    IRCClient->flush();
    const qint64 next = m_queue.nextInMs();
    if (next < 0)
        m_paceTimer->stop();
    else
        m_paceTimer->start(int(qMin<qint64>(next, 24 * 3600 * 1000)));
}

void Session::handleNumeric(QByteArrayView command, const QByteArray &line)
{
    const QList<QByteArrayView> params = IRC::ParamsOf(line);
    if (command == "001") {
        m_registered = true;
        if (!params.isEmpty())
            m_nick = params.first().toByteArray();
        // A server that took a longer nick allows at least that length.
        m_nickLen = qMax(m_nickLen, int(m_nick.size()));
        if (!hasOwnNick())
            m_nickTimer->start();
    } else if (command == "004") {
        if (params.size() > 2)
            m_queue.setModel(PaceModel::ForServer(params[2]));
    } else if (command == "005") {
        // "005 nick TOKEN... :are supported by this server"
        for (qsizetype i = 1; i + 1 < params.size(); ++i) {
            const QByteArrayView token = params[i];
            if (token.startsWith("NICKLEN=")) {
                bool ok = false;
                const int length = token.sliced(8).toInt(&ok);
                if (ok && length > 0)
                    m_nickLen = length;
            } else if (token.startsWith("BOT=") && token.size() > 4 && m_registered && !m_botModeSent) {
                m_botModeSent = true;
                send(IRC::MakeMode(m_nick, "+" + token.sliced(4).toByteArray()));
            }
        }
        // A longer limit may let the bot have its whole nick after all.
        if (m_registered && !hasOwnNick() && !m_nickTimer->isActive())
            m_nickTimer->start();
    } else if (command == "433" || command == "436" || command == "437" || command == "432" || command == "431") {
        if (!m_registered)
            nickRefused(command, line);
        // Registered: a refused attempt to regain the nick; the timer tries again.
    } else if (command == "464" || command == "465" || command == "471" || command == "473" || command == "474"
               || command == "475" || command == "477") {
        reportRefusal(command, line);
    }
}

void Session::nickRefused(QByteArrayView command, const QByteArray &line)
{
    if (++m_refusals >= MaxNickRefusals || command == "431") {
        failRegistration(line);
        return;
    }
    if (command == "432") {
        // Erroneous: most often too long for this server. Cut once; refused again, give up.
        const QByteArray cut = m_nick.left(DefaultNickLen);
        if (m_cutTried || cut == m_nick) {
            failRegistration(line);
            return;
        }
        m_cutTried = true;
        m_nickLen = qMin(m_nickLen, DefaultNickLen);
        m_nick = cut;
        m_triedNicks += m_nick;
        send(IRC::MakeNick(m_nick));
        return;
    }
    tryNextNick();
    if (m_nick.isEmpty())
        failRegistration(line);
}

// The alternatives in turn: the profile's alternative nick (or the nick and
// "_"), then the nick ending in 1 to 9; each cut to the server's length, and
// none tried twice. Leaves m_nick empty when none is left.
void Session::tryNextNick()
{
    const QByteArray base = wantedNick();
    while (m_nickCandidate <= 9) {
        const int index = m_nickCandidate++;
        QByteArray candidate;
        if (index == 0)
            candidate = m_settings.AltNick.isEmpty() ? base + '_' : m_settings.AltNick;
        else
            candidate = base.left(qMax(0, int(base.size()) - 1)) + char('0' + index);
        candidate.truncate(m_nickLen);
        const bool tried = std::any_of(m_triedNicks.cbegin(), m_triedNicks.cend(),
                                       [&candidate](const QByteArray &nick) { return SameNick(nick, candidate); });
        if (candidate.isEmpty() || tried)
            continue;
        m_nick = candidate;
        m_triedNicks += m_nick;
        send(IRC::MakeNick(m_nick));
        return;
    }
    m_nick.clear();
}

// No nick the server takes: the attempt failed. The window stays as after a
// failed attempt; the connection is closed without a disconnect event.
void Session::failRegistration(const QByteArray &line)
{
    reportRefusal(IRC::CommandOf(line), line);
    m_established = false;
    endConnection();
    IRCClient->disconnect(this);
    IRCClient->disconnectFromHost();
}

void Session::regainNick()
{
    if (!isConnected() || !m_registered || hasOwnNick()) {
        m_nickTimer->stop();
        return;
    }
    // Paced, a NICK that still waits is enough: asks must not pile up behind it.
    if (m_queue.size() == 0)
        send(IRC::MakeNick(wantedNick()));
}

// The profile's nick as this server can hold it.
QByteArray Session::wantedNick() const
{
    return m_profile.Nick.left(m_nickLen);
}

bool Session::hasOwnNick() const
{
    return SameNick(m_nick, m_profile.Nick) || SameNick(m_nick, wantedNick());
}

// Each kind of refusal once per connection: a server that repeats itself
// must not stack message boxes.
void Session::reportRefusal(QByteArrayView key, const QByteArray &line)
{
    const QByteArray kind = key.toByteArray();
    if (m_reported.contains(kind))
        return;
    m_reported += kind;
    reportLater(RefusalText(line));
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
