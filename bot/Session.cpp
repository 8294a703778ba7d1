// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Session.h"

#include "common/AppError.h"
#include "bot/IRC.h"
#include "bot/IdentResponder.h"
#include "bot/InfoBox.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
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
const QString StatusConnecting = QStringLiteral("Status: Connecting");

double Jitter()
{
    return QRandomGenerator::global()->generateDouble();
}

// A line from the server itself (an ERROR, a notice, a numeric), not from a user.
bool FromServer(QByteArrayView line)
{
    if (!line.startsWith(':'))
        return true;
    const qsizetype space = line.indexOf(' ');
    return !line.first(space < 0 ? line.size() : space).contains('!');
}

// Servers that throttle say so: "Reconnecting too fast, throttled".
bool SaysThrottled(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    return lower.contains("throttled") || lower.contains("too fast");
}

// An ERROR that names a server ban: K-, G- or Z-line, or a ban outright.
bool NamesBan(QByteArrayView text)
{
    const QByteArray lower = text.toByteArray().toLower();
    for (const char *line : {"k-line", "g-line", "z-line", "kline", "gline", "zline", "k:line", "g:line", "z:line"})
        if (lower.contains(line))
            return true;
    // "ban" as the start of a word ("banned", "Ban"), not inside one ("urban").
    for (qsizetype at = lower.indexOf("ban"); at >= 0; at = lower.indexOf("ban", at + 1))
        if (at == 0 || !std::isalpha(uchar(lower[at - 1])))
            return true;
    return false;
}

QString Seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0);
}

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
      m_watch(new LinkWatch(this)),
      m_reconnect(m_timeouts.reconnect, [this] { return m_clock.elapsed(); }, Jitter),
      m_rejoin(m_timeouts.rejoin, [this] { return m_clock.elapsed(); }, Jitter),
      m_joinRetry(m_timeouts.joinRetry, [this] { return m_clock.elapsed(); }, Jitter),
      m_reconnectTimer(new QTimer(this)),
      m_countdownTimer(new QTimer(this)),
      m_stableTimer(new QTimer(this)),
      m_rejoinTimer(new QTimer(this)),
      // The login's lines wait in the queue like the others, and it learns
      // their numbers there: its wait for the server runs from when they
      // were written (see drain()). Only its abort goes ahead.
      m_login(new AccountLogin({[this](const QByteArray &lines) {
                                    const qint64 first = m_queue.lastNumber() + 1;
                                    send(lines);
                                    return AccountLogin::Queued{first, m_queue.lastNumber()};
                                },
                                [this](const QByteArray &line) { sendAhead(line); },
                                [this](const AccountLogin::Queued &lines) { m_queue.withdraw(lines.first, lines.last); }},
                               this)),
      m_status(StatusOffline)
{
    connect(m_login, &AccountLogin::failed, this, &Session::loginFailed);
    connect(m_login, &AccountLogin::loggedIn, this, [this] { emit viewChanged(); });
    connect(m_login, &AccountLogin::loggedOut, this, [this] { emit viewChanged(); });
    m_clock.start();
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &Session::connectAgain);
    connect(m_countdownTimer, &QTimer::timeout, this, &Session::showCountdown);
    m_stableTimer->setSingleShot(true);
    connect(m_stableTimer, &QTimer::timeout, this, [this] { m_reconnect.reset(); });
    m_rejoinTimer->setSingleShot(true);
    connect(m_rejoinTimer, &QTimer::timeout, this, &Session::joinAgain);
    connect(m_watch, &LinkWatch::pingDue, this, &Session::pingServer);
    connect(m_watch, &LinkWatch::lost, this, &Session::linkLost);
    setTimeouts(m_timeouts);
    newClient(false);
    m_paceTimer->setSingleShot(true);
    connect(m_paceTimer, &QTimer::timeout, this, &Session::drain);
    m_nickTimer->setInterval(DefaultNickRetryMs);
    connect(m_nickTimer, &QTimer::timeout, this, &Session::regainNick);
}

Session::~Session()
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

void Session::setTimeouts(const Timeouts &timeouts)
{
    m_timeouts = timeouts;
    const auto clock = [this] { return m_clock.elapsed(); };
    m_reconnect = RetrySchedule(timeouts.reconnect, clock, Jitter);
    m_rejoin = RetrySchedule(timeouts.rejoin, clock, Jitter);
    m_joinRetry = RetrySchedule(timeouts.joinRetry, clock, Jitter);
    m_watch->setIntervals(timeouts.link);
    m_stableTimer->setInterval(timeouts.stableMs);
    m_countdownTimer->setInterval(timeouts.countdownTickMs);
    m_login->setIntervals(timeouts.login);
}

void Session::setOnlineEnabled(bool enabled)
{
    // While a reconnection is due, Offline is the one way out.
    setButtons(enabled && !m_waiting, m_offlineEnabled);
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
        // The user's own Online: a fresh start, whatever came before.
        cancelWait();
        m_series = false;
        m_userOffline = false;
        m_throttled = false;
        m_reconnect.reset();
        const bool tls = server.startsWith(TlsPrefix, Qt::CaseInsensitive);
        const QString host = tls ? server.mid(TlsPrefix.size()) : server;
        if (host.trimmed().isEmpty()) {
            IRCClientDisconnect();
            throw AppError(QStringLiteral("No server address given"));
        }
        try {
            prepareLogin(m_nextSettings, tls, true);
            startConnection(tls, host, false);
        } catch (const AppError &) {
            // Nothing was sent: the window stays as before Online.
            IdentServer->stop();
            IRCClientDisconnect();
            throw;
        }
    }
    setButtons(false, true);
}

// Checks before each attempt that the login can be made, before anything is
// sent: credentials never travel in the clear. The PLAIN password is asked
// for at the user's Online and kept for the reconnections that follow.
// Throws AppError.
void Session::prepareLogin(const ConnectionSettings &settings, bool tls, bool online)
{
    if (online)
        m_password.clear();
    if (settings.Mechanism == LoginMechanism::None)
        return;
    if (!tls) {
        throw AppError(QStringLiteral("The account login is sent only over TLS: begin the server with \"%1\" "
                                      "(and use the server's TLS port, often 6697)")
                           .arg(TlsPrefix));
    }
    if (settings.Mechanism == LoginMechanism::Plain) {
        if (settings.Account.isEmpty())
            throw AppError(QStringLiteral("No account name given for the login"));
        if (m_password.isEmpty() && m_passwordSource)
            m_password = m_passwordSource();
        if (m_password.isEmpty())
            throw AppError(QStringLiteral("No password given for the login to the account \"%1\"")
                               .arg(QString::fromUtf8(settings.Account)));
    }
}

namespace {
// The client certificate and its key for EXTERNAL, read from their files for
// this connection only. Throws AppError.
void UseClientCertificate(QSslSocket *socket, const ConnectionSettings &settings)
{
    const auto read = [](const QString &path, const char *what) {
        QFile file(path);
        if (path.isEmpty())
            throw AppError(QStringLiteral("No %1 file given for the login").arg(QLatin1StringView(what)));
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Cannot read the %1 file %2: %3")
                               .arg(QLatin1StringView(what), path, file.errorString()));
        return file.readAll();
    };
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(read(settings.CertificateFile, "certificate"));
    if (certificates.isEmpty() || certificates.first().isNull())
        throw AppError(QStringLiteral("The certificate file %1 holds no PEM certificate").arg(settings.CertificateFile));
    const QByteArray keyBytes = read(settings.KeyFile, "key");
    QSslKey key;
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        key = QSslKey(keyBytes, algorithm);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        throw AppError(QStringLiteral("The key file %1 holds no unencrypted PEM private key").arg(settings.KeyFile));
    socket->setLocalCertificate(certificates.first());
    socket->setPrivateKey(key);
}
} // namespace

// A new attempt on a socket of its own; nothing of the last connection is kept.
void Session::startConnection(bool tls, const QString &host, bool automatic)
{
    newClient(tls);
    m_login->stop();
    if (tls && m_nextSettings.Mechanism == LoginMechanism::External)
        UseClientCertificate(static_cast<QSslSocket *>(IRCClient), m_nextSettings);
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
    m_autoAttempt = automatic;
    m_forGood = false;
    m_reconnect.noteTry();
    // On TLS the certificate is checked against the system's store and the host name.
    if (tls)
        static_cast<QSslSocket *>(IRCClient)->connectToHostEncrypted(host, m_port);
    else
        IRCClient->connectToHost(host, m_port);
}

// The reconnection's own Online, with the current profile.
void Session::connectAgain()
{
    cancelWait();
    const QString server = QString::fromLatin1(m_profile.Server);
    const bool tls = server.startsWith(TlsPrefix, Qt::CaseInsensitive);
    const QString host = tls ? server.mid(TlsPrefix.size()) : server;
    if (host.trimmed().isEmpty()) {
        m_series = false;
        setView(StatusOffline, true, false);
        reportLater(QStringLiteral("No server address given"));
        return;
    }
    m_host = server;
    m_port = m_profile.Port;
    try {
        IdentServer->start();
    } catch (const AppError &) {
        // Port 113 taken meanwhile: the server then shows the user name with
        // a "~", which is no reason to stay away.
    }
    setView(StatusConnecting, false, true);
    try {
        prepareLogin(m_nextSettings, tls, false);
        startConnection(tls, host, true);
    } catch (const AppError &e) {
        // The login's settings or files changed meanwhile: no later try mends that.
        m_series = false;
        IdentServer->stop();
        setView(StatusOffline, true, false);
        reportLater(e.message());
    }
}

// A connection made since Online ended without the user asking, and nothing
// said that another try is in vain.
bool Session::mayReconnect() const
{
    return m_settings.Reconnect && m_series && !m_userOffline && !m_forGood;
}

// Schedules the next attempt and shows the countdown; false when none follows.
bool Session::reconnectLater()
{
    if (!mayReconnect())
        return false;
    const qint64 delay = m_reconnect.nextDelay(std::exchange(m_throttled, false) ? m_timeouts.throttledMs : 0);
    if (delay == RetrySchedule::GiveUp)
        return false;
    m_waiting = true;
    m_reconnectAt = QDeadlineTimer(delay);
    m_reconnectTimer->start(int(qMin<qint64>(delay, 24 * 3600 * 1000)));
    m_countdownTimer->start();
    showCountdown();
    return true;
}

void Session::cancelWait()
{
    m_waiting = false;
    m_reconnectTimer->stop();
    m_countdownTimer->stop();
}

void Session::showCountdown()
{
    if (!m_waiting)
        return;
    const qint64 seconds = (m_reconnectAt.remainingTime() + 999) / 1000;
    setView(QStringLiteral("Status: Reconnecting in %1 s").arg(seconds), false, true);
}

// Closes the current attempt or connection without waiting for anyone and
// without its events: the caller decides what follows.
void Session::dropClient()
{
    m_established = false;
    IRCClient->disconnect(this);
    IRCClient->abort();
    endConnection();
}

// An attempt of a reconnection ended in a way no later attempt can mend: the
// window goes back to offline, from where the user decides.
void Session::endSeriesForGood()
{
    m_forGood = true;
    if (m_autoAttempt)
        setView(StatusOffline, true, false);
}

// Silence after a PING, or no registration in time.
void Session::linkLost(const QString &why)
{
    dropClient();
    if (reconnectLater())
        return;
    setView(StatusOffline, true, false);
    reportLater(why);
}

void Session::pingServer()
{
    sendAhead(IRC::MakePing("tervalon-" + QByteArray::number(++m_pings)));
}

void Session::OfflineButtonClick()
{
    m_userOffline = true;
    m_series = false;
    // A reconnection that waits or is under way ends here: the user asked to stay away.
    const bool ownAttempt = m_waiting || (m_autoAttempt && !isConnected());
    cancelWait();
    if (ownAttempt && !isConnected())
        dropClient();
    m_rejoinTimer->stop();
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
    if (ownAttempt)
        setView(StatusOffline, true, false);
    else
        setStatus(StatusOffline);
}

void Session::IRCClientConnect()
{
    IRCClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_watch->start();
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
    m_series = true;
    QByteArray lines;
    if (m_settings.Mechanism != LoginMechanism::None && m_tls)
        lines = m_login->begin({m_settings.Mechanism, m_settings.Account, m_password});
    send(lines + IRC::MakeLogin(m_nick, Product::Name, Product::Banner));
}

void Session::IRCClientRead()
{
    const QByteArray received = IRCClient->readAll();
    m_reading = true;
    bool lines = false;
    m_cutter.feed(received, [this, &lines](const QByteArray &line) {
        if (!m_established)
            return; // the rest of a read after registration failed
        lines = true;
        try {
            HandleLine(line);
        } catch (const AppError &e) {
            reportLater(e.message());
        }
    });
    m_reading = false;
    if (!isConnected())
        return;
    // Once per read: its lines all arrived at the same moment.
    if (lines)
        m_watch->lineReceived();
    if (m_settings.PaceOutput)
        drain();
    else
        IRCClient->flush();
}

void Session::IRCClientDisconnect()
{
    endConnection();
    if (reconnectLater())
        return;
    setView(StatusOffline, true, false);
}

// Nothing of a connection outlives it: queued lines would reach the next
// server out of their context.
void Session::endConnection()
{
    m_cutter.clear();
    m_login->stop();
    m_queue.clear();
    m_paceTimer->stop();
    m_nickTimer->stop();
    m_watch->stop();
    m_stableTimer->stop();
    m_rejoinTimer->stop();
    m_joinRetry.reset();
    m_joinFailing = false;
}

void Session::IRCClientError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError && m_established)
        return; // an ordinary end of the connection: the disconnect handler covers it
    // A refused certificate or a failed handshake stays refused however often asked.
    const bool handshake = m_tls && !m_established
        && (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::RemoteHostClosedError);
    if (handshake)
        endSeriesForGood();
    // A broken connection or a failed attempt of a reconnection: another try
    // later, quietly, as the countdown says what happens.
    if (mayReconnect()) {
        dropClient();
        if (reconnectLater())
            return;
    }
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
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

    if (m_settings.Mechanism != LoginMechanism::None && m_login->handleLine(line))
        return;

    if (FromServer(line) && command != "PRIVMSG")
        serverWords(line);

    if (command == "422" || command == "376") {
        IdentServer->stop();
        send(IRC::MakeJoin(m_profile.Channel));
        setStatus(StatusOnline);
    }

    if (line.startsWith("ERROR ") || command == "ERROR") {
        if (NamesBan(line))
            m_forGood = true;
        // Followed by a reconnection, the countdown says enough: a box per
        // connection would pile up over a night of a flaky network.
        if (!m_quitting && !mayReconnect())
            reportRefusal("ERROR", line);
        return;
    }

    // Numerics are three digits; the channel's talk never is.
    if (command.size() == 3 && std::isdigit(uchar(command[0])) && std::isdigit(uchar(command[1]))
        && std::isdigit(uchar(command[2]))) {
        handleNumeric(command, line);
        return;
    }

    if (command == "KICK") {
        kicked(line);
        return;
    }

    if (command == "JOIN") {
        // The server confirms the bot's own JOIN: a retry series has succeeded.
        if (SameNick(IRC::NickOf(line), m_nick)) {
            m_joinFailing = false;
            m_joinRetry.reset();
        }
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
    // A text of several lines (the login) takes one place per line, each
    // with its CR LF.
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
    // The login's wait for the server starts once its last line is out.
    m_login->linesWritten(m_queue.leftUpTo());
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
        m_watch->registered();
        m_stableTimer->start();
        m_login->registered();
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
    } else if (command == "464" || command == "465") {
        // A wrong password or a ban: trying again changes nothing.
        m_forGood = true;
        reportRefusal(command, line);
    } else if (command == "471" || command == "473" || command == "474" || command == "475" || command == "477") {
        joinRefused(command, line);
    }
}

// Words of the server that bear on the next reconnection.
void Session::serverWords(const QByteArray &line)
{
    if (SaysThrottled(line))
        m_throttled = true;
}

void Session::kicked(const QByteArray &line)
{
    const QList<QByteArrayView> params = IRC::ParamsOf(line);
    if (params.size() < 2 || !SameNick(params[1], m_nick)
        || params[0].compare(m_profile.Channel, Qt::CaseInsensitive) != 0 || !m_settings.Reconnect)
        return;
    const qint64 delay = m_rejoin.nextDelay();
    if (delay == RetrySchedule::GiveUp) {
        const RetrySchedule::Policy &policy = m_timeouts.rejoin;
        reportLater(QStringLiteral("Kicked from %1 by %2 (%3); not rejoining after %4 rejoins within %5 s")
                        .arg(QString::fromLatin1(params[0].toByteArray()),
                             QString::fromLatin1(IRC::NickOf(line).toByteArray()),
                             QString::fromLatin1(params.size() > 2 ? params[2].toByteArray() : QByteArray()))
                        .arg(policy.windowTries)
                        .arg(Seconds(policy.windowMs)));
        return;
    }
    m_rejoinTimer->start(int(delay));
}

// A refused JOIN is tried again later; only when the retries run out is the
// refusal shown, once for the whole series.
void Session::joinRefused(QByteArrayView command, const QByteArray &line)
{
    if (!m_settings.Reconnect) {
        reportRefusal(command, line);
        return;
    }
    m_joinFailing = true;
    const qint64 delay = m_joinRetry.nextDelay();
    if (delay == RetrySchedule::GiveUp) {
        m_joinFailing = false;
        m_joinRetry.reset();
        reportLater(RefusalText(line)
                    + QStringLiteral(" (gave up after %1 tries to join)").arg(m_timeouts.joinRetry.maxRetries + 1));
        return;
    }
    m_rejoinTimer->start(int(qMin<qint64>(delay, 24 * 3600 * 1000)));
}

void Session::joinAgain()
{
    if (!isConnected())
        return;
    if (m_joinFailing)
        m_joinRetry.noteTry();
    else
        m_rejoin.noteTry();
    send(IRC::MakeJoin(m_profile.Channel));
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
    closeForGood();
}

// A login that failed goes on unauthenticated, unless the profile requires
// it: then the connection ends for good, as another try fails alike.
void Session::loginFailed(const QString &why)
{
    reportLater(why);
    if (m_settings.RequireLogin)
        closeForGood();
}

// Ends the connection without a disconnect event; the window stays as after
// a failed attempt, and no reconnection follows.
void Session::closeForGood()
{
    endSeriesForGood();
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
