// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot/Session.h"

#include "common/AppError.h"
#include "common/Product.h"
#include "bot/AttemptNotes.h"
#include "bot/ChannelKeeper.h"
#include "bot/ClientCertificate.h"
#include "bot/IRC.h"
#include "bot/IdentResponder.h"
#include "bot/IrcMessage.h"
#include "bot/ModernServer.h"
#include "bot/Presence.h"
#include "bot/ServerLine.h"
#include "bot/ServerPassword.h"
#include "bot/ServerText.h"

#include <QRandomGenerator>

#include <algorithm>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {
double Jitter()
{
    return QRandomGenerator::global()->generateDouble();
}

// A text made of the server's words (a refusal, an error string) as one safe line.
QString Visible(const QString &text)
{
    return VisibleText(text.toLatin1(), 400);
}
} // namespace

Session::Session(const TProfile &profile, quint16 identPort, QObject *parent)
    : QObject(parent),
      m_profile(profile),
      IdentServer(new IdentResponder(identPort, this)),
      m_notes(new AttemptNotes(this)),
      m_link(new IrcLink(
          [this](const QByteArray &line) {
              try {
                  HandleLine(line);
              } catch (const AppError &e) {
                  m_notes->error(e.message());
              }
          },
          this)),
      m_nicks(new NickKeeper(profile, *m_link, this)),
      m_channel(new ChannelKeeper(profile, *m_link, {m_timeouts.rejoin, m_timeouts.joinRetry},
                                  [this] { return m_clock.elapsed(); }, Jitter, this)),
      m_login(new AccountLogin(m_link->loginWire(), this)),
      m_modern(new ModernServer([this](const QByteArray &line) { m_link->sendUnpaced(line); }, *m_link, this)),
      m_presence(*m_nicks, *m_channel, m_modern->replay(), m_modern->accounts()),
      m_responder(new Responder(profile, *m_link,
                                {[this](QByteArrayView nick) { return m_nicks->isOwn(nick); },
                                 [this](QByteArrayView channel) { return m_channel->isOwn(channel); },
                                 [this] { return m_nicks->nick(); }},
                                [this] { return m_clock.elapsed(); }, this)),
      m_ownerDesk(new OwnerDesk(*m_link, m_modern->accounts(),
                                {[this](QByteArrayView nick) { return m_nicks->isOwn(nick); },
                                 [this](QByteArrayView channel) {
                                     const QByteArrayList in = m_channel->inChannels();
                                     return std::any_of(in.cbegin(), in.cend(), [channel](const QByteArray &c) {
                                         return channel.compare(c, Qt::CaseInsensitive) == 0;
                                     });
                                 }},
                                [this] { return m_clock.elapsed(); }, this)),
      m_watch(new LinkWatch(this)),
      m_wait(new ReconnectWait({}, [this] { return m_clock.elapsed(); }, Jitter, this)),
      m_route(new AttemptRoute(this)),
      m_status(StatusText(State::Offline, false, false, -1)),
      m_answers([this](const SessionEvent &event) { emit happened(event); })
{
    // What the parts did that is worth knowing goes out as the session's own.
    // An answer's event follows its reply out; whatever else the session
    // says lets the answers that wait go first, so the order stays.
    connect(m_link, &IrcLink::readEnded, this, [this] { m_answers.release(); });
    connect(m_responder, &Responder::happened, this, &Session::tell);
    connect(m_responder, &Responder::heldChanged, this, [this] {
        m_answers.release();
        emit detailsChanged();
    });
    connect(m_responder, &Responder::happened, this, [this](const SessionEvent &event) {
        if (event.kind == SessionEvent::Kind::Answered)
            ++m_answered;
    });
    connect(m_ownerDesk, &OwnerDesk::happened, this, &Session::tell);
    m_ownerDesk->setReplayCheck([this](const IrcMessage &message) { return m_modern->replayed(message); });
    connect(m_nicks, &NickKeeper::happened, this, &Session::tell);
    connect(m_modern, &ModernServer::happened, this, &Session::tell);
    connect(m_modern, &ModernServer::failed, m_notes,
            [this](const QByteArray &key, const QString &text) { m_notes->refusal(key, text); });
    connect(m_notes, &AttemptNotes::happened, this, &Session::tell);
    connect(m_route, &AttemptRoute::happened, this, &Session::tell);
    connect(&m_modern->caps(), &CapNegotiator::stsOffered, this, &Session::stsOffered);
    connect(m_notes, &AttemptNotes::errorOccurred, this, [this](const QString &message) {
        m_answers.release();
        emit errorOccurred(message);
    });
    m_responder->setReplayCheck([this](const IrcMessage &message) { return m_modern->replayed(message); });
    m_responder->setAccounts(&m_modern->accounts());
    connect(m_channel, &ChannelKeeper::happened, this, &Session::tell);
    m_clock.start();
    connect(m_link, &IrcLink::connected, m_watch, &LinkWatch::start);
    connect(m_link, &IrcLink::established, this, &Session::login);
    connect(m_link, &IrcLink::linesRead, m_watch, &LinkWatch::lineReceived);
    connect(m_link, &IrcLink::closed, this, [this] {
        // A TLS connection that ends in its handshake was never made: that is a
        // failed attempt, which leaves the window as Online left it.
        if (m_link->isEstablished())
            IRCClientDisconnect();
        else
            endConnection();
    });
    connect(m_link, &IrcLink::failed, this, &Session::IRCClientError);
    connect(m_link, &IrcLink::droppedLinesChanged, this, [this](qint64 dropped) {
        m_answers.release();
        emit droppedLinesChanged(dropped);
    });
    connect(m_link, &IrcLink::linesDropped, this, [this](qint64 count) {
        m_notes->note(SessionEvent::Kind::Dropped, QStringLiteral("%1 lines dropped: the send queue was full").arg(count));
    });
    connect(m_nicks, &NickKeeper::exhausted, this, &Session::failRegistration);
    connect(m_channel, &ChannelKeeper::refused, this,
            [this](const QByteArray &line) {
                // Each channel's refusal once: two channels refused alike are two things to know.
                const IrcMessage refusal = IrcMessage::Parse(line);
                m_notes->refusal(refusal.command.toByteArray() + ' ' + refusal.param(1).toByteArray().toLower(),
                                 ServerLine::RefusalText(line));
            });
    connect(m_channel, &ChannelKeeper::presenceChanged, this, [this] {
        m_answers.release();
        emit detailsChanged();
    });
    connect(m_channel, &ChannelKeeper::gaveUp, this, [this](const QString &why) {
        m_notes->note(SessionEvent::Kind::Refused, Visible(why));
        m_notes->error(why);
    });
    connect(m_login, &AccountLogin::failed, this, &Session::loginFailed);
    connect(m_login, &AccountLogin::loggedIn, this, [this](const QByteArray &account) {
        m_notes->note(SessionEvent::Kind::LoggedIn, QStringLiteral("Logged in to the account %1").arg(VisibleText(account)));
        m_answers.release();
        emit viewChanged();
    });
    connect(m_login, &AccountLogin::loggedOut, this, [this] {
        m_answers.release();
        emit viewChanged();
    });
    connect(m_link, &IrcLink::linesLeft, m_login, &AccountLogin::linesWritten);
    connect(m_watch, &LinkWatch::pingDue, m_link, &IrcLink::ping);
    connect(m_watch, &LinkWatch::lost, this, &Session::linkLost);
    connect(m_wait, &ReconnectWait::due, this, &Session::connectAgain);
    connect(m_wait, &ReconnectWait::tick, this, [this] { setView(State::Reconnecting, false, true); });
    setTimeouts(m_timeouts);
}

// The link, a child, lets a QUIT still on its way reach the server when it goes.
Session::~Session() = default;

void Session::setTimeouts(const Timeouts &timeouts)
{
    m_timeouts = timeouts;
    m_wait->setPolicy({timeouts.reconnect, timeouts.stableMs, timeouts.throttledMs, timeouts.countdownTickMs});
    m_channel->setPolicies({timeouts.rejoin, timeouts.joinRetry});
    m_watch->setIntervals(timeouts.link);
    m_login->setIntervals(timeouts.login);
    m_modern->caps().setReplyMs(timeouts.capReplyMs);
    m_modern->replay().setSettleMs(timeouts.replaySettleMs);
}

void Session::setConnectionSettings(const ConnectionSettings &settings)
{
    m_nextSettings = settings;
    m_responder->setRules(settings.Guard);
    m_responder->setOwners(settings.Owners);
    m_ownerDesk->setOwners(settings.Owners);
}

bool Session::joinChannel(const ChannelEntry &channel)
{
    return m_channel->add(channel);
}

bool Session::partChannel(QByteArrayView channel)
{
    return m_channel->remove(channel);
}

qint64 Session::onlineMs() const
{
    return m_onlineSince < 0 || m_state != State::Online ? -1 : m_clock.elapsed() - m_onlineSince;
}

QByteArrayList Session::channelsIn() const
{
    return m_channel->inChannels();
}

QByteArrayList Session::capabilities() const
{
    return m_modern->caps().enabled();
}

qint64 Session::malformedLines() const
{
    return m_modern->malformed();
}

void Session::setOnlineEnabled(bool enabled)
{
    // While a reconnection is due, Offline is the one way out.
    setButtons(enabled && !m_wait->isWaiting(), m_offlineEnabled);
}

// What the profile lacks to connect, register and join at all; empty when
// nothing. The IRC options take any value, so the fields are named as there.
QString Session::profileGap() const
{
    if (ParseServerText(QString::fromLatin1(m_profile.Server)).host.trimmed().isEmpty())
        return QStringLiteral("No server address given");
    if (m_profile.Nick.trimmed().isEmpty())
        return QStringLiteral("No nickname given: fill in \"B0T Nickname\" in Options, IRC");
    if (m_profile.Channel.trimmed().isEmpty())
        return QStringLiteral("No channel given: fill in \"Channel\" in Options, IRC");
    return {};
}

void Session::OnlineButtonClick()
{
    const QString server = QString::fromLatin1(m_profile.Server);
    const quint16 port = m_profile.Port;
    if (isConnected() && (server.compare(m_host, Qt::CaseInsensitive) != 0 || port != m_port))
        throw AppError(QStringLiteral("Cannot change the server or port while connected"));
    m_host = server;
    m_port = port;

    try {
        IdentServer->start();
    } catch (const AppError &) {
        // Not permitted (no root, no capability) will not change by waiting;
        // servers take a bot without ident, so go on and say how to mend it.
        if (IdentServer->failure() == IdentResponder::Failure::NotPermitted)
            m_notes->note(SessionEvent::Kind::NoIdent, IdentServer->withoutIdentText());
        else if (!m_identOptional)
            throw;
    }

    if (!isConnected()) {
        // The user's own Online: a fresh start, whatever came before.
        m_wait->restart();
        m_series = false;
        m_userOffline = false;
        m_route->newSeries();
        ServerText target = ParseServerText(server);
        if (target.host.trimmed().isEmpty()) {
            IRCClientDisconnect();
            throw AppError(QStringLiteral("No server address given"));
        }
        // Nothing is sent for a profile that cannot work: the window stays as before Online.
        if (const QString gap = profileGap(); !gap.isEmpty()) {
            IdentServer->stop();
            throw AppError(gap);
        }
        // Checked before anything is sent: credentials never travel in the clear.
        // The password (PLAIN, SCRAM) is asked for here and kept for the reconnections.
        m_password.clear();
        m_serverPassword.clear();
        // A server's STS policy makes it TLS before anything is checked or sent.
        target = m_route->next(m_profile.Name, target, m_port);
        try {
            m_serverPassword = ServerPassword::For(m_nextSettings, target.tls, {}, m_serverPasswordSource);
            m_password = AccountLogin::PasswordFor(m_nextSettings, target.tls, {}, m_passwordSource);
            startConnection(target, false);
        } catch (const AppError &) {
            // Nothing was sent: the window stays as before Online, and no
            // connection that never began is told as closed.
            IdentServer->stop();
            endConnection();
            setView(m_attempt.forGood ? State::Ended : State::Offline, true, false);
            throw;
        }
    }
    setButtons(false, true);
}

// A new attempt on a socket of its own; nothing of the last connection is
// kept. The client certificate of an EXTERNAL login is read for this
// connection only. Throws AppError.
void Session::startConnection(const ServerText &server, bool automatic)
{
    // A plain connection has no certificate to check, but its server may
    // send the bot to TLS (STS), and there the pin is what the bot trusts:
    // so it goes ahead, saying the pin waits for TLS.
    const bool pinWaits = AttemptRoute::PinWaits(m_nextSettings, server.tls);
    m_link->renew(server.tls);
    if (server.tls)
        m_link->pinCertificate(m_nextSettings.CertificatePin);
    m_login->stop();
    if (server.tls && m_nextSettings.Mechanism == LoginMechanism::External)
        m_link->useClientCertificate(ReadClientCertificate(m_nextSettings.CertificateFile, m_nextSettings.KeyFile));
    endConnection();
    m_route->started(server);
    m_settings = m_nextSettings;
    m_nicks->begin(m_settings.AltNick);
    m_channel->begin(m_settings.Reconnect, m_settings.Channels);
    m_responder->begin();
    m_ownerDesk->begin();
    m_onlineSince = -1;
    m_attempt = Attempt{};
    m_notes->begin();
    m_attempt.automatic = automatic;
    m_wait->attemptStarted();
    setState(State::Connecting);
    m_notes->note(SessionEvent::Kind::Connecting, QStringLiteral("Connecting to %1 port %2%3")
                                             .arg(server.host)
                                             .arg(m_route->port())
                                             .arg(server.tls ? QStringLiteral(" (TLS)") : QString()));
    if (pinWaits)
        m_notes->note(SessionEvent::Kind::StsWarning,
                      QStringLiteral("A server certificate is pinned, but this connection is not TLS: the pin is "
                                     "checked only once the server asks for TLS (STS); begin the server with "
                                     "\"%1\" to connect over TLS at once")
                          .arg(TlsPrefix));
    m_link->connectTo(server.host, m_route->port(), m_settings.PaceOutput);
}

// The server offered sts: over TLS its policy is kept or removed; on a plain
// connection with a port, the bot leaves at once, saying nothing more, and
// comes back over TLS to that port.
void Session::stsOffered(const QByteArray &value)
{
    if (!m_route->offered(m_profile.Name, m_host, value, m_link->isTls()))
        return;
    dropClient();
    // Not from within the read of the socket that goes.
    QMetaObject::invokeMethod(this, [this, automatic = m_attempt.automatic] { upgrade(automatic); }, Qt::QueuedConnection);
}

void Session::upgrade(bool automatic)
{
    if (m_userOffline || !m_route->upgrading()) {
        setView(State::Offline, true, false);
        return;
    }
    const ServerText target = m_route->upgraded(m_host);
    try {
        m_serverPassword = ServerPassword::For(m_nextSettings, true, m_serverPassword, m_serverPasswordSource);
        m_password = AccountLogin::PasswordFor(m_nextSettings, true, m_password, m_passwordSource);
        startConnection(target, automatic);
    } catch (const AppError &e) {
        m_series = false;
        IdentServer->stop();
        setView(State::Offline, true, false);
        m_notes->error(e.message());
    }
}

// The connection is made (on TLS, its handshake too): NICK and USER, behind
// the opening of the account login when there is one.
void Session::login()
{
    m_series = true;
    setState(State::Registering);
    m_notes->note(SessionEvent::Kind::Connected, QStringLiteral("Connected to %1 port %2").arg(ParseServerText(m_host).host).arg(m_route->port()));
    // CAP LS on every connection; with a login, the login opens it. Without
    // one it goes unpaced like the rest of the negotiation, so the JOIN still
    // leaves with the greeting's end.
    const bool withLogin = m_settings.Mechanism != LoginMechanism::None && m_link->isTls();
    QByteArray lines;
    if (withLogin)
        lines = m_login->begin({m_settings.Mechanism, m_settings.Account, m_password});
    // In one write with NICK and USER: a server that refuses the bot at once
    // (a K-line) has closed before a second write, which would fail before
    // the bot could read the server's reason. PASS goes first: servers take
    // it only before registration begins.
    m_link->sendUnpaced(ServerPassword::Lines(m_settings, m_serverPassword) + m_modern->begin(withLogin), true);
    m_link->send(lines + IRC::MakeLogin(m_nicks->nick(), Product::Name, Product::Banner));
}

// Nothing of a connection outlives it: queued lines would reach the next
// server out of their context.
void Session::endConnection()
{
    m_route->ended();
    m_link->forget();
    m_login->stop();
    m_modern->stop();
    m_nicks->stop();
    m_watch->stop();
    m_wait->connectionEnded();
    m_channel->stop();
    m_responder->end();
}

// The reconnection's own Online, with the current profile.
void Session::connectAgain()
{
    m_wait->cancel();
    const QString server = QString::fromLatin1(m_profile.Server);
    ServerText target = ParseServerText(server);
    if (const QString gap = profileGap(); !gap.isEmpty()) {
        // The profile was changed meanwhile: no later try mends that.
        m_series = false;
        setView(State::Offline, true, false);
        m_notes->error(gap);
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
    m_attempt.automatic = true;
    setView(State::Connecting, false, true);
    target = m_route->next(m_profile.Name, target, m_port);
    try {
        m_serverPassword = ServerPassword::For(m_nextSettings, target.tls, m_serverPassword, m_serverPasswordSource);
        m_password = AccountLogin::PasswordFor(m_nextSettings, target.tls, m_password, m_passwordSource);
        startConnection(target, true);
    } catch (const AppError &e) {
        // The login's settings or files changed meanwhile: no later try mends that.
        m_series = false;
        IdentServer->stop();
        setView(State::Offline, true, false);
        m_notes->error(e.message());
    }
}

// A connection made since Online ended without the user asking, and nothing
// said that another try is in vain.
bool Session::mayReconnect() const
{
    return m_settings.Reconnect && m_series && !m_userOffline && !m_attempt.forGood;
}

// Schedules the next attempt and shows the countdown; false when none follows.
bool Session::reconnectLater()
{
    if (!mayReconnect())
        return false;
    const qint64 delay = m_wait->start();
    if (delay == RetrySchedule::GiveUp)
        return false;
    m_notes->note(SessionEvent::Kind::Reconnecting, QStringLiteral("Reconnecting in %1 s").arg((delay + 999) / 1000));
    setView(State::Reconnecting, false, true);
    return true;
}

// Closes the current attempt or connection without waiting for anyone and
// without its events: the caller decides what follows.
void Session::dropClient()
{
    m_link->drop();
    endConnection();
}

// An attempt of a reconnection ended in a way no later attempt can mend: the
// window goes back to offline, from where the user decides.
void Session::endSeriesForGood(const QString &why)
{
    endsForGood(why);
    if (m_attempt.automatic)
        setView(State::Ended, true, false);
    else
        setState(State::Ended);
}

// Ends the connection without a disconnect event; the window stays as after
// a failed attempt, and no reconnection follows.
void Session::closeForGood(const QString &why)
{
    endSeriesForGood(why);
    endConnection();
    m_link->closeQuietly();
}

// Silence after a PING, or no registration in time.
void Session::linkLost(const QString &why)
{
    m_notes->note(SessionEvent::Kind::LinkLost, why);
    m_notes->closedTold();
    dropClient();
    if (reconnectLater())
        return;
    setView(State::Offline, true, false);
    m_notes->error(why);
}

// A login that failed goes on unauthenticated, unless the profile requires
// it: then the connection ends for good, as another try fails alike.
void Session::loginFailed(const QString &why)
{
    m_notes->note(SessionEvent::Kind::LoginFailed, Visible(why));
    m_notes->error(why);
    if (m_settings.RequireLogin)
        closeForGood(QStringLiteral("the login is required"));
}

void Session::OfflineButtonClick()
{
    m_userOffline = true;
    m_series = false;
    // A reconnection that waits or is under way ends here: the user asked to stay away.
    const bool ownAttempt = m_wait->isWaiting() || (m_attempt.automatic && !isConnected());
    m_wait->cancel();
    if (ownAttempt && !isConnected())
        dropClient();
    m_channel->hold();
    // What still waits is dropped: the user asked to leave now.
    m_link->discardQueued();
    m_nicks->stop();
    if (isConnected())
        m_attempt.quitting = true;
    if (isConnected() || ownAttempt)
        m_notes->note(SessionEvent::Kind::Offline, isConnected() ? QStringLiteral("Going offline: QUIT sent")
                                                        : QStringLiteral("Going offline"));
    m_link->sendAhead(IRC::MakeQuit(QByteArray("\x02\x03" "8,1 ") + Product::Banner));
    IdentServer->stop();
    if (isConnected())
        m_link->close(); // closes once the QUIT is out
    if (ownAttempt)
        setView(State::Offline, true, false);
    else
        setButtons(m_onlineEnabled, m_offlineEnabled); // the panel says Offline from now
}

void Session::IRCClientDisconnect()
{
    const QString ended = m_attempt.quitting ? QStringLiteral("the bot quit") : QStringLiteral("the server closed it");
    m_notes->closed(m_attempt.closeReason.isEmpty() ? ended : m_attempt.closeReason, true, m_attempt.quitting);
    endConnection();
    if (reconnectLater())
        return;
    setView(m_attempt.forGood ? State::Ended : State::Offline, true, false);
}

void Session::IRCClientError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError && m_link->isEstablished())
        return; // an ordinary end of the connection: the disconnect handler covers it
    // A refused certificate or a failed handshake stays refused however often asked.
    const bool handshake = m_link->isTls() && !m_link->isEstablished()
        && (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::RemoteHostClosedError);
    if (handshake) {
        const QStringList why = m_link->certificateErrors();
        endSeriesForGood(Visible(why.isEmpty() ? m_link->errorString() : why.join(QStringLiteral("; "))));
    }
    m_notes->closed(Visible(m_link->errorString()), m_link->isEstablished(), m_attempt.quitting);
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
        if (const QStringList why = m_link->takeCertificateErrors(); !why.isEmpty()) {
            m_notes->error(why.join(u'\n'));
            setState(State::Ended);
            return;
        }
        break;
    default:
        break;
    }
    m_notes->error(m_link->errorString());
    // The attempt failed: the window stays as Online left it, but nothing is under way.
    if (!m_link->isEstablished())
        setState(m_attempt.forGood ? State::Ended : State::Offline);
}

void Session::HandleLine(const QByteArray &line)
{
    const IrcMessage message = IrcMessage::Parse(line);
    if (!m_modern->admits(message))
        return;
    // Channel talk first, as most lines are. A PRIVMSG line starts with its
    // sender, so none of what follows would take it: it is no PING, no ERROR
    // and no numeric, the login takes only its own commands and numerics, and
    // the server's words below exclude it.
    if (message.is("PRIVMSG")) {
        // An owner's command never reaches the answering or its guard.
        if (!m_ownerDesk->privmsg(message))
            m_responder->privmsg(message);
        return;
    }
    // The parts below that read the line's bytes read them without its tags.
    const QByteArray rest = message.tagged ? message.line.toByteArray() : line;
    if (IRC::IsPing(rest))
        m_link->sendAhead(IRC::MakePong(rest));
    const bool capLine = m_modern->caps().handleLine(message);
    if ((m_settings.Mechanism != LoginMechanism::None && m_login->handleLine(rest)) || capLine || m_modern->take(message))
        return;
    // Words of the server that bear on the next reconnection.
    if (message.fromServer() && ServerLine::SaysThrottled(rest))
        m_wait->throttled();
    if (message.is("422") || message.is("376"))
        greetingEnded();
    if (ServerLine::IsError(rest, message.command))
        serverError(message);
    else if (!m_presence.take(message) && ServerLine::IsNumeric(message.command))
        handleNumeric(message);
}

// The end of the greeting (376, or 422 without a message of the day).
void Session::greetingEnded()
{
    IdentServer->stop();
    m_channel->join();
    m_nicks->followMonitor();
    if (m_onlineSince < 0)
        m_onlineSince = m_clock.elapsed();
    setState(State::Online);
}

void Session::serverError(const IrcMessage &message)
{
    const QByteArrayView line = message.line;
    if (!m_attempt.quitting)
        m_attempt.closeReason = Visible(ServerLine::RefusalText(line));
    if (ServerLine::NamesBan(line))
        endsForGood(Visible(ServerLine::RefusalText(line)));
    // Followed by a reconnection, the countdown says enough: a box per
    // connection would pile up over a night of a flaky network.
    if (!m_attempt.quitting && !mayReconnect())
        m_notes->refusal("ERROR", ServerLine::RefusalText(line.toByteArray()));
    // ERROR is the server's last word on a connection it ends: the bot
    // leaves it the time to close, then closes its side itself rather than
    // wait for a server that never does. Only the same connection, should
    // another have begun meanwhile.
    QPointer<QTcpSocket> socket = m_link->socket();
    QTimer::singleShot(m_timeouts.errorCloseMs, this, [this, socket] {
        if (socket && socket == m_link->socket() && m_link->isEstablished())
            m_link->close();
    });
}

void Session::handleNumeric(const IrcMessage &message)
{
    const QByteArrayView command = message.command;
    if (command == "001") {
        m_nicks->welcomed(message);
        m_notes->note(SessionEvent::Kind::Registered, QStringLiteral("Registered as %1").arg(VisibleText(m_nicks->nick())));
        m_watch->registered();
        m_wait->registered();
        m_login->registered();
        m_modern->caps().registered();
    } else if (command == "004") {
        if (message.params.size() > 2)
            m_link->setPaceModel(PaceModel::ForServer(message.params[2]));
    } else if (command == "005") {
        m_nicks->supported(message);
        m_nicks->monitorSupported(message);
        m_responder->supported(message);
        if (m_modern->supported(message)) {
            m_link->setUtf8Only(true);
            m_responder->setUtf8Only(true);
            m_ownerDesk->setUtf8Only(true);
        }
    } else if (ServerLine::RefusesNick(command) || (command == "461" && message.param(1) == "NICK")) {
        m_nicks->nickRefused(message);
    } else if (ServerLine::RefusesForGood(command)) {
        endsForGood(Visible(ServerLine::RefusalText(message.line)));
        m_notes->refusal(command, ServerLine::RefusalText(message.line.toByteArray()));
    } else if (ServerLine::RefusesJoin(command)) {
        m_channel->joinRefused(message);
    }
}

// No nick the server takes: the attempt failed. The window stays as after a
// failed attempt; the connection is closed without a disconnect event.
void Session::failRegistration(const QByteArray &line)
{
    m_notes->refusal(IrcMessage::Parse(line).command, ServerLine::RefusalText(line));
    closeForGood(Visible(ServerLine::RefusalText(line)));
}

// Once a connection: what ends it for good is said by the first reason.
void Session::endsForGood(const QString &why)
{
    m_attempt.forGood = true;
    m_notes->endsForGood(why);
}

// The one funnel to the window: the state, the panel's text and the buttons,
// each told only when it changed.
void Session::setView(State state, bool online, bool offline)
{
    const QString status = StatusText(state, m_attempt.automatic, m_attempt.quitting, m_wait->remainingMs());
    const bool stateChanges = state != m_state;
    const bool viewChanges = status != m_status || online != m_onlineEnabled || offline != m_offlineEnabled;
    m_state = state;
    m_status = status;
    m_onlineEnabled = online;
    m_offlineEnabled = offline;
    // Told after all of it is set, so a reader of either finds the whole view.
    if (stateChanges || viewChanges)
        m_answers.release();
    if (stateChanges)
        emit stateChanged(state);
    if (viewChanges)
        emit viewChanged();
}

void Session::tell(const SessionEvent &event)
{
    m_answers.event(event, m_link->isReading());
}

void Session::setState(State state)
{
    setView(state, m_onlineEnabled, m_offlineEnabled);
}

void Session::setButtons(bool online, bool offline)
{
    setView(m_state, online, offline);
}
